// The closed-form bend-and-twist projection that the step runs against the readable one, in both
// forms: the same moves on well-shaped and nearly degenerate configurations, the same branch
// (messages, flags, counter, which points move) on degenerate ones, and the same trajectories over
// whole steps.

#include "TestSupport.h"

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "DarbouxTestSupport.h"
#include "constraints/DarbouxClosedForm.h"
#include "constraints/PositionUpdate.h"
#include "rod/RodModel.h"
#include "rod/SimulationStep.h"

namespace {

constexpr int slots[DarbouxPointCount] = {0, 1, 2, 4, 5}; // a three-point rod, constraint at point 1

struct Outcome {
    std::string printed;
    std::vector<Vector3> positions;
    bool degenerateFrame;
    unsigned long long degenerateFramesMet;
};

// A three-point rod carrying the given five positions and inverse masses.
RodModel threePointRod(const Vector3 p[DarbouxPointCount], const double w[DarbouxPointCount])
{
    RodModel m;
    capturedConsole([&] { m.buildFreeRod(3); });
    for (int q = 0; q < DarbouxPointCount; ++q) {
        m.predictedPositions[slots[q]] = p[q];
        m.invMasses[slots[q]] = w[q];
    }
    return m;
}

template <typename Project> Outcome project(RodModel m, Project projection)
{
    Outcome o;
    o.printed = capturedConsole([&] { projection(m); });
    o.positions = m.predictedPositions;
    o.degenerateFrame = m.degenerateFrame;
    o.degenerateFramesMet = m.degenerateFramesMet;
    return o;
}

Outcome closedForm(const RodModel& m)
{
    return project(m, [](RodModel& model) { model.projectDarbouxConstraint(1); });
}

Outcome readable(const RodModel& m)
{
    return project(m, [](RodModel& model) { readableProjectDarbouxConstraint(model, 1); });
}

// The same messages, in the same order, with the same printed values up to their last digit: a
// determinant that is zero but for rounding may print as 0.000000 or -0.000000.
bool sameMessages(const std::string& got, const std::string& want)
{
    std::istringstream g(got), w(want);
    std::string gotLine, wantLine;
    while (std::getline(w, wantLine)) {
        if (!std::getline(g, gotLine)) {
            return false;
        }
        const std::size_t gotColon = gotLine.find(':'), wantColon = wantLine.find(':');
        if (gotColon == std::string::npos || gotLine.substr(0, gotColon) != wantLine.substr(0, wantColon) ||
            std::fabs(std::stod(gotLine.substr(gotColon + 1)) - std::stod(wantLine.substr(wantColon + 1))) > 1e-6) {
            return false;
        }
    }
    return !std::getline(g, gotLine);
}

// Same branch and the same points moved; the moves agree to `relative` of the largest move.
testing::AssertionResult sameOutcome(const RodModel& start, const Outcome& got, const Outcome& want, double relative)
{
    if (!sameMessages(got.printed, want.printed)) {
        return testing::AssertionFailure() << "printed \"" << got.printed << "\", expected \"" << want.printed << "\"";
    }
    if (got.degenerateFrame != want.degenerateFrame || got.degenerateFramesMet != want.degenerateFramesMet) {
        return testing::AssertionFailure()
               << "flag " << got.degenerateFrame << " and count " << got.degenerateFramesMet << ", expected "
               << want.degenerateFrame << " and " << want.degenerateFramesMet;
    }
    double largest = 0.0;
    for (int s : slots) {
        largest = std::max(largest, length(want.positions[s] - start.predictedPositions[s]));
    }
    for (int q = 0; q < DarbouxPointCount; ++q) {
        const int s = slots[q];
        const bool moved = got.positions[s] != start.predictedPositions[s];
        const bool shouldMove = want.positions[s] != start.predictedPositions[s];
        // In a system singular but for rounding (no tolerance given) the moves are rounding noise,
        // which comes and goes with the evaluation order: there only an immovable point must stay.
        const bool noise = std::isinf(relative);
        if (noise ? moved && start.invMasses[s] == 0.0 : moved != shouldMove) {
            return testing::AssertionFailure() << "point " << q << (moved ? " moved" : " stayed");
        }
        const Vector3 gotMove = got.positions[s] - start.predictedPositions[s];
        const Vector3 wantMove = want.positions[s] - start.predictedPositions[s];
        if (length(gotMove - wantMove) > relative * largest) {
            return testing::AssertionFailure()
                   << "point " << q << " moved by (" << gotMove.x << ", " << gotMove.y << ", " << gotMove.z
                   << "), expected (" << wantMove.x << ", " << wantMove.y << ", " << wantMove.z << "), off by "
                   << length(gotMove - wantMove) / largest << " of the largest move";
        }
    }
    return testing::AssertionSuccess();
}

Vector3 randomUnit(std::mt19937& random)
{
    std::normal_distribution<double> normal;
    Vector3 v;
    do {
        v = Vector3(normal(random), normal(random), normal(random));
    } while (length(v) < 1e-3);
    return normalized(v);
}

// A ghost point beside the edge p0 -> p1: off the bisector plane by up to a fifth of the edge and
// at least 0.05 from the edge's line.
Vector3 ghostBeside(const Vector3& p0, const Vector3& p1, std::mt19937& random)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const Vector3 e = p1 - p0;
    const Vector3 d3 = normalized(e);
    Vector3 side = randomUnit(random);
    side = normalized(side - dot(side, d3) * d3);
    return 0.5 * (p0 + p1) + (unit(random) - 0.5) * 0.4 * e + (0.05 + 0.4 * unit(random)) * side;
}

// det(K) / |K|^3 (Frobenius norm), K from the readable gradients: near 0 for a system that is
// singular in all but rounding, whose solution no evaluation order gets right, the readable one's
// included. (The projection's own test is absolute: det below 1e-9.)
double relativeDeterminant(const Vector3 p[DarbouxPointCount], const double w[DarbouxPointCount])
{
    const Matrix3 k = effectiveInverseMass(darbouxOf(p), w);
    double squares = 0.0;
    for (double v : k.m) {
        squares += v * v;
    }
    return squares == 0.0 ? 0.0 : std::fabs(determinant(k)) / std::pow(squares, 1.5);
}

} // namespace

TEST(DarbouxAgreement, WellShapedConfigurationsMoveAsTheComposition)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double masses[] = {0.0, 0.5, 1.0, 2.0};
    int compared = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        // Edges of 0.05 to 1.05 bent by up to about 100 degrees, anywhere in space.
        const Vector3 centre = 10.0 * Vector3(unit(random) - 0.5, unit(random) - 0.5, unit(random) - 0.5);
        const Vector3 along = randomUnit(random);
        Vector3 bend = randomUnit(random);
        if (dot(bend, along) < -0.2) {
            bend = -1.0 * bend;
        }
        Vector3 p[DarbouxPointCount];
        p[DarbouxP1] = centre;
        p[DarbouxP0] = centre - (0.05 + unit(random)) * along;
        p[DarbouxP2] = centre + (0.05 + unit(random)) * normalized(along + bend);
        p[DarbouxGhostA] = ghostBeside(p[DarbouxP0], p[DarbouxP1], random);
        p[DarbouxGhostB] = ghostBeside(p[DarbouxP1], p[DarbouxP2], random);
        double w[DarbouxPointCount];
        for (double& wq : w) {
            wq = masses[std::uniform_int_distribution<int>(trial % 2, 3)(random)]; // odd trials: all movable
        }
        RodModel m = threePointRod(p, w);
        m.bendTwistForm = trial % 3 == 0 ? BendTwistForm::World : BendTwistForm::Constraint;
        m.bend_u = 1.8 * (unit(random) - 0.5);
        m.bend_v = 1.8 * (unit(random) - 0.5);
        m.twist = 1.8 * (unit(random) - 0.5);
        // Well-shaped: frames far from the half turn and a well-conditioned system.
        if (darbouxOf(p).x < 0.5 || relativeDeterminant(p, w) < 1e-6) {
            continue;
        }
        const Outcome want = readable(m);
        if (!want.printed.empty()) {
            continue;
        }
        ASSERT_TRUE(sameOutcome(m, closedForm(m), want, 1e-12)) << "trial " << trial;
        ++compared;
    }
    EXPECT_GT(compared, 2000);
}

// Close to each degenerate case, but on the closed form's side of its tests: frames nearly half a
// turn apart, an edge nearly of zero length, a ghost nearly on its edge's line. At 1e-2 of each
// case both forms agree to 1e-12 of the move. Closer in, rounding in any evaluation order, the
// readable one's included, is amplified: by the gradients, which grow as 1 / near (seen 1.4e-12
// of the move at 1e-3 and 1.5e-10 at 1e-4 for the short edge), and by K nearing singularity (seen
// 1e-10 at det K / |K|^3 = 1e-11 and 1e-6 at 1e-15). The allowance follows both, with a margin.
TEST(DarbouxAgreement, NearlyDegenerateConfigurationsMoveAsTheReadableForm)
{
    const Vector3 p0(0, 0, 0), p1(0.3, 0, 0), p2(0.6, 0.05, 0.02), gA(0.15, -0.2, 0), gB(0.45, -0.18, 0.05);
    const double w[DarbouxPointCount] = {1, 1, 1, 2, 2};
    for (double near : {1e-2, 1e-3, 1e-4}) { // at 1e-5 the folded pair is within 1e-9 of X = 0
        // Folded back to within `near` radians of the half turn, ghost B mirrored through p1.
        const Vector3 back = p1 + Vector3(-0.3 * std::cos(near), 0.3 * std::sin(near), 0);
        const Vector3 halfTurn[DarbouxPointCount] = {p0, p1, back, gA, p1 - (gA - p0) + Vector3(0, 0, near)};
        const Vector3 shortEdge[DarbouxPointCount] = {p1 - Vector3(near, 0.3 * near, 0), p1, p2, gA, gB};
        const Vector3 ghostOnLine[DarbouxPointCount] = {p0, p1, p2, Vector3(0.15, near, 0.5 * near), gB};
        for (const Vector3* p : {halfTurn, shortEdge, ghostOnLine}) {
            for (BendTwistForm form : {BendTwistForm::Constraint, BendTwistForm::World}) {
                SCOPED_TRACE(testing::Message() << "near " << near << (form == BendTwistForm::World ? ", world" : ""));
                RodModel m = threePointRod(p, w);
                m.bendTwistForm = form;
                const Outcome want = readable(m);
                ASSERT_TRUE(want.printed.empty());
                const double closeness = (1e-2 / near) * (1e-2 / near);
                const double allowance = std::max(1e-12 * std::max(1.0, closeness), 1e-20 / relativeDeterminant(p, w));
                EXPECT_TRUE(sameOutcome(m, closedForm(m), want, allowance));
            }
        }
    }
}

TEST(DarbouxAgreement, DegenerateConfigurationsTakeTheSameBranch)
{
    struct Case {
        const char* name;
        Vector3 p[DarbouxPointCount];
        double w[DarbouxPointCount];
    };
    const Vector3 p0(0, 0, 0), p1(0.3, 0, 0), p2(0.6, 0.05, 0.02), gA(0.15, -0.2, 0), gB(0.45, -0.18, 0.05);
    const Case cases[] = {
        // Folded back with the second ghost mirrored through the shared point: X = 0.
        {"half turn", {p0, p1, p0, gA, p1 - (gA - p0)}, {1, 1, 1, 2, 2}},
        {"all fixed", {p0, p1, p2, gA, gB}, {0, 0, 0, 0, 0}},
        {"only p2 free", {p0, p1, p2, gA, gB}, {0, 0, 1, 0, 0}},
        // Edge A of zero length: frame A is all zero.
        {"coincident points", {p1, p1, p2, gA, gB}, {1, 1, 1, 2, 2}},
        // Edge A shorter than 1e-9: frame A normalised, its derivatives zero.
        {"tiny edge", {p1 - Vector3(4e-10, 1e-10, 0), p1, p2, gA, gB}, {1, 1, 1, 2, 2}},
        // Tiny edge, far ghost: |e x r| above 1e-9, so only d3's derivative vanishes (and K is
        // singular but for rounding: only the branch and the set of moved points are compared).
        {"tiny edge, far ghost", {p1 - Vector3(5e-10, 0, 0), p1, p2, p1 + Vector3(0, -20, 1), gB}, {1, 1, 1, 2, 2}},
        // Ghost A on the edge's line: d1 and d2 of frame A are zero.
        {"ghost on the edge", {p0, p1, p2, Vector3(0.15, 0, 0), gB}, {1, 1, 1, 2, 2}},
        // Ghost A within 1e-9 of the line: frame A exists, d2's derivative vanishes.
        {"ghost next to the edge", {p0, p1, p2, Vector3(0.15, 2e-9, 1e-9), gB}, {1, 1, 1, 2, 2}},
        {"ghost B next to the edge", {p0, p1, p2, gA, Vector3(0.45, 0.025 + 1e-9, 0.01)}, {1, 1, 1, 2, 2}},
    };
    for (const Case& c : cases) {
        for (int variant = 0; variant < 4; ++variant) {
            const bool jitter = variant % 2 == 0;
            const BendTwistForm form = variant < 2 ? BendTwistForm::Constraint : BendTwistForm::World;
            SCOPED_TRACE(std::string(c.name) + (jitter ? ", jitter" : ", no jitter") +
                         (variant < 2 ? ", constraint form" : ", world form"));
            RodModel m = threePointRod(c.p, c.w);
            m.jitterOnDegenerate = jitter;
            m.bendTwistForm = form;
            // The moves are compared unless K is singular in all but rounding.
            const double tolerance = relativeDeterminant(c.p, c.w) < 1e-6 ? HUGE_VAL : 1e-9;
            EXPECT_TRUE(sameOutcome(m, closedForm(m), readable(m), tolerance));
        }
    }
}

TEST(DarbouxAgreement, StepsFollowTheCompositionInEveryScene)
{
    for (int scene = 0; scene < 5; ++scene) {
        SCOPED_TRACE(scene);
        RodModel m;
        capturedConsole([&] {
            if (scene < 3) {
                m.buildPinnedRod(21, scene != 1, scene != 0);
            } else {
                m.buildFreeRod(21);
            }
        });
        m.gravity = scene == 4 ? Vector3() : Vector3(0, -0.0981, 0);
        RodModel r = m;
        double largest = 0.0;
        capturedConsole([&] {
            for (int s = 0; s < 300; ++s) { // ten seconds: the free rods reach the ground
                m.SimulationStep();
                readableSimulationStep(r);
                for (int j = 0; j < 2 * m.pointCount; ++j) {
                    largest = std::max(largest, length(m.positions[j] - r.positions[j]));
                }
            }
        });
        EXPECT_LT(largest, 1e-9);
        EXPECT_EQ(m.degenerateFramesMet, r.degenerateFramesMet);
    }
}

// The direct solver evaluates its joints four at a time: each lane must give exactly what the
// joint's own evaluation gives, and say where the closed form does not apply, whatever the lane.
TEST(DarbouxAgreement, FourJointsAtOnceEvaluateAsEachAlone)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::vector<std::vector<Vector3>> joints;
    for (int j = 0; j < 12; ++j) {
        const Vector3 p0(unit(random), unit(random), unit(random));
        const Vector3 p1 = p0 + 0.3 * randomUnit(random);
        const Vector3 p2 = p1 + 0.3 * randomUnit(random);
        joints.push_back({p0, p1, p2, ghostBeside(p0, p1, random), ghostBeside(p1, p2, random)});
    }
    // Where the closed form does not apply: half-turned frames, an edge of zero length, a ghost on
    // its edge's line.
    const Vector3 p0(0, 0, 0), p1(0.3, 0, 0), p2(0.6, 0.05, 0.02), gA(0.15, -0.2, 0), gB(0.45, -0.18, 0.05);
    joints.insert(joints.begin() + 1, {p0, p1, p0, gA, p1 - (gA - p0)});
    joints.insert(joints.begin() + 6, {p1, p1, p2, gA, gB});
    joints.insert(joints.begin() + 11, {p0, p1, p2, Vector3(0.15, 0, 0), gB});
    const Vector3 rest(-0.4, 0.2, -0.05);
    auto same = [](const DarbouxEvaluation& a, const DarbouxEvaluation& b) {
        bool equal = a.x == b.x && a.f == b.f && a.halfTurned == b.halfTurned && a.darboux == b.darboux;
        for (int i = 0; i < 9; ++i) {
            equal = equal && a.frameA.m[i] == b.frameA.m[i] && a.frameB.m[i] == b.frameB.m[i];
        }
        for (int k = 0; k < 3; ++k) {
            equal = equal && a.value[k] == b.value[k];
            for (int q = 0; q < DarbouxPointCount; ++q) {
                equal = equal && a.gradient[q][k] == b.gradient[q][k];
            }
        }
        return equal;
    };
    int notApplying = 0;
    for (std::size_t start = 0; start + 4 <= joints.size(); start += 4) {
        // The joints' points in reverse order in one array, as slots.
        std::vector<Vector3> positions;
        int slots[4][DarbouxPointCount];
        Vector3 points[4][DarbouxPointCount];
        for (int i = 3; i >= 0; --i) {
            for (int q = 0; q < DarbouxPointCount; ++q) {
                points[i][q] = joints[start + i][static_cast<std::size_t>(q)];
                slots[i][q] = static_cast<int>(positions.size());
                positions.push_back(points[i][q]);
            }
        }
        DarbouxEvaluation four[4];
        const int applies = evaluateDarbouxClosedFormQuad(positions.data(), slots, rest, four);
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(testing::Message() << "joint " << start + i);
            DarbouxEvaluation alone;
            const bool aloneApplies = evaluateDarbouxClosedForm(points[i], rest, alone);
            EXPECT_EQ((applies & (1 << i)) != 0, aloneApplies);
            if (aloneApplies) {
                EXPECT_TRUE(same(four[i], alone));
            } else {
                ++notApplying;
            }
        }
    }
    EXPECT_EQ(notApplying, 3);
}
