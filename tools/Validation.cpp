#include "tools/Validation.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <limits>
#include <utility>

#include "constraints/DarbouxConstraint.h"
#include "constraints/MaterialFrame.h"
#include "rod/BeamTheory.h"
#include "rod/Console.h"
#include "rod/EndTurning.h"
#include "rod/Measures.h"
#include "rod/RodModel.h"
#include "rod/Scenes.h"

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double firstModeRoot = 1.8751040687119611; // beta L of a cantilever's first mode

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...)
{
    char text[256];
    va_list arguments;
    va_start(arguments, pattern);
    std::vsnprintf(text, sizeof text, pattern, arguments);
    va_end(arguments);
    return text;
}

} // namespace

double smallDeflectionTip(double q, double length, double bendingStiffness)
{
    return q * std::pow(length, 4) / (8.0 * bendingStiffness);
}

double discreteCantileverTip(int pointCount, double spacing, double q, double bendingStiffness)
{
    // Small hinge angles: each hinge turns by its moment over its stiffness, and the tip drops by
    // that angle times its distance from the tip.
    const int last = pointCount - 1;
    double tip = 0.0;
    for (int a = 1; a < last; ++a) {
        double moment = 0.0;
        for (int i = a + 1; i <= last; ++i) {
            const double weight = q * spacing * (i == last ? 0.5 : 1.0);
            moment += weight * (i - a) * spacing;
        }
        tip += moment * spacing / bendingStiffness * (last - a) * spacing;
    }
    return tip;
}

ElasticaSolution heavyElastica(double load, int steps)
{
    // In units of L and E I, the load is the number q L^3 / (E I).
    const ElasticaShape shape = solveHeavyElastica(1.0, load, 1.0, steps);
    ElasticaSolution solution;
    solution.rootCurvature = shape.rootCurvature;
    solution.tipAngle = shape.tipAngle;
    solution.tipX = shape.points.back().along;
    solution.tipDrop = shape.points.back().drop;
    solution.tipCurvature = shape.tipCurvature;
    return solution;
}

double cantileverFrequency(double bendingStiffness, double massPerLength, double length)
{
    return firstModeRoot * firstModeRoot / (2.0 * pi) *
           std::sqrt(bendingStiffness / (massPerLength * std::pow(length, 4)));
}

Matrix3 rotationAbout(const Vector3& u, double angle)
{
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    return c * Matrix3() + s * crossProductMatrix(u) +
           (1.0 - c) * Matrix3(u.x * u.x, u.x * u.y, u.x * u.z, u.y * u.x, u.y * u.y, u.y * u.z, u.z * u.x, u.z * u.y,
                               u.z * u.z);
}

Matrix3 restTurn(const Vector3& rest)
{
    const double size = length(rest);
    if (size == 0.0) {
        return Matrix3();
    }
    return rotationAbout(rest / size, 2.0 * std::atan(0.5 * size));
}

std::vector<Vector3> composeRestRod(const Vector3& firstPoint, const Matrix3& firstFrame, const Vector3& rest,
                                    double spacing, int edgeCount)
{
    const Matrix3 turn = restTurn(rest);
    std::vector<Vector3> points{firstPoint};
    Matrix3 frame = firstFrame;
    for (int e = 0; e < edgeCount; ++e) {
        points.push_back(points.back() + spacing * frame.column(2));
        frame = frame * turn;
    }
    return points;
}

HelixShape restHelix(const Vector3& rest, double spacing)
{
    HelixShape h;
    const double size = length(rest);
    if (size == 0.0) {
        return h;
    }
    const double along = rest.z / size; // n . d3
    h.turnAngle = 2.0 * std::atan(0.5 * size);
    h.radius = spacing * std::sqrt(std::fmax(0.0, 1.0 - along * along)) / (2.0 * std::sin(0.5 * h.turnAngle));
    h.pitch = 2.0 * pi * spacing * along / h.turnAngle;
    return h;
}

HelixShape measuredHelix(const std::vector<Vector3>& points, const std::vector<Matrix3>& frames)
{
    HelixShape h;
    const int edges = static_cast<int>(frames.size());
    if (edges < 3 || points.size() != frames.size() + 1) {
        return h;
    }
    // Each turn F_{k+1} F_k^T is the same rotation about the helix axis.
    Vector3 axisSum;
    double angleSum = 0.0;
    for (int k = 0; k + 1 < edges; ++k) {
        const Matrix3 t = frames[k + 1] * transpose(frames[k]);
        const Vector3 twiceSine(t(2, 1) - t(1, 2), t(0, 2) - t(2, 0), t(1, 0) - t(0, 1));
        angleSum += std::atan2(0.5 * length(twiceSine), 0.5 * (t(0, 0) + t(1, 1) + t(2, 2) - 1.0));
        axisSum = axisSum + normalized(twiceSine);
    }
    const Vector3 axis = normalized(axisSum);
    h.turnAngle = angleSum / (edges - 1);
    if (!(h.turnAngle > 0.0)) {
        return h;
    }
    const auto flat = [&](const Vector3& p) { return p - dot(p, axis) * axis; };
    double radiusSum = 0.0;
    for (int i = 1; i + 1 <= edges; ++i) {
        const Vector3 a = flat(points[i - 1]), b = flat(points[i]), c = flat(points[i + 1]);
        const double twiceArea = length(cross(b - a, c - a));
        // A straight rod (pure twist) lies on the axis: no radius.
        radiusSum += twiceArea > 0.0 ? length(b - a) * length(c - b) * length(c - a) / (2.0 * twiceArea) : 0.0;
    }
    h.radius = radiusSum / (edges - 1);
    h.pitch = dot(points.back() - points.front(), axis) / edges * 2.0 * pi / h.turnAngle;
    return h;
}

// ---- Table ----------------------------------------------------------------------------------------

ValidationRow makeRow(std::string name, std::string unit, double theory, double measured, double error, double limit)
{
    ValidationRow row;
    row.name = std::move(name);
    row.unit = std::move(unit);
    row.theory = theory;
    row.measured = measured;
    row.error = error;
    row.limit = limit;
    row.pass = error <= limit; // false for NaN
    return row;
}

bool allPass(const std::vector<ValidationRow>& rows)
{
    return std::all_of(rows.begin(), rows.end(), [](const ValidationRow& r) { return r.pass; });
}

std::string formatTable(const std::vector<ValidationRow>& rows)
{
    std::size_t nameWidth = 4;
    std::size_t unitWidth = 4;
    for (const ValidationRow& r : rows) {
        nameWidth = std::max(nameWidth, r.name.size());
        unitWidth = std::max(unitWidth, r.unit.size());
    }
    const int nw = static_cast<int>(nameWidth);
    const int uw = static_cast<int>(unitWidth);
    std::string text = format("%-*s  %-*s  %13s  %13s  %9s  %7s  %s\n", nw, "case", uw, "unit", "theory", "measured",
                              "error", "limit", "pass");
    int passed = 0;
    for (const ValidationRow& r : rows) {
        text += format("%-*s  %-*s  %13.6g  %13.6g  %9.2e  %7.0e  %s\n", nw, r.name.c_str(), uw, r.unit.c_str(),
                       r.theory, r.measured, r.error, r.limit, r.pass ? "ok" : "FAIL");
        passed += r.pass ? 1 : 0;
    }
    text += format("%d passed, %d failed\n", passed, static_cast<int>(rows.size()) - passed);
    return text;
}

// ---- Checks ---------------------------------------------------------------------------------------

void RunRecord::note(double stretch, const std::string& run)
{
    ++steps;
    if (!(stretch <= worstStretch) && !std::isnan(worstStretch)) {
        worstStretch = stretch;
        where = run;
    }
}

namespace {

// The larger value, and NaN once either is: a rod that blew up must not look settled.
double larger(double a, double b)
{
    return std::isnan(a) || std::isnan(b) ? std::numeric_limits<double>::quiet_NaN() : std::fmax(a, b);
}

constexpr double standardGravity = 9.81;
constexpr double spacing = 0.3; // the scenes' point spacing, m

// The beam between the clamp (the middle of the first edge) and the last point.
double cantileverLength(int points) { return (points - 1.5) * spacing; }

struct Beam {
    int points = 33;
    double load = 0.01;   // q L^3 / (E I), which sets E
    double radius = 0.05; // m
    double density = 1000.0;
    double stepScale = 1.0; // of the time step below
    int newton = 4;

    double length() const { return cantileverLength(points); }
    double area() const { return pi * radius * radius; }
    double secondMoment() const { return pi * std::pow(radius, 4) / 4.0; }
    double weightPerLength() const { return density * area() * standardGravity; }
    double youngModulus() const { return weightPerLength() * std::pow(length(), 3) / (load * secondMoment()); }
    double bendingStiffness() const { return youngModulus() * secondMoment(); }
    double period() const { return 1.0 / cantileverFrequency(bendingStiffness(), density * area(), length()); }
    // A twentieth of the period, but no longer than lets gravity move a point a thousandth of the
    // spacing in a step (h^2 g): the step's Newton iterations start from that prediction, and
    // from a tenth of the spacing or more their settled shape already depends on the step.
    double timeStep() const
    {
        return stepScale * std::fmin(period() / 20.0, std::sqrt(1e-3 * spacing / standardGravity));
    }
    // Near the critical damping of the first mode, exp(-2 omega h) a step: the static shape comes
    // within a few periods, without creeping or ringing.
    double damping() const { return std::exp(-2.0 * (2.0 * pi / period()) * timeStep()); }
};

void setMaterial(RodModel& m, double youngModulus, double radius, double density)
{
    m.solver = RodSolver::Direct;
    m.material.youngModulus = youngModulus;
    m.material.shearModulus = shearModulusFromPoisson(youngModulus, 0.5);
    m.material.radius = radius;
    m.material.density = density;
}

void buildBeam(RodModel& m, const Beam& b)
{
    setMaterial(m, b.youngModulus(), b.radius, b.density);
    m.bend_u = m.bend_v = m.twist = 0.0;
    m.newtonIterations = b.newton;
    m.damping = b.damping();
    m.initialTimeStep = b.timeStep();
    buildScene(m, 5, static_cast<unsigned int>(b.points));
    m.gravity = Vector3(0.0, -standardGravity, 0.0);
    m.ground_height = -1e9;
}

// Steps until no rod point moves more than tolerance in a step, ten steps running, or maxSteps;
// returns the steps taken. Every step's stretch goes to the record.
long long settle(RodModel& m, double tolerance, long long maxSteps, RunRecord& stretch, const std::string& run)
{
    std::vector<Vector3> before(m.positions.begin(), m.positions.begin() + m.pointCount);
    int calm = 0;
    long long step = 0;
    while (step < maxSteps && calm < 10) {
        m.SimulationStep();
        ++step;
        stretch.note(largestRelativeEdgeError(m), run);
        double moved = 0.0;
        for (int i = 0; i < m.pointCount; ++i) {
            moved = larger(moved, length(m.positions[i] - before[i]));
            before[i] = m.positions[i];
        }
        calm = moved < tolerance ? calm + 1 : 0;
        if (std::isnan(moved)) {
            break;
        }
    }
    return step;
}

// Where the tip settles, from the clamp (the middle of the first edge).
Vector3 settledTip(const Beam& b, RunRecord& stretch, const std::string& run)
{
    RodModel m;
    buildBeam(m, b);
    settle(m, 1e-12 * b.length(), 20000, stretch, run);
    return m.positions[m.pointCount - 1] - 0.5 * (m.positions[0] + m.positions[1]);
}

Matrix3 edgeFrame(const RodModel& m, int edge)
{
    return materialFrame(m.positions[edge - 1], m.positions[edge], m.positions[m.pointCount + edge]);
}

} // namespace

std::vector<ValidationRow> checkSmallDeflection(RunRecord& stretch)
{
    std::vector<ValidationRow> rows;
    // Relative tip drop (measured / beam theory - 1) at the fewest and the most points.
    double coarse = 0.0, fine = 0.0, coarseModel = 0.0, fineModel = 0.0;
    for (const int points : {33, 99, 421}) {
        Beam b;
        b.points = points;
        const std::string run = format("cantilever, %d pts", points);
        const double drop = -settledTip(b, stretch, run).y;
        const double theory = smallDeflectionTip(b.weightPerLength(), b.length(), b.bendingStiffness());
        rows.push_back(makeRow(format("cantilever tip drop, qL^3/EI = 0.01, %d pts", points), "m, rel", theory, drop,
                               std::fabs(drop - theory) / theory, 1e-2));
        const double model = discreteCantileverTip(points, spacing, b.weightPerLength(), b.bendingStiffness());
        (points == 33 ? coarse : fine) = drop / theory - 1.0;
        (points == 33 ? coarseModel : fineModel) = model / theory - 1.0;
    }
    // The tip's dependence on the point count is the discrete beam's, no more.
    rows.push_back(makeRow("cantilever: 33 vs 421 pts, tip drop difference", "rel", coarseModel - fineModel,
                           coarse - fine, std::fabs((coarse - fine) - (coarseModel - fineModel)), 1e-4));
    return rows;
}

std::vector<ValidationRow> checkHeavyElastica(RunRecord& stretch)
{
    std::vector<ValidationRow> rows;
    Beam b;
    b.points = 33;
    b.load = 10.0;
    const double beam = b.length();
    const ElasticaSolution theory = heavyElastica(b.load);
    const Vector3 tip = settledTip(b, stretch, "heavy elastica");
    const double drop = -tip.y;
    const double reach = tip.x;
    const double miss = std::hypot(drop - theory.tipDrop * beam, reach - theory.tipX * beam);
    rows.push_back(makeRow("heavy elastica qL^3/EI = 10: tip drop", "m, /L", theory.tipDrop * beam, drop,
                           std::fabs(drop - theory.tipDrop * beam) / beam, 1e-2));
    rows.push_back(makeRow("heavy elastica: tip reach", "m, /L", theory.tipX * beam, reach,
                           std::fabs(reach - theory.tipX * beam) / beam, 1e-2));
    rows.push_back(makeRow("heavy elastica: tip distance from theory", "m, /L", 0.0, miss, miss / beam, 1e-2));

    Beam more = b;
    more.newton = 16;
    const double byNewton = length(settledTip(more, stretch, "heavy elastica, 16 Newton") - tip);
    rows.push_back(makeRow("heavy elastica: 16 vs 4 Newton iterations", "m, /L", 0.0, byNewton, byNewton / beam, 1e-4));
    Beam halved = b;
    halved.stepScale = 0.5;
    const double byStep = length(settledTip(halved, stretch, "heavy elastica, half step") - tip);
    rows.push_back(makeRow("heavy elastica: time step halved", "m, /L", 0.0, byStep, byStep / beam, 1e-4));
    return rows;
}

std::vector<ValidationRow> checkFrequency(RunRecord& stretch)
{
    // A thin rod: the ghost points' masses, which ride along with their edges, stay a small
    // fraction (r^2 / 2 d^2) of the rod's.
    Beam b;
    b.points = 33;
    b.radius = 0.01;
    RodModel m;
    buildBeam(m, b);
    settle(m, 1e-12 * b.length(), 20000, stretch, "vibration, settling");

    // Released from its small static bend: no gravity, no damping, 200 steps a period.
    const double theory = 1.0 / b.period();
    m.gravity = Vector3();
    m.damping = 1.0;
    m.timeStep = b.period() / 200.0;
    const int tip = m.pointCount - 1;
    const double straight = m.positions[0].y; // the clamp's height
    std::vector<double> upward;
    double previous = m.positions[tip].y - straight;
    for (int step = 1; step <= 200 * 5 && upward.size() < 5; ++step) {
        m.SimulationStep();
        stretch.note(largestRelativeEdgeError(m), "vibration");
        const double now = m.positions[tip].y - straight;
        if (previous < 0.0 && now >= 0.0) {
            upward.push_back(m.time - m.timeStep * now / (now - previous));
        }
        previous = now;
    }
    const double measured = upward.size() >= 2 ? (upward.size() - 1) / (upward.back() - upward.front())
                                               : std::numeric_limits<double>::quiet_NaN();
    return {makeRow("first natural frequency, no damping", "Hz, rel", theory, measured,
                    std::fabs(measured - theory) / theory, 3e-2)};
}

std::vector<ValidationRow> checkEndTurning(RunRecord& stretch)
{
    // A straight rod without gravity, both end edges clamped, the last turned half a turn about
    // itself at a steady rate: the twist spreads evenly over the n - 2 hinges between them.
    const int points = 33;
    const double turn = pi;
    RodModel m;
    setMaterial(m, 1e9, 0.05, 1000.0);
    m.bend_u = m.bend_v = m.twist = 0.0;
    m.damping = 0.9;
    m.initialTimeStep = 0.01;
    buildScene(m, 5, points);
    m.gravity = Vector3();
    m.ground_height = -1e9;
    const int n = m.pointCount;
    m.invMasses[n - 2] = m.invMasses[n - 1] = m.invMasses[2 * n - 1] = 0.0;
    const int turnSteps = 200;
    for (int s = 0; s < turnSteps; ++s) {
        turnEdgeAboutItsAxis(m, n - 1, turn / turnSteps);
        m.SimulationStep();
        stretch.note(largestRelativeEdgeError(m), "end turning");
    }
    settle(m, 1e-13, 20000, stretch, "end turning");

    const double theory = turn / ((n - 2) * spacing);
    double worst = 0.0, worstRate = theory;
    for (int a = 1; a + 1 < n; ++a) {
        const Vector3 p[DarbouxPointCount] = {m.positions[a - 1], m.positions[a], m.positions[a + 1],
                                              m.positions[n + a], m.positions[n + a + 1]};
        const Vector3 w = darbouxVector(p);
        const double angle = std::copysign(2.0 * std::atan(0.5 * length(w)), -w.z);
        const double rate = angle / spacing;
        const double error = std::fabs(rate - theory) / theory;
        if (!(error <= worst)) {
            worst = error;
            worstRate = rate;
        }
    }
    return {makeRow("end turned half a turn: twist rate, worst point", "rad/m, rel", theory, worstRate, worst, 1e-2)};
}

std::vector<ValidationRow> checkRestHelix(RunRecord& stretch)
{
    // A free rod without gravity, its rest vector raised from zero over ten seconds: a straight
    // rod released at once into its full rest bend curls so fast that its first steps stretch it
    // by several percent.
    const int points = 33;
    const Vector3 target(-0.4, -0.4, -0.05);
    RodModel m;
    setMaterial(m, 1e9, 0.05, 1000.0);
    m.damping = 0.9;
    m.initialTimeStep = 0.01;
    buildScene(m, 4, points);
    m.ground_height = -1e9;
    const int rampSteps = 1000;
    for (int s = 1; s <= rampSteps; ++s) {
        const Vector3 now = (static_cast<double>(s) / rampSteps) * target;
        m.bend_u = now.x;
        m.bend_v = now.y;
        m.twist = now.z;
        m.SimulationStep();
        stretch.note(largestRelativeEdgeError(m), "rest helix");
    }
    settle(m, 1e-13, 40000, stretch, "rest helix");

    const Vector3 rest(m.bend_u, m.bend_v, m.twist);
    const int n = m.pointCount;
    const double rodLength = (n - 1) * spacing;
    const HelixShape theory = restHelix(rest, spacing);
    std::vector<Vector3> settled(m.positions.begin(), m.positions.begin() + n);
    std::vector<Matrix3> frames;
    for (int e = 1; e < n; ++e) {
        frames.push_back(edgeFrame(m, e));
    }
    const HelixShape measured = measuredHelix(settled, frames);
    const std::vector<Vector3> composed = composeRestRod(settled[0], frames[0], rest, spacing, n - 1);
    double offset = 0.0;
    for (int i = 0; i < n; ++i) {
        offset = larger(offset, length(settled[i] - composed[i]));
    }
    return {makeRow("rest helix: radius", "m, /L", theory.radius, measured.radius,
                    std::fabs(measured.radius - theory.radius) / rodLength, 1e-6),
            makeRow("rest helix: pitch", "m, /L", theory.pitch, measured.pitch,
                    std::fabs(measured.pitch - theory.pitch) / rodLength, 1e-6),
            makeRow("rest helix: largest point offset", "m, /L", 0.0, offset, offset / rodLength, 1e-6)};
}

ValidationRow stretchRow(const RunRecord& stretch)
{
    return makeRow("largest stretch, every step (" + stretch.where + ")", "rel", 0.0, stretch.worstStretch,
                   stretch.worstStretch, 1e-4);
}

std::vector<ValidationRow> runValidation(FILE* log)
{
    ScopedConsoleSink quiet(discardConsoleText, nullptr);
    RunRecord stretch;
    std::vector<ValidationRow> rows;
    using Check = std::vector<ValidationRow> (*)(RunRecord&);
    const std::pair<const char*, Check> checks[] = {{"small deflection", checkSmallDeflection},
                                                    {"heavy elastica", checkHeavyElastica},
                                                    {"natural frequency", checkFrequency},
                                                    {"end turning", checkEndTurning},
                                                    {"rest helix", checkRestHelix}};
    for (const auto& [name, check] : checks) {
        const auto start = std::chrono::steady_clock::now();
        const long long stepsBefore = stretch.steps;
        const std::vector<ValidationRow> found = check(stretch);
        rows.insert(rows.end(), found.begin(), found.end());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (log != nullptr) {
            std::fprintf(log, "%-18s %7lld steps %7.2f s\n", name, stretch.steps - stepsBefore, seconds);
        }
    }
    rows.push_back(stretchRow(stretch));
    return rows;
}
