// The theory the validation holds the simulator to, checked on its own: the shooting solution of
// the heavy elastica, the discrete beam, the helix of a rod at its rest Darboux vector, the beam's
// modes and implicit Euler's frequency, and the table's verdicts and record. The simulator's
// numbers are the validation itself; here only that its rows see them (a stiffer simulator fails
// them) and that the time limit stops it.
#include "TestSupport.h"

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "constraints/DarbouxConstraint.h"
#include "math/Constants.h"
#include "tools/Validation.h"

namespace {

// A frame turned away from the world axes, so no component of the checks is trivially zero.
Matrix3 tiltedFrame() { return rotationAbout(normalized(Vector3(0.3, -0.5, 0.8)), 1.1); }

} // namespace

// At a small load the elastica is the linear beam: the tip drops q L^4 / 8 E I, and an
// inextensible rod pulls its tip in by the length its bend takes, the integral of theta^2 / 2 with
// the linear theta = k (1 - (1 - s)^3) / 6, which is k^2 / 112.
TEST(HeavyElastica, SmallLoadIsTheLinearBeamOfUnchangedLength)
{
    const double load = 0.01;
    const ElasticaSolution e = heavyElastica(load);
    EXPECT_NEAR(e.tipDrop / smallDeflectionTip(load, 1.0, 1.0), 1.0, 1e-3);
    EXPECT_NEAR((1.0 - e.tipX) / (load * load / 112.0), 1.0, 1e-2);
    EXPECT_NEAR(e.tipCurvature, 0.0, 1e-12);
}

// At the validation's load the shooting meets its free-end condition, the integration has
// converged, and the tip lies within the arc's length of the root, bent less than a right angle.
TEST(HeavyElastica, LargeLoadConvergedAndGeometric)
{
    const ElasticaSolution e = heavyElastica(10.0);
    const ElasticaSolution finer = heavyElastica(10.0, 8000);
    EXPECT_NEAR(e.tipCurvature, 0.0, 1e-9);
    EXPECT_NEAR(e.tipX, finer.tipX, 1e-10);
    EXPECT_NEAR(e.tipDrop, finer.tipDrop, 1e-10);
    EXPECT_LT(std::hypot(e.tipX, e.tipDrop), 1.0);
    EXPECT_GT(e.tipDrop, 0.5); // far beyond the linear regime's reach
    EXPECT_LT(e.tipAngle, pi / 2.0);
    EXPECT_LT(e.tipDrop, smallDeflectionTip(10.0, 1.0, 1.0));
}

// The discrete beam tends to the continuum one as the points get closer, at second order: a wrong
// lever arm or lumped weight would leave a first-order error.
TEST(DiscreteCantilever, ApproachesBeamTheoryAtSecondOrder)
{
    const auto relativeError = [](int points) {
        const double length = (points - 1.5) * 0.3;
        return discreteCantileverTip(points, 0.3, 2.0, 5.0) / smallDeflectionTip(2.0, length, 5.0) - 1.0;
    };
    const double ratio = relativeError(33) / relativeError(65);
    EXPECT_GT(ratio, 3.5);
    EXPECT_LT(ratio, 4.5);
    EXPECT_LT(std::fabs(relativeError(421)), 1e-5);
}

class RestHelix : public testing::TestWithParam<Vector3> {};

// A rod composed by turning each frame by the rest turn has every Darboux vector at -R: the
// convention the simulator's constraint uses, read through its own measure.
TEST_P(RestHelix, ComposedRodHasTheRestDarbouxVector)
{
    const Vector3 rest = GetParam();
    const double l = 0.3, ghost = 0.2;
    const int edges = 6;
    const std::vector<Vector3> p = composeRestRod(Vector3(1, 2, 3), tiltedFrame(), rest, l, edges);
    std::vector<Vector3> ghosts;
    Matrix3 frame = tiltedFrame();
    for (int e = 0; e < edges; ++e) {
        ghosts.push_back(0.5 * (p[e] + p[e + 1]) + ghost * frame.column(0));
        frame = frame * restTurn(rest);
    }
    for (int a = 1; a < edges; ++a) {
        const Vector3 five[DarbouxPointCount] = {p[a - 1], p[a], p[a + 1], ghosts[a - 1], ghosts[a]};
        EXPECT_VEC_NEAR(darbouxVector(five), -rest, 1e-12);
    }
}

// Radius and pitch from R agree with the composed curve: every chord k edges long has the helix's
// length, (2 rho sin(k theta / 2))^2 + (k l n.d3)^2, and the measure read from the curve's points
// and frames finds the same radius and pitch.
TEST_P(RestHelix, FormulaMatchesComposedCurve)
{
    const Vector3 rest = GetParam();
    const double l = 0.3;
    const int edges = 40;
    const HelixShape h = restHelix(rest, l);
    const std::vector<Vector3> p = composeRestRod(Vector3(-1, 0.5, 2), tiltedFrame(), rest, l, edges);
    const double along = rest.z / length(rest);
    for (int k = 1; k <= 12; ++k) {
        const double chord = std::hypot(2.0 * h.radius * std::sin(0.5 * k * h.turnAngle), k * l * along);
        for (int i = 0; i + k <= edges; ++i) {
            ASSERT_NEAR(length(p[i + k] - p[i]), chord, 1e-12) << "points " << i << " and " << i + k;
        }
    }

    std::vector<Matrix3> frames{tiltedFrame()};
    for (int e = 1; e < edges; ++e) {
        frames.push_back(frames.back() * restTurn(rest));
    }
    const HelixShape measured = measuredHelix(p, frames);
    EXPECT_NEAR(measured.turnAngle, h.turnAngle, 1e-12);
    EXPECT_NEAR(measured.radius, h.radius, 1e-10);
    EXPECT_NEAR(measured.pitch, h.pitch, 1e-10);
}

// The default rest vector, a general one, a pure bend (a ring: no pitch) and a pure twist (a
// straight rod: no radius).
INSTANTIATE_TEST_SUITE_P(Validation, RestHelix,
                         testing::Values(Vector3(-0.4, -0.4, -0.05), Vector3(0.3, 0.1, 0.2), Vector3(0.0, 0.5, 0.0),
                                         Vector3(0.0, 0.0, 0.3)));

TEST(ValidationTable, VerdictsAlignedColumnsAndCounts)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<ValidationRow> rows = {
        makeRow("within", "m, rel", 1.0, 1.005, 0.005, 0.01),
        makeRow("a longer case name, beyond", "m, /L", 1.0, 1.2, 0.2, 0.01),
        makeRow("blew up", "rel", 1.0, nan, nan, 0.01),
        makeRow("at the limit", "rel", 0.0, 0.01, 0.01, 0.01),
    };
    EXPECT_TRUE(rows[0].pass);
    EXPECT_FALSE(rows[1].pass);
    EXPECT_FALSE(rows[2].pass);
    EXPECT_TRUE(rows[3].pass);
    EXPECT_FALSE(allPass(rows));
    EXPECT_TRUE(allPass({rows[0], rows[3]}));

    std::istringstream text(formatTable(rows));
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) {
        lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), rows.size() + 2);
    EXPECT_EQ(lines[0].rfind("case", 0), 0u);
    const std::size_t verdict = lines[0].rfind("pass");
    const char* expected[] = {"ok", "FAIL", "FAIL", "ok"};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(lines[i + 1].substr(verdict), expected[i]) << lines[i + 1];
        EXPECT_EQ(lines[i + 1].rfind(rows[i].name, 0), 0u);
    }
    EXPECT_EQ(lines.back(), "2 passed, 2 failed");
}

// The record keeps the largest stretch and the run that met it, and a NaN once met: a table that
// kept the smallest would report a torn rod as unstretched.
TEST(ValidationTable, RecordKeepsTheLargestStretchAndNaN)
{
    RunRecord record;
    record.note(1e-5, "first");
    record.note(3e-3, "worst");
    record.note(2e-4, "later");
    EXPECT_EQ(record.worstStretch, 3e-3);
    EXPECT_EQ(record.where, "worst");
    EXPECT_EQ(record.steps, 3);
    EXPECT_FALSE(stretchRow(record).pass);
    record.note(std::numeric_limits<double>::quiet_NaN(), "blew up");
    record.note(1.0, "after");
    EXPECT_TRUE(std::isnan(record.worstStretch));
    EXPECT_EQ(record.where, "blew up");
    EXPECT_FALSE(stretchRow(record).pass);

    RunRecord calm;
    calm.note(3e-5, "calm");
    EXPECT_TRUE(stretchRow(calm).pass);
}

// Each mode's frequency comes from a root of the clamped-free condition 1 + cos(bL) cosh(bL) = 0,
// and its shape meets the four end conditions (no deflection or slope at the clamp, no moment or
// shear at the free end: second and third differences) with mode - 1 nodes between; mode 2 lies
// at (4.6941 / 1.8751)^2 of mode 1.
TEST(CantileverModes, RootsAndShapesMeetTheEndConditions)
{
    const double stiffness = 3.0, massPerLength = 2.0, length = 1.7;
    for (int mode = 1; mode <= 3; ++mode) {
        const double f = cantileverModeFrequency(mode, stiffness, massPerLength, length);
        const double root = std::sqrt(2.0 * pi * f * length * length * std::sqrt(massPerLength / stiffness));
        EXPECT_NEAR((1.0 + std::cos(root) * std::cosh(root)) / std::cosh(root), 0.0, 1e-13) << "mode " << mode;

        const auto w = [&](double s) { return cantileverModeShape(mode, s, length); };
        const double d = 1e-3 * length;
        const double k = root / length;
        EXPECT_NEAR(w(0.0), 0.0, 1e-12);
        EXPECT_NEAR((w(d) - w(-d)) / (2.0 * d) / k, 0.0, 1e-4);
        EXPECT_NEAR(w(length), 1.0, 1e-12);
        EXPECT_NEAR((w(length + d) - 2.0 * w(length) + w(length - d)) / (d * d) / (k * k), 0.0, 1e-5);
        EXPECT_NEAR((w(length + 2 * d) - 2 * w(length + d) + 2 * w(length - d) - w(length - 2 * d)) / (2 * d * d * d) /
                        (k * k * k),
                    0.0, 1e-4);
        int nodes = 0;
        for (int i = 1; i < 1000; ++i) {
            nodes += (w(i * length / 1000) < 0.0) != (w((i + 1) * length / 1000) < 0.0) ? 1 : 0;
        }
        EXPECT_EQ(nodes, mode - 1) << "mode " << mode;
    }
    EXPECT_NEAR(cantileverModeFrequency(2, stiffness, massPerLength, length) /
                    cantileverModeFrequency(1, stiffness, massPerLength, length),
                std::pow(4.6941 / 1.8751, 2), 1e-4);
    EXPECT_TRUE(std::isnan(cantileverModeFrequency(4, stiffness, massPerLength, length)));
}

// An oscillator x'' = -w^2 x stepped by implicit Euler at w h = 0.3 keeps the frequency
// atan(w h) / (2 pi h), 3% below its own; the zero-crossing clock reads it off the samples.
TEST(ImplicitEuler, FrequencyMapMatchesAnIntegratedOscillator)
{
    const double f = 1.3;
    const double w = 2.0 * pi * f;
    const double h = 0.3 / w;
    double x = 1.0, v = 0.0, t = 0.0;
    CrossingClock clock;
    clock.sample(t, x);
    for (int step = 0; step < 2000; ++step) {
        // (1 + w^2 h^2) x1 = x + h v, v1 = (x1 - x) / h
        const double next = (x + h * v) / (1.0 + w * w * h * h);
        v = (next - x) / h;
        x = next;
        t += h;
        clock.sample(t, x);
    }
    ASSERT_GT(clock.times.size(), 40u);
    EXPECT_NEAR(clock.frequency() / implicitEulerFrequency(f, h), 1.0, 1e-3);
    EXPECT_GT(std::fabs(clock.frequency() / f - 1.0), 0.02);
    EXPECT_TRUE(std::isnan(CrossingClock().frequency()));
}

namespace {

// The rows of the checks that compare the simulator with theory outright.
std::vector<ValidationRow> absoluteRows(ValidationRun& run)
{
    std::vector<ValidationRow> rows;
    for (const auto check : {checkFrequency, checkBendingModes, checkTorsionMode, checkClampTorque, checkTipLoad}) {
        const std::vector<ValidationRow> found = check(run);
        rows.insert(rows.end(), found.begin(), found.end());
    }
    const std::vector<ValidationRow> deflection = checkSmallDeflection(run);
    rows.insert(rows.end(), deflection.begin(), deflection.begin() + 3); // the tip drops, not their difference
    const std::vector<ValidationRow> convergence = checkConvergence(run);
    rows.insert(rows.end(), convergence.begin(), convergence.end() - 1); // the tips, not the order
    return rows;
}

} // namespace

// Every row that holds the simulator to theory sees the simulator: with moduli 3% stiffer than the
// theory's (frequencies 1.5% high, torque 3% high, tip drops 3% short) each fails, and at the
// theory's own moduli the frequency and torque rows pass. A row that compared theory with itself
// would pass both.
TEST(ValidationRows, FailWhenTheSimulatorIsStiffer)
{
    ValidationRun stiffer;
    stiffer.modulusFactor = 1.03;
    const std::vector<ValidationRow> rows = absoluteRows(stiffer);
    ASSERT_GE(rows.size(), 14u);
    for (const ValidationRow& r : rows) {
        EXPECT_FALSE(r.pass) << r.name << ": " << r.measured << " vs " << r.theory;
    }

    ValidationRun same;
    for (const auto check : {checkBendingModes, checkTorsionMode, checkClampTorque}) {
        for (const ValidationRow& r : check(same)) {
            EXPECT_TRUE(r.pass) << r.name << ": " << r.measured << " vs " << r.theory;
        }
    }
}

// The tip-load rows see the load where the simulator applies it: they pass as the table runs them,
// and fail with the load applied twice or one point short of the tip (4.7% less drop).
TEST(ValidationRows, TipLoadRowsSeeWhereTheLoadActs)
{
    struct Case {
        int copies;
        int pointsShort;
        bool pass;
    };
    for (const Case c : {Case{1, 0, true}, Case{2, 0, false}, Case{1, 1, false}}) {
        ValidationRun run;
        run.tipLoadCopies = c.copies;
        run.tipLoadPointsShort = c.pointsShort;
        const std::vector<ValidationRow> rows = checkTipLoad(run);
        ASSERT_EQ(rows.size(), 2u);
        for (const ValidationRow& r : rows) {
            EXPECT_EQ(r.pass, c.pass) << r.name << ", " << c.copies << " loads " << c.pointsShort
                                      << " points short: " << r.measured << " vs " << r.theory;
        }
    }
}

// Past its time limit the table takes no more steps and fails, rather than running on.
TEST(ValidationRows, TimeLimitStopsEveryCheck)
{
    const std::vector<ValidationRow> rows = runValidation(nullptr, 0.0);
    EXPECT_FALSE(allPass(rows));
    EXPECT_FALSE(rows.back().pass);
    const ValidationRow& stretch = rows[rows.size() - 2];
    EXPECT_NE(stretch.name.find("()"), std::string::npos) << stretch.name; // no step was noted
}

// The settled cantilever tip converges on the elastica at second order in the spacing, the rod's
// length held: about 4 times closer for each halving. The order row fails once an error stops
// falling that fast (a first-order fault halves it; a floor, such as a settle stopped too early,
// stalls it) and on NaN.
TEST(ValidationRows, ConvergenceAtSecondOrder)
{
    ValidationRun run;
    const std::vector<ValidationRow> rows = checkConvergence(run);
    ASSERT_EQ(rows.size(), 5u);
    for (const ValidationRow& r : rows) {
        EXPECT_TRUE(r.pass) << r.name << ": " << r.measured;
    }
    EXPECT_NEAR(rows.back().measured, 2.0, 0.1);
    for (std::size_t k = 1; k + 1 < rows.size(); ++k) {
        EXPECT_LT(rows[k].error, rows[k - 1].error / 3.5) << rows[k].name;
    }

    struct Case {
        std::vector<double> errors;
        bool pass;
    };
    const std::vector<int> counts = {17, 33, 65, 129};
    const Case cases[] = {
        {{1.6e-3, 4e-4, 1e-4, 2.5e-5}, true},          {{1.6e-3, 8e-4, 4e-4, 2e-4}, false}, // first order
        {{1.6e-3, 4e-4, 1e-4, 8e-5}, false}, // a floor at the finest count
        {{1.6e-3, std::nan(""), 1e-4, 2.5e-5}, false}, {{1.6e-3, 4e-4, 1e-4, std::nan("")}, false}, {{1.6e-3}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(convergenceOrderRow(counts, c.errors, 2.0, 0.3).pass, c.pass) << c.errors.size() << " errors";
    }
}

// The twisted-ring rows see the simulator's G J: with it 5% off the theory's, the threshold moves
// by as much and every row fails; the theory alone is 2 pi sqrt(3) (1 + nu).
TEST(ValidationRows, MichellRowsSeeTheTorsionalStiffness)
{
    EXPECT_NEAR(michellThreshold(1.0, 1.0 / 1.5), 2.0 * pi * std::sqrt(3.0) * 1.5, 1e-12);
    for (const double factor : {0.95, 1.05}) {
        ValidationRun run;
        run.ringShearFactor = factor;
        const std::vector<ValidationRow> rows = checkMichell(run);
        ASSERT_EQ(rows.size(), 3u);
        for (const ValidationRow& r : rows) {
            EXPECT_FALSE(r.pass) << factor << ", " << r.name << ": " << r.measured << " vs " << r.theory;
        }
    }
}
