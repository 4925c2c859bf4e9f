#include "RodFixtures.h"

#include <limits>

#include "math/Constants.h"
#include "rod/Measures.h"

TEST(Measures, EdgeErrorIsTheWorstEdgeRelativeToItsRestLength)
{
    RodModel model = freeRod(5);
    EXPECT_EQ(largestRelativeEdgeError(model), 0.0);

    // Point 2 moved 0.03 along the rod: one edge 10% long, the next 10% short; point 4 lifted so
    // that its edge is 0.5 long.
    model.positions[2].x += 0.03;
    model.positions[4] = model.positions[3] + Vector3(0.0, 0.4, 0.3);
    EXPECT_NEAR(largestRelativeEdgeError(model), (0.5 - 0.3) / 0.3, 1e-12);

    model.positions[1].x = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(std::isnan(largestRelativeEdgeError(model))) << "a rod that blew up must not look sound";
    EXPECT_EQ(largestRelativeEdgeError(RodModel()), 0.0);
}

TEST(Measures, DarbouxDistanceFromTheRestTarget)
{
    // A straight free rod has all its frames alike, so W = 0 and each distance is |R|.
    RodModel model = freeRod(7);
    EXPECT_NEAR(darbouxDistance(model).mean, length(Vector3(model.bend_u, model.bend_v, model.twist)), 1e-12);
    model.bend_u = model.bend_v = model.twist = 0.0;
    EXPECT_NEAR(darbouxDistance(model).mean, 0.0, 1e-12);

    // A quarter turn about z at point 1 of a three-point rod, the second frame the first one turned:
    // |W| = 2 tan(angle / 2) = 2.
    RodModel bent = freeRod(3);
    bent.bend_u = bent.bend_v = bent.twist = 0.0;
    bent.positions[2] = bent.positions[1] + Vector3(0.0, 0.3, 0.0);
    bent.positions[3 + 2] = 0.5 * (bent.positions[1] + bent.positions[2]) + Vector3(0.2, 0.0, 0.0);
    EXPECT_NEAR(darbouxDistance(bent).mean, 2.0, 1e-9);

    EXPECT_EQ(darbouxDistance(freeRod(2)).mean, 0.0) << "no inner point";
    EXPECT_EQ(darbouxDistance(RodModel()).mean, 0.0);
}

TEST(Measures, KineticEnergyOfTheMovingSlots)
{
    RodModel model = freeRod(3);
    fixSlot(model, 0); // fixed: its velocity does not count
    model.velocities[0] = {5, 5, 5};
    model.velocities[1] = {1, 2, 2}; // mass 1, |v|^2 9
    model.velocities[3] = {7, 7, 7}; // the placeholder slot, inverse mass 0
    model.velocities[4] = {0, 0, 2}; // ghost point, mass 0.5, |v|^2 4
    EXPECT_NEAR(kineticEnergy(model), 0.5 * 9.0 + 0.5 * 0.5 * 4.0, 1e-12);
    EXPECT_EQ(kineticEnergy(RodModel()), 0.0);
}

// A three-point rod worked by hand: masses from rho A l and rho J l / d^2, a stretched edge, the
// rest vector's full share of bend and twist at the straight joint, and the weight above the ground.
TEST(Measures, EnergiesOfASmallRodByHand)
{
    RodModel model = freeRod(3);
    model.material.youngModulus = 3.0e6;
    model.material.shearModulus = 1.0e6;
    model.material.radius = 0.05;
    model.material.density = 800.0;
    model.ground_height = 1.0;
    model.bend_u = 0.1;
    model.bend_v = -0.2;
    model.twist = 0.3;
    const double r = 0.05, l = 0.3, d = 0.2, rho = 800.0, g = 0.0981;
    const double area = pi * r * r, inertia = pi * r * r * r * r / 4.0, polar = 2.0 * inertia;
    const double end = rho * area * l / 2.0, middle = rho * area * l, ghost = rho * polar * l / (d * d);

    model.positions[2].x += 0.03; // the second edge 0.33 m, its ghost still square to it: W stays 0
    model.velocities[0] = {1.0, 0.0, 0.0};
    model.velocities[1] = {0.0, 2.0, 0.0};
    model.velocities[4] = {0.0, 0.0, 3.0}; // about its edge: (-0.5, -1, 3)
    model.velocities[5] = {0.0, 1.0, 0.0}; // its edge's middle moves with it: no energy
    model.velocities[3] = {9.0, 9.0, 9.0}; // the placeholder slot
    const RodEnergies e = rodEnergies(model);
    EXPECT_NEAR(e.kinetic, 0.5 * end * 1.0 + 0.5 * middle * 4.0 + 0.5 * ghost * 10.25, 1e-12);
    EXPECT_NEAR(e.gravitational, (end + middle + end) * g * 3.0, 1e-12);
    const double stretch = 0.5 * 3.0e6 * area * 0.03 * 0.03 / l;
    const double bend = 0.5 * (3.0e6 * inertia * (0.01 + 0.04) + 1.0e6 * polar * 0.09) / l;
    EXPECT_NEAR(e.elastic, stretch + bend, 1e-9 * (stretch + bend));

    // A fixed point carries neither motion nor weight; without gravity nothing weighs.
    fixSlot(model, 0);
    EXPECT_NEAR(rodEnergies(model).gravitational, (middle + end) * g * 3.0, 1e-12);
    model.gravity = Vector3();
    EXPECT_EQ(rodEnergies(model).gravitational, 0.0);

    // A quarter turn at the joint, |W| = 2 (as above), no rest bend: EI = GJ makes the energy
    // EI |W|^2 / (2 l) whichever components W has.
    RodModel bent = freeRod(3);
    bent.bend_u = bent.bend_v = bent.twist = 0.0;
    bent.material.shearModulus = bent.material.youngModulus / 2.0;
    bent.positions[2] = bent.positions[1] + Vector3(0.0, 0.3, 0.0);
    bent.positions[3 + 2] = 0.5 * (bent.positions[1] + bent.positions[2]) + Vector3(0.2, 0.0, 0.0);
    const double ei = bent.material.youngModulus * bent.material.secondMoment();
    EXPECT_NEAR(rodEnergies(bent).elastic, 0.5 * ei * 4.0 / l, 1e-9 * ei);
    EXPECT_EQ(rodEnergies(RodModel()).elastic, 0.0);
}

namespace {

// Two edges of a six-point rod: edge 0 along x at height 0, and edge 4 along z at height y and
// x = shiftX, across edge 0's middle when shiftX = 0. The edges between go far out and back, where
// none of them meets another however edge 4 moves.
std::vector<Vector3> twoEdges(double y, double shiftX = 0.0)
{
    return {{-0.5, 0.0, 0.0},      {0.5, 0.0, 0.0},   {0.5, 20.0, 20.0},
            {shiftX, 20.0, -20.0}, {shiftX, y, -0.5}, {shiftX, y, 0.5}};
}

} // namespace

TEST(Measures, CrossingsAreEdgesCarriedThroughEachOtherBetweenStates)
{
    struct Case {
        const char* what;
        std::vector<Vector3> before, after;
        int crossings;
    };
    const double dt = 1.0 / 30.0;
    const Case cases[] = {
        {"carried through in one step", twoEdges(0.1), twoEdges(-0.1), 1},
        {"carried down onto it and stopped touching", twoEdges(0.1), twoEdges(0.0), 1},
        {"carried past its end without touching", twoEdges(0.1, 0.6), twoEdges(-0.1, 0.6), 0},
        {"carried towards it, not reaching it", twoEdges(0.3), twoEdges(0.01), 0},
        {"at 300 m/s through it", twoEdges(5.0), twoEdges(5.0 - 300.0 * dt), 1},
        {"at 300 m/s past its end", twoEdges(5.0, 0.7), twoEdges(5.0 - 300.0 * dt, 0.7), 0},
        {"not moving", twoEdges(0.1), twoEdges(0.1), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(crossingsBetween(c.before, c.after, 6), c.crossings);
        EXPECT_EQ(crossingsBetween(c.after, c.before, 6), c.crossings) << "backwards in time alike";
    }
    // Only the first pointCount entries are the centre line (the ghost points follow).
    EXPECT_EQ(crossingsBetween(twoEdges(0.1), twoEdges(-0.1), 5), 0);
}

TEST(Measures, CrossingsInAFlatMotionAndNeverBetweenNeighbours)
{
    // In the plane z = 0: edge 2 (points 2-3) swung about point 2 through edge 0, every state flat,
    // so the four points are coplanar throughout and the crossing is an end point meeting an edge.
    const std::vector<Vector3> before = {{-0.5, 0.0, 0.0}, {0.5, 0.0, 0.0}, {1.0, 1.0, 0.0}, {0.0, 0.5, 0.0}};
    std::vector<Vector3> after = before;
    after[3] = {0.0, -0.5, 0.0};
    EXPECT_EQ(crossingsBetween(before, after, 4), 1);
    std::vector<Vector3> short_ = after;
    short_[3] = {0.0, 0.2, 0.0};
    EXPECT_EQ(crossingsBetween(before, short_, 4), 0);

    // Neighbours share a point: folding a rod flat onto itself, edges 0 and 1 overlap along their
    // whole length, and are never counted.
    const std::vector<Vector3> straight = {{0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}, {2.0, 0.0, 0.0}};
    const std::vector<Vector3> folded = {{0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}, {0.0, 0.0, 0.0}};
    EXPECT_EQ(crossingsBetween(straight, folded, 3), 0);
    // A straight rod moving as a whole, and a rod of NaN, cross nothing.
    std::vector<Vector3> rod, moved, blown;
    for (int i = 0; i < 9; ++i) {
        rod.emplace_back(0.1 * i, 0.0, 0.0);
        moved.emplace_back(0.1 * i + 0.3, 2.0, 0.1);
        blown.emplace_back(std::numeric_limits<double>::quiet_NaN(), 0.0, 0.0);
    }
    EXPECT_EQ(crossingsBetween(rod, moved, 9), 0);
    EXPECT_EQ(crossingsBetween(rod, blown, 9), 0);
}

TEST(Measures, SmallestEdgeGapIsBetweenEdgesThatShareNoPoint)
{
    // twoEdges(0.3): edge 4 crosses 0.3 above edge 0's middle; every other pair sharing no point is
    // farther apart. Neighbours, which touch at their shared point, never count.
    const std::vector<Vector3> rod = twoEdges(0.3);
    EXPECT_NEAR(smallestEdgeGap(rod, 6, 1.0), 0.3, 1e-12);
    EXPECT_EQ(smallestEdgeGap(rod, 6, 0.25), std::numeric_limits<double>::infinity()) << "none within reach";
    // Moved to x = 0.7, past edge 0's end, it is nearest edge 1, which rises from that end at x = 0.5.
    EXPECT_NEAR(smallestEdgeGap(twoEdges(0.3, 0.7), 6, 1.0), 0.2, 1e-12);
}
