// Contact between the rod's edges: the constraint function, the stage in both solvers, and the two
// scenes made for it, each held to figures computed here from the rod's positions alone: the
// smallest gap by brute force, the knot determinant from a projection's crossings, the writhe by
// the Gauss double integral and the twist from the material frames.

#include "SegmentGeometry.h"
#include "TestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "constraints/EdgeContact.h"
#include "math/Constants.h"
#include "rod/Console.h"
#include "rod/Contact.h"
#include "rod/EndTurning.h"
#include "rod/Measures.h"
#include "rod/RodModel.h"
#include "rod/Scenes.h"

namespace {

// ---- Independent geometry (and SegmentGeometry.h) ----------------------------------------------

// Smallest centre-line distance over every pair of edges that share no point.
double smallestGap(const RodModel& m)
{
    double best = 1e300;
    for (int a = 1; a <= m.edgeCount; ++a) {
        for (int b = a + 2; b <= m.edgeCount; ++b) {
            best =
                std::min(best, segmentDistance(m.positions[a - 1], m.positions[a], m.positions[b - 1], m.positions[b]));
        }
    }
    return best;
}

// The knot determinant |det| of the colouring matrix of the polygon's projection along z after a
// generic turn: one row per crossing, 2 for the arc that passes over and -1 for each of the two
// arcs that end and begin under it, arcs running from one under-passage to the next; one row and
// one column struck out. 1 for the unknot, 3 for the trefoil.
long knotDeterminant(const std::vector<Vector3>& c)
{
    const int n = static_cast<int>(c.size());
    // A turn by odd angles, so that no two projected segments are parallel or meet at a vertex.
    const double ax = 0.3137, ay = 0.2171;
    auto turn = [&](const Vector3& p) {
        const Vector3 q(p.x, std::cos(ax) * p.y - std::sin(ax) * p.z, std::sin(ax) * p.y + std::cos(ax) * p.z);
        return Vector3(std::cos(ay) * q.x + std::sin(ay) * q.z, q.y, -std::sin(ay) * q.x + std::cos(ay) * q.z);
    };
    std::vector<Vector3> q(n);
    std::transform(c.begin(), c.end(), q.begin(), turn);
    struct Crossing {
        double under; // position along the curve: segment index + parameter
        double over;
    };
    std::vector<Crossing> crossings;
    for (int i = 0; i < n; ++i) {
        for (int j = i + 2; j < n; ++j) {
            if (i == 0 && j == n - 1) {
                continue;
            }
            const Vector3 a = q[i], b = q[(i + 1) % n], p = q[j], r = q[(j + 1) % n];
            const double ux = b.x - a.x, uy = b.y - a.y, vx = r.x - p.x, vy = r.y - p.y;
            const double det = ux * (-vy) - uy * (-vx);
            if (det == 0.0) {
                continue;
            }
            const double wx = p.x - a.x, wy = p.y - a.y;
            const double s = (wx * (-vy) - wy * (-vx)) / det;
            const double t = (ux * wy - uy * wx) / det;
            if (s <= 0.0 || s >= 1.0 || t <= 0.0 || t >= 1.0) {
                continue;
            }
            const double zi = a.z + s * (b.z - a.z);
            const double zj = p.z + t * (r.z - p.z);
            crossings.push_back(zi > zj ? Crossing{j + t, i + s} : Crossing{i + s, j + t});
        }
    }
    const int k = static_cast<int>(crossings.size());
    if (k < 2) {
        return 1;
    }
    std::vector<double> unders(k);
    for (int i = 0; i < k; ++i) {
        unders[i] = crossings[i].under;
    }
    std::sort(unders.begin(), unders.end());
    // Arc a runs from under-passage a to under-passage a + 1 (the last wraps to the first).
    auto arcAt = [&](double position) {
        const auto it = std::upper_bound(unders.begin(), unders.end(), position);
        const int a = static_cast<int>(it - unders.begin()) - 1;
        return a < 0 ? k - 1 : a;
    };
    std::vector<std::vector<double>> mat(k, std::vector<double>(k, 0.0));
    for (int i = 0; i < k; ++i) {
        const int outgoing =
            static_cast<int>(std::lower_bound(unders.begin(), unders.end(), crossings[i].under) - unders.begin());
        const int incoming = (outgoing + k - 1) % k;
        mat[i][arcAt(crossings[i].over)] += 2.0;
        mat[i][incoming] -= 1.0;
        mat[i][outgoing] -= 1.0;
    }
    // Determinant of the first k - 1 rows and columns by elimination with partial pivoting.
    const int size = k - 1;
    double det = 1.0;
    for (int col = 0; col < size; ++col) {
        int pivot = col;
        for (int row = col + 1; row < size; ++row) {
            if (std::fabs(mat[row][col]) > std::fabs(mat[pivot][col])) {
                pivot = row;
            }
        }
        if (std::fabs(mat[pivot][col]) < 1e-12) {
            return 0;
        }
        if (pivot != col) {
            std::swap(mat[pivot], mat[col]);
            det = -det;
        }
        det *= mat[col][col];
        for (int row = col + 1; row < size; ++row) {
            const double f = mat[row][col] / mat[col][col];
            for (int j = col; j < size; ++j) {
                mat[row][j] -= f * mat[col][j];
            }
        }
    }
    return std::lround(std::fabs(det));
}

// Seen along y (in the xz-plane), the first place where the polyline of points a0..a1, walked from
// a1 back to a0, crosses that of b0..b1: +1 when the first passes over, -1 under, 0 when they do not
// cross. A pass-through turns the first crossing over; a wrap round the other line by the part
// walked later (the free end of an arm) only adds crossings after it.
int overUnder(const RodModel& m, int a0, int a1, int b0, int b1)
{
    for (int i = a1 - 1; i >= a0; --i) {
        double first = -1.0;
        int sign = 0;
        for (int j = b0; j < b1; ++j) {
            const Vector3 a = m.positions[i], b = m.positions[i + 1], p = m.positions[j], r = m.positions[j + 1];
            const double ux = b.x - a.x, uz = b.z - a.z, vx = r.x - p.x, vz = r.z - p.z;
            const double det = -ux * vz + uz * vx;
            if (det == 0.0) {
                continue;
            }
            const double wx = p.x - a.x, wz = p.z - a.z;
            const double s = (-wx * vz + wz * vx) / det;
            const double t = (ux * wz - uz * wx) / det;
            if (s <= 0.0 || s > 1.0 || t < 0.0 || t >= 1.0 || s <= first) {
                continue;
            }
            first = s;
            sign = a.y + s * (b.y - a.y) > p.y + t * (r.y - p.y) ? 1 : -1;
        }
        if (sign != 0) {
            return sign;
        }
    }
    return 0;
}

RodModel sceneModel(int scene, int points, RodSolver solver, double endDistance = RodModel().plectonemeEndDistance)
{
    RodModel m;
    m.solver = solver;
    m.plectonemeEndDistance = endDistance;
    const ScopedConsoleSink quiet(discardConsoleText, nullptr);
    buildScene(m, scene, static_cast<unsigned int>(points));
    return m;
}

void quietStep(RodModel& m)
{
    const ScopedConsoleSink quiet(discardConsoleText, nullptr);
    m.SimulationStep();
}

const char* solverName(RodSolver s) { return s == RodSolver::Direct ? "direct" : "iterative"; }

} // namespace

// ---- The constraint function ------------------------------------------------------------------

TEST(EdgeContactFunction, GradientsMatchFiniteDifferences)
{
    // Crossing, skew with one parameter clamped, and near-parallel segments offset along the first.
    const Vector3 cases[][4] = {
        {{0, 0, 0}, {1, 0.1, 0}, {0.4, -0.5, 0.07}, {0.6, 0.5, 0.09}},
        {{0, 0, 0}, {1, 0, 0}, {1.3, -0.5, 0.05}, {1.2, 0.5, 0.06}},
        {{0, 0, 0}, {1, 0, 0.02}, {0.3, 0.08, 0.01}, {1.3, 0.09, 0.0}},
    };
    for (const auto& points : cases) {
        ConstraintEvaluation<4, 1> c;
        SegmentClosestPoints closest;
        evaluateEdgeContact(points[0], points[1], points[2], points[3], 0.1, Vector3(), c, closest);
        EXPECT_NEAR(c.value[0] + 0.1, segmentDistance(points[0], points[1], points[2], points[3]), 1e-12);
        for (int q = 0; q < 4; ++q) {
            for (int axis = 0; axis < 3; ++axis) {
                constexpr double h = 1e-6;
                Vector3 plus[4], minus[4];
                std::copy(points, points + 4, plus);
                std::copy(points, points + 4, minus);
                double* pp = axis == 0 ? &plus[q].x : axis == 1 ? &plus[q].y : &plus[q].z;
                double* pm = axis == 0 ? &minus[q].x : axis == 1 ? &minus[q].y : &minus[q].z;
                *pp += h;
                *pm -= h;
                const double numeric = (segmentDistance(plus[0], plus[1], plus[2], plus[3]) -
                                        segmentDistance(minus[0], minus[1], minus[2], minus[3])) /
                                       (2.0 * h);
                const Vector3 g = c.gradient[q][0];
                const double analytic = axis == 0 ? g.x : axis == 1 ? g.y : g.z;
                EXPECT_NEAR(analytic, numeric, 1e-6) << "point " << q << ", axis " << axis;
            }
        }
    }
}

TEST(EdgeContactFunction, CrossedPairPointsBackToItsStartingSide)
{
    // Q has passed from above P (side +y) to 0.03 below it: the value counts the whole way back.
    ConstraintEvaluation<4, 1> c;
    SegmentClosestPoints closest;
    const bool violated =
        evaluateEdgeContact({-1, 0, 0}, {1, 0, 0}, {0, -0.03, -1}, {0, -0.03, 1}, 0.1, Vector3(0, -1, 0), c, closest);
    EXPECT_TRUE(violated);
    EXPECT_NEAR(c.value[0], -0.13, 1e-12);
    // Moving P along its gradient raises C: P goes down, back below Q.
    EXPECT_LT(c.gradient[0][0].y, 0.0);
    EXPECT_GT(c.gradient[2][0].y, 0.0);
}

// ---- The stage in both solvers ----------------------------------------------------------------

// One weightless rod bent so that two straight arms of it cross 0.5 m apart: points 0..9 along x
// at y = 4.5, moving down at speed; points 11..20 along z at y = 4, still. The still arm and the
// corners are held (from point 8 on), so that seen from above the arms keep crossing and no
// bend-and-twist element is bent at right angles.
RodModel crossingArms(RodSolver solver, double speed)
{
    RodModel m = sceneModel(4, 21, solver);
    m.bend_u = m.bend_v = m.twist = 0.0;
    m.contactEnabled = true;
    const int n = m.pointCount;
    for (int i = 0; i < n; ++i) {
        const Vector3 p = i < 10 ? Vector3(-1.35 + 0.3 * i, 4.5, 0.0)
                                 : (i == 10 ? Vector3(1.35, 4.25, -1.35) : Vector3(0.0, 4.0, -1.35 + 0.3 * (i - 11)));
        m.positions[i] = m.predictedPositions[i] = p;
        m.velocities[i] = i < 10 ? Vector3(0.0, -speed, 0.0) : Vector3();
    }
    for (int e = 1; e <= m.edgeCount; ++e) {
        const Vector3 a = m.positions[e - 1], b = m.positions[e];
        const Vector3 u = normalized(b - a);
        const Vector3 up = std::fabs(u.y) < 0.9 ? Vector3(0, 1, 0) : Vector3(1, 0, 0);
        m.positions[ghostSlot(n, e)] = m.predictedPositions[ghostSlot(n, e)] =
            0.5 * (a + b) + 0.2 * normalized(up - dot(up, u) * u);
        m.velocities[ghostSlot(n, e)] = e <= 9 ? Vector3(0.0, -speed, 0.0) : Vector3();
        m.stretchConstraints[e - 1].restLength = length(b - a);
    }
    for (int slot = 8; slot < n; ++slot) {
        fixSlot(m, slot);
        fixSlot(m, ghostSlot(n, slot));
    }
    prepareDirectSolver(m);
    prepareContact(m);
    return m;
}

// The arms of crossingArms, one driven at the other at speed: up to 10 m a step, a hundred times
// the contact distance.
TEST(ContactStage, EdgesDrivenIntoEachOtherAtSpeedDoNotPass)
{
    for (RodSolver solver : {RodSolver::Iterative, RodSolver::Direct}) {
        for (double speed : {1.0, 30.0, 300.0}) {
            SCOPED_TRACE(testing::Message() << solverName(solver) << ", " << speed << " m/s");
            RodModel m = crossingArms(solver, speed);
            // Seen from above, the arms cross; walked from its held end, the moving one must stay over
            // the other where it first meets it. (At 300 m/s the direct solver's rod carries the blow
            // along and its free end whips round the still arm, after that crossing.)
            for (int s = 0; s < 10; ++s) {
                quietStep(m);
                EXPECT_EQ(overUnder(m, 0, 9, 11, 20), 1) << "step " << s;
                EXPECT_GE(smallestGap(m), 1.9 * m.material.radius) << "step " << s;
            }
        }
    }
}

// The passes can carry points far from the predictions at which the step found its pairs: the
// arms of crossingArms at rest, no pair near at the predictions, then the upper arm carried by
// hand (as the passes might carry it) 0.03 m through the lower one. The step's closing stage finds
// the crossed pairs again and pushes the arm back over.
TEST(ContactStage, ClosingFindsPairsThatThePassesCarriedThrough)
{
    RodModel m = crossingArms(RodSolver::Iterative, 0.0);
    findContactPairs(m, true);
    EXPECT_EQ(m.contact.pairCount, 0);
    for (int i = 0; i < 8; ++i) {
        m.predictedPositions[i].y = 4.0 - 0.03;
    }
    closeContactStep(m, m.invMasses.data());
    EXPECT_GT(m.contact.pairCount, 0);
    std::copy(m.predictedPositions.begin(), m.predictedPositions.begin() + m.pointCount, m.positions.begin());
    EXPECT_EQ(overUnder(m, 0, 9, 11, 20), 1);
    EXPECT_GE(smallestGap(m), 1.9 * m.material.radius);
}

// The broad phase leaves out the pairs within 2r of each other along the rod (rest lengths between
// their nearest ends) and keeps the rest, edges two apart among them: a rod of three edges folded
// into a U, its outer edges parallel and 0.2 m apart across the middle one (closer than 2r in every
// case). With the middle edge's rest length 0.3 m the outer pair is kept up to r = 0.15 (an arc of
// 2r is not under it) and left out above; with a rest length of 0.2 m it is left out at r = 0.12.
TEST(ContactStage, PairsNearerAlongTheRodThanTwoRadiiAreLeftOut)
{
    struct Case {
        double radius;
        double middleRest; // m
        bool kept;
    };
    const Case cases[] = {{0.12, 0.3, true}, {0.15, 0.3, true}, {0.16, 0.3, false}, {0.12, 0.2, false}};
    for (const Case& c : cases) {
        for (bool narrow : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << "r " << c.radius << ", middle rest " << c.middleRest << (narrow ? ", narrow" : ""));
            RodModel m;
            {
                const ScopedConsoleSink quiet(discardConsoleText, nullptr);
                m.buildFreeRod(4);
            }
            const Vector3 u[4] = {{0.3, 0, 0}, {0, 0, 0}, {0, 0.2, 0}, {0.3, 0.2, 0}};
            for (int i = 0; i < 4; ++i) {
                m.positions[i] = u[i];
                m.predictedPositions[i] = u[i];
            }
            m.stretchConstraints[1].restLength = c.middleRest;
            m.material.radius = c.radius;
            prepareContact(m);
            findContactPairs(m, narrow);
            ASSERT_EQ(m.contact.pairCount, c.kept ? 1 : 0);
            if (c.kept) {
                EXPECT_EQ(m.contact.pairs[0].edgeA, 1);
                EXPECT_EQ(m.contact.pairs[0].edgeB, 3);
            }
        }
    }
}

// ---- The scenes -------------------------------------------------------------------------------

// Whole runs with contact on keep every pair of edges that share no point at least 1.9 r apart,
// on a rod that stays whole (every edge within 20% of its rest length; the position-based solver
// stretches its edges by several per cent): scene 0 with contact turned on, the plectoneme through
// its turning and the knot through its pull. Fewer points than the viewer's 99 keep the runs short.
// The plectoneme at its default end distance (0.5 L) and with its ends 0.9 L apart, where it forms
// one loop; the position-based solver at 99 points at 0.5 L (at 41 and 61 points it stretches an
// edge by 44% and 51% there while the coils tighten). The direct solver: scene 0, the
// plectoneme's whole run (at 61 points: at 41 the 12 m rod's snap into a loop near 9.7 turns at
// 0.9 L leaves sub-steps unconverged at the finest level and an edge stretched past 100%) and the
// knot's rubber cord through its pull.
TEST(ContactScenes, SmallestGapStaysAboveContactDistance)
{
    struct Run {
        RodSolver solver;
        int scene;
        int points;
        int steps;
        double endDistance;
    };
    const double standard = RodModel().plectonemeEndDistance;
    const Run runs[] = {{RodSolver::Iterative, 0, 41, 300, standard}, {RodSolver::Iterative, 6, 99, 660, standard},
                        {RodSolver::Iterative, 6, 41, 660, 0.9},      {RodSolver::Iterative, 7, 61, 600, standard},
                        {RodSolver::Direct, 0, 41, 300, standard},    {RodSolver::Direct, 6, 61, 660, standard},
                        {RodSolver::Direct, 6, 61, 660, 0.9},         {RodSolver::Direct, 7, 61, 600, standard}};
    for (const Run& run : runs) {
        SCOPED_TRACE(testing::Message() << solverName(run.solver) << ", scene " << run.scene << ", " << run.points
                                        << " points, end distance " << run.endDistance);
        RodModel m = sceneModel(run.scene, run.points, run.solver, run.endDistance);
        m.contactEnabled = true;
        double smallest = smallestGap(m);
        double stretch = 0.0;
        for (int s = 0; s < run.steps; ++s) {
            quietStep(m);
            smallest = std::min(smallest, smallestGap(m));
            stretch = std::max(stretch, largestRelativeEdgeError(m));
        }
        std::printf("%s scene %d, %d points, end distance %.2f: smallest gap %.4f r, largest edge error %.3f\n",
                    solverName(run.solver), run.scene, run.points, run.endDistance, smallest / m.material.radius,
                    stretch);
        EXPECT_GE(smallest, 1.9 * m.material.radius);
        EXPECT_LT(stretch, 0.2);
    }
}

// The knot, closed far away along its pull, stays a trefoil (determinant 3) and tight: its strands
// touch at the end, and the touching edges stay round the middle of the rod, where it was tied.
// Both solvers; the direct one with the scene's rubber cord (a 1 GPa rod springs the knot open).
TEST(ContactScenes, KnotStaysATightTrefoilWhereItWasTied)
{
    for (RodSolver solver : {RodSolver::Iterative, RodSolver::Direct}) {
        for (int points : {61, 60}) {
            SCOPED_TRACE(testing::Message() << solverName(solver) << ", " << points << " points");
            RodModel m = sceneModel(7, points, solver);
            auto closed = [&m] {
                const Vector3 out = normalized(m.positions[m.pointCount - 1] - m.positions[0]);
                return closedFarAway(m, out, Vector3(0, -1, 0), 100.0);
            };
            EXPECT_EQ(knotDeterminant(closed()), 3) << "as tied";
            for (int s = 0; s < 600; ++s) {
                quietStep(m);
            }
            EXPECT_EQ(knotDeterminant(closed()), 3) << "after the pull";
            EXPECT_LT(largestRelativeEdgeError(m), 0.2);
            double weighted = 0.0;
            int touching = 0;
            for (int a = 1; a <= m.edgeCount; ++a) {
                for (int b = a + 2; b <= m.edgeCount; ++b) {
                    const double gap =
                        segmentDistance(m.positions[a - 1], m.positions[a], m.positions[b - 1], m.positions[b]);
                    if (gap < 2.1 * m.material.radius) {
                        weighted += a + b;
                        touching += 2;
                    }
                }
            }
            std::printf("%s %d points: determinant %ld, %d touching edges, their mean %.1f of %d\n", solverName(solver),
                        points, knotDeterminant(closed()), touching, touching > 0 ? weighted / touching : 0.0,
                        m.edgeCount);
            ASSERT_GT(touching, 0);
            EXPECT_NEAR(weighted / touching, 0.5 * m.edgeCount, 0.15 * m.edgeCount);
        }
    }
}

// With the direct solver the plectoneme twists, then coils without crossing itself: twist plus
// writhe of the rod closed far away stays the turns imposed (a crossing would change it by 2, a turn
// of twist lost through one joint by 1, as it was at 33 s before the step kept its joints within the
// turn the Darboux vector can hold) at every whole turn and through a 16 s hold. How far it coils
// depends on its slack. With its ends 0.9 L apart it snaps into one loop, writhe about 1 (not 2: a
// loop of radius EI / M, M = GJ Phi / L the twist moment, takes 2 pi EI L / (GJ Phi) of the rod's
// length, 0.15 L at 10 turns, where the scene leaves 0.1 L; the rod snaps into its one loop near 9.7
// turns. See the README; at 61 points from a start at rest length that snap passes one strand
// through another.) At the default 0.5 L the slack holds several such loops, and most of the ten
// turns go into writhe: a plectoneme.
struct PlectonemeCase {
    double endDistance;
    int points;
    double leastWrithe; // the largest |writhe| from the end of the turning on
    double edgeBound;
};

class PlectonemeCoils : public testing::TestWithParam<PlectonemeCase> {};

TEST_P(PlectonemeCoils, AsItsSlackAllowsWithoutCrossing)
{
    const PlectonemeCase& c = GetParam();
    RodModel m = sceneModel(6, c.points, RodSolver::Direct, c.endDistance);
    ASSERT_TRUE(m.contactEnabled);
    auto closed = [&m] { return closedFarAway(m, Vector3(1, 0, 0), Vector3(0, 1, 0), 1000.0); };
    EXPECT_NEAR(writhe(closed()), 0.0, 1e-9);
    EXPECT_NEAR(twistWithClosure(m, closed()), 0.0, 1e-9);
    const int second = static_cast<int>(std::lround(1.0 / m.timeStep));
    double largestWrithe = 0.0;
    double writheAtTwenty = 0.0;
    double worstEdge = 0.0;
    double smallestGapSeen = 1e300;
    const double r = m.material.radius;
    for (int s = 1; s <= 36 * second; ++s) {
        quietStep(m);
        worstEdge = std::fmax(worstEdge, largestRelativeEdgeError(m));
        smallestGapSeen = std::fmin(smallestGapSeen, smallestEdgeGap(m.positions, m.pointCount, 4.0 * r));
        // Linking is whole only where the turned end's frame is back where it started: at whole
        // turns, every 2 s while turning, then every half second of the hold.
        if (s % (m.time < 20.5 ? 2 * second : second / 2) == 0) {
            const std::vector<Vector3> closure = closed();
            const double wr = writhe(closure);
            const double tw = twistWithClosure(m, closure);
            EXPECT_NEAR(tw + wr, plectonemeTurnsAt(m.time), 0.05) << m.time << " s";
            if (m.time >= 20.0) {
                writheAtTwenty = largestWrithe == 0.0 ? wr : writheAtTwenty;
                largestWrithe = std::max(largestWrithe, std::fabs(wr));
            }
        }
    }
    std::printf("plectoneme at %.2f L, %d points: writhe %.3f at 20 s, up to %.3f by %.1f s, largest edge "
                "error %.4f, smallest gap %.4f r\n",
                c.endDistance, c.points, writheAtTwenty, largestWrithe, m.time, worstEdge, smallestGapSeen / r);
    EXPECT_NEAR(plectonemeTurnsAt(m.time), 10.0, 1e-9);
    EXPECT_GE(largestWrithe, c.leastWrithe);
    EXPECT_LT(worstEdge, c.edgeBound);
    EXPECT_GE(smallestGapSeen, 1.9 * r);
    EXPECT_EQ(m.directState().totalTwistSlips, 0u);
}

INSTANTIATE_TEST_SUITE_P(ContactScenes, PlectonemeCoils,
                         testing::Values(PlectonemeCase{0.9, 59, 0.9, 0.2}, PlectonemeCase{0.5, 61, 4.0, 0.05},
                                         PlectonemeCase{0.5, 99, 4.0, 0.05}, PlectonemeCase{0.5, 181, 4.0, 0.05}),
                         [](const testing::TestParamInfo<PlectonemeCase>& info) {
                             return "endDistance" + std::to_string(std::lround(100 * info.param.endDistance)) +
                                    "percent_" + std::to_string(info.param.points) + "points";
                         });

// Turns put in beyond the scene's ten, at a steady rate as the batch tool's --end-turns does: the
// direct solver keeps every one, no joint losing a turn, twist plus writhe the turns made. Fifteen
// in the coil at 61 and 99 points (it used to keep 12 at 61, three single turns lost while the
// writhe moved smoothly); fourteen on a nearly straight 33-point rod, 0.44 of a turn a joint (it
// used to keep 10).
TEST(ContactScenes, PlectonemeKeepsEveryTurnMade)
{
    struct Case {
        int points;
        double endDistance;
        double extraTurns;
        int seconds;
    };
    for (const Case& c : {Case{61, 0.5, 5.0, 32}, Case{99, 0.5, 5.0, 32}, Case{33, 0.95, 4.0, 30}}) {
        SCOPED_TRACE(testing::Message() << c.points << " points, ends " << c.endDistance << " L apart");
        RodModel m = sceneModel(6, c.points, RodSolver::Direct, c.endDistance);
        const int steps = c.seconds * static_cast<int>(std::lround(1.0 / m.timeStep));
        const double perStep = 2.0 * pi * c.extraTurns / steps;
        for (int s = 1; s <= steps; ++s) {
            turnClampedEnd(m, perStep);
            quietStep(m);
        }
        const std::vector<Vector3> closure = closedFarAway(m, Vector3(1, 0, 0), Vector3(0, 1, 0), 1000.0);
        EXPECT_NEAR(m.endTurn / (2.0 * pi), 10.0 + c.extraTurns, 1e-9);
        EXPECT_NEAR(twistWithClosure(m, closure) + writhe(closure), 10.0 + c.extraTurns, 0.05);
        EXPECT_EQ(m.directState().totalTwistSlips, 0u);
    }
}

// The position-based step in the same coil: pressed strands, pushed every pass, must neither stretch
// the edges nor carry a joint through a half turn (which loses a whole turn of twist at once). At
// whole turns Tw + Wr is the turns made; the edges stay within the scene checks' 0.15 all the way.
TEST(ContactScenes, PlectonemeKeepsItsTurnsUnderTheIterativeStep)
{
    for (const int points : {61, 99}) {
        SCOPED_TRACE(testing::Message() << points << " points");
        RodModel m = sceneModel(6, points, RodSolver::Iterative);
        const int second = static_cast<int>(std::lround(1.0 / m.timeStep));
        double worstEdge = 0.0;
        double writheAtTwenty = 0.0;
        for (int s = 1; s <= 20 * second; ++s) {
            quietStep(m);
            worstEdge = std::fmax(worstEdge, largestRelativeEdgeError(m));
            if (s % (2 * second) == 0) {
                const std::vector<Vector3> closure = closedFarAway(m, Vector3(1, 0, 0), Vector3(0, 1, 0), 1000.0);
                writheAtTwenty = writhe(closure);
                EXPECT_NEAR(twistWithClosure(m, closure) + writheAtTwenty, plectonemeTurnsAt(m.time), 0.05)
                    << m.time << " s";
            }
        }
        std::printf("iterative plectoneme, %d points: writhe %.3f at 20 s, largest edge error %.3f\n", points,
                    writheAtTwenty, worstEdge);
        EXPECT_LT(worstEdge, 0.15);
        EXPECT_GE(std::fabs(writheAtTwenty), 4.0);
    }
}
