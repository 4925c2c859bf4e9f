// The theory the validation holds the simulator to, checked on its own: the shooting solution of
// the heavy elastica, the discrete beam, the helix of a rod at its rest Darboux vector, and the
// table's verdicts. The simulator's numbers are the validation itself and are not tested here.
#include "TestSupport.h"

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "constraints/DarbouxConstraint.h"
#include "tools/Validation.h"

namespace {

constexpr double pi = 3.14159265358979323846;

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
