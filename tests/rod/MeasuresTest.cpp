#include "RodFixtures.h"

#include <limits>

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
    model.invMasses[0] = 0.0; // fixed: its velocity does not count
    model.velocities[0] = {5, 5, 5};
    model.velocities[1] = {1, 2, 2}; // mass 1, |v|^2 9
    model.velocities[3] = {7, 7, 7}; // the placeholder slot, inverse mass 0
    model.velocities[4] = {0, 0, 2}; // ghost point, mass 0.5, |v|^2 4
    EXPECT_NEAR(kineticEnergy(model), 0.5 * 9.0 + 0.5 * 0.5 * 4.0, 1e-12);
    EXPECT_EQ(kineticEnergy(RodModel()), 0.0);
}
