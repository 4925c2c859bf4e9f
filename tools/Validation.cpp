#include "tools/Validation.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <functional>
#include <limits>
#include <utility>

#include "constraints/DarbouxConstraint.h"
#include "constraints/MaterialFrame.h"
#include "math/Compare.h"
#include "math/Constants.h"
#include "rod/BeamTheory.h"
#include "rod/Console.h"
#include "rod/EndTurning.h"
#include "rod/Measures.h"
#include "rod/RodModel.h"
#include "rod/Scenes.h"

namespace {

// beta L of a cantilever's first three modes: the roots of cos(x) cosh(x) = -1.
constexpr double modeRoots[3] = {1.8751040687119611, 4.6940911329741745, 7.8547574382376126};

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

double michellThreshold(double bendingStiffness, double torsionalStiffness)
{
    return 2.0 * pi * std::sqrt(3.0) * bendingStiffness / torsionalStiffness;
}

double cantileverFrequency(double bendingStiffness, double massPerLength, double length)
{
    return cantileverModeFrequency(1, bendingStiffness, massPerLength, length);
}

double cantileverModeFrequency(int mode, double bendingStiffness, double massPerLength, double length)
{
    if (mode < 1 || mode > 3) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    const double root = modeRoots[mode - 1];
    return root * root / (2.0 * pi * length * length) * std::sqrt(bendingStiffness / massPerLength);
}

double cantileverModeShape(int mode, double along, double length)
{
    if (mode < 1 || mode > 3) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    const double root = modeRoots[mode - 1];
    const double sigma = (std::cosh(root) + std::cos(root)) / (std::sinh(root) + std::sin(root));
    const auto w = [&](double x) { return std::cosh(x) - std::cos(x) - sigma * (std::sinh(x) - std::sin(x)); };
    return w(root * along / length) / w(root);
}

double torsionFrequency(double shearModulus, double density, double length)
{
    return std::sqrt(shearModulus / density) / (4.0 * length);
}

double implicitEulerFrequency(double frequency, double step)
{
    return std::atan(2.0 * pi * frequency * step) / (2.0 * pi * step);
}

void CrossingClock::sample(double time, double value)
{
    if (started && (lastValue < 0.0) != (value < 0.0)) {
        times.push_back(lastTime + (time - lastTime) * lastValue / (lastValue - value));
    }
    started = true;
    lastTime = time;
    lastValue = value;
}

double CrossingClock::frequency() const
{
    if (times.size() < 2) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return static_cast<double>(times.size() - 1) / (2.0 * (times.back() - times.front()));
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

constexpr double standardGravity = 9.81;
constexpr double spacing = 0.3; // the scenes' point spacing, m
constexpr double poissonRatio = 0.5;

// The beam between the clamp (the middle of the first edge) and the last point.
double cantileverLength(int points) { return (points - 1.5) * spacing; }

// The cross-section and shear modulus the theory uses, computed here rather than taken from the
// simulator's material: a solid round rod.
double sectionArea(double radius) { return pi * radius * radius; }
double sectionSecondMoment(double radius) { return pi * std::pow(radius, 4) / 4.0; }
double sectionPolarMoment(double radius) { return pi * std::pow(radius, 4) / 2.0; }
double theoryShearModulus(double youngModulus) { return youngModulus / (2.0 * (1.0 + poissonRatio)); }

struct Beam {
    int points = 33;
    double load = 0.01;   // q L^3 / (E I), which sets E
    double radius = 0.05; // m
    double density = 1000.0;
    double stepScale = 1.0; // of the time step below
    int newton = 4;

    double length() const { return cantileverLength(points); }
    double area() const { return sectionArea(radius); }
    double secondMoment() const { return sectionSecondMoment(radius); }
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

// The simulator's material: E, and G from Poisson's ratio through the material's own rule, both
// times the run's modulus factor.
void setMaterial(RodModel& m, const ValidationRun& run, double youngModulus, double radius, double density)
{
    m.solver = RodSolver::Direct;
    m.material.youngModulus = run.modulusFactor * youngModulus;
    m.material.shearModulus = run.modulusFactor * shearModulusFromPoisson(youngModulus, poissonRatio);
    m.material.radius = radius;
    m.material.density = density;
}

void buildBeam(RodModel& m, const ValidationRun& run, const Beam& b)
{
    setMaterial(m, run, b.youngModulus(), b.radius, b.density);
    m.bend_u = m.bend_v = m.twist = 0.0;
    m.newtonIterations = b.newton;
    m.damping = b.damping();
    m.initialTimeStep = b.timeStep();
    buildScene(m, 5, static_cast<unsigned int>(b.points));
    m.gravity = Vector3(0.0, -standardGravity, 0.0);
    m.ground_height = -1e9;
}

// One step, its stretch noted; false, without a step, once the run is past its deadline.
bool advance(ValidationRun& run, RodModel& m, const std::string& name)
{
    if (run.pastDeadline()) {
        return false;
    }
    m.SimulationStep();
    run.stretch.note(largestRelativeEdgeError(m), name);
    return true;
}

// Steps until no point or ghost moves more than tolerance in a step, ten steps running, or
// maxSteps; returns the steps taken. (The ghosts count: in pure twist they are all that moves.)
long long settle(RodModel& m, double tolerance, long long maxSteps, ValidationRun& run, const std::string& name)
{
    std::vector<Vector3> before(m.positions);
    int calm = 0;
    long long step = 0;
    while (step < maxSteps && calm < 10 && advance(run, m, name)) {
        ++step;
        double moved = 0.0;
        for (std::size_t i = 0; i < m.positions.size(); ++i) {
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
Vector3 settledTip(ValidationRun& run, const Beam& b, const std::string& name)
{
    RodModel m;
    buildBeam(m, run, b);
    settle(m, 1e-12 * b.length(), 20000, run, name);
    return m.positions[m.pointCount - 1] - 0.5 * (m.positions[0] + m.positions[1]);
}

Matrix3 edgeFrame(const RodModel& m, int edge)
{
    return materialFrame(m.positions[edge - 1], m.positions[edge], m.positions[ghostSlot(m.pointCount, edge)]);
}

} // namespace

std::vector<ValidationRow> checkSmallDeflection(ValidationRun& run)
{
    std::vector<ValidationRow> rows;
    // Relative tip drop (measured / beam theory - 1) at the fewest and the most points.
    double coarse = 0.0, fine = 0.0, coarseModel = 0.0, fineModel = 0.0;
    for (const int points : {33, 99, 421}) {
        Beam b;
        b.points = points;
        const double drop = -settledTip(run, b, format("cantilever, %d pts", points)).y;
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

std::vector<ValidationRow> checkTipLoad(ValidationRun& run)
{
    std::vector<ValidationRow> rows;
    for (const double number : {0.01, 0.1}) {
        Beam b;
        b.points = 33;
        RodModel m;
        buildBeam(m, run, b);
        m.gravity = Vector3();
        // E I of the theory, not of the simulator's material (which the run's factor may stiffen).
        const double force = number * b.bendingStiffness() / (b.length() * b.length());
        PointLoad load;
        load.point = b.points - 1 - run.tipLoadPointsShort;
        load.force = Vector3(0.0, -force, 0.0);
        m.pointLoads.assign(static_cast<std::size_t>(run.tipLoadCopies), load);
        const std::string name = format("cantilever tip load, PL^2/EI = %g", number);
        settle(m, 1e-12 * b.length(), 20000, run, name);
        const double drop = 0.5 * (m.positions[0].y + m.positions[1].y) - m.positions[b.points - 1].y;
        const double theory = force * std::pow(b.length(), 3) / (3.0 * b.bendingStiffness());
        rows.push_back(makeRow(format("%s, %d pts: tip drop vs PL^3/3EI", name.c_str(), b.points), "m, rel", theory,
                               drop, std::fabs(drop - theory) / theory, 1e-2));
    }
    return rows;
}

std::vector<ValidationRow> checkHeavyElastica(ValidationRun& run)
{
    std::vector<ValidationRow> rows;
    Beam b;
    b.points = 33;
    b.load = 10.0;
    const double beam = b.length();
    const ElasticaSolution theory = heavyElastica(b.load);
    const Vector3 tip = settledTip(run, b, "heavy elastica");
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
    const double byNewton = length(settledTip(run, more, "heavy elastica, 16 Newton") - tip);
    rows.push_back(makeRow("heavy elastica: 16 vs 4 Newton iterations", "m, /L", 0.0, byNewton, byNewton / beam, 1e-4));
    Beam halved = b;
    halved.stepScale = 0.5;
    const double byStep = length(settledTip(run, halved, "heavy elastica, half step") - tip);
    rows.push_back(makeRow("heavy elastica: time step halved", "m, /L", 0.0, byStep, byStep / beam, 1e-4));
    return rows;
}

std::vector<ValidationRow> checkFrequency(ValidationRun& run)
{
    // A thin rod, released from the small bend its weight gives it.
    Beam b;
    b.points = 33;
    b.radius = 0.01;
    RodModel m;
    buildBeam(m, run, b);
    settle(m, 1e-12 * b.length(), 20000, run, "vibration, settling");

    // Released: no gravity, no damping, 200 steps a period (implicit Euler's own shift of the
    // frequency, atan(omega h) / (omega h) - 1, is -3e-4 there).
    const double theory = 1.0 / b.period();
    m.gravity = Vector3();
    m.damping = 1.0;
    m.timeStep = b.period() / 200.0;
    const int tip = m.pointCount - 1;
    const double straight = m.positions[0].y; // the clamp's height
    std::vector<double> upward;
    double previous = m.positions[tip].y - straight;
    for (int step = 1; step <= 200 * 5 && upward.size() < 5 && advance(run, m, "vibration"); ++step) {
        const double now = m.positions[tip].y - straight;
        if (previous < 0.0 && now >= 0.0) {
            upward.push_back(m.time - m.timeStep * now / (now - previous));
        }
        previous = now;
    }
    const double measured = upward.size() >= 2 ? (upward.size() - 1) / (upward.back() - upward.front())
                                               : std::numeric_limits<double>::quiet_NaN();
    return {makeRow("first natural frequency, released from its weight's bend", "Hz, rel", theory, measured,
                    std::fabs(measured - theory) / theory, 5e-3)};
}

namespace {

// The cantilevers whose modes are measured: no gravity, no damping, E = 1 GPa, 1000 kg/m^3, a
// straight rest shape, the first edge clamped.
constexpr int modePoints = 65;
constexpr double modeYoungModulus = 1.0e9;
constexpr double modeDensity = 1000.0;
constexpr double modeRadii[] = {0.01, 0.05, 0.15};
constexpr int stepsPerPeriod = 100;
constexpr int periodsMeasured = 4;

void buildModeBeam(RodModel& m, const ValidationRun& run, double radius, double timeStep)
{
    setMaterial(m, run, modeYoungModulus, radius, modeDensity);
    m.bend_u = m.bend_v = m.twist = 0.0;
    m.newtonIterations = 4;
    m.damping = 1.0;
    m.initialTimeStep = timeStep;
    buildScene(m, 5, static_cast<unsigned int>(modePoints));
    m.timeStep = timeStep;
    m.gravity = Vector3();
    m.ground_height = -1e9;
}

// The clamp (the middle of the first edge) and the rod's direction.
Vector3 clampPoint(const RodModel& m) { return 0.5 * (m.positions[0] + m.positions[1]); }
Vector3 rodDirection(const RodModel& m) { return normalized(m.positions[1] - m.positions[0]); }

// Steps the rod for up to periodsMeasured + 1 periods (stepsPerPeriod steps each), feeding a
// clock the mode's coordinate after each step, until it has 2 periodsMeasured + 1 crossings; the
// row states the frequency it measured against the theory's, frequency (Hz), as implicit Euler
// at the step h carries it.
ValidationRow measureMode(ValidationRun& run, RodModel& m, const std::string& name,
                          const std::function<double(const RodModel&)>& coordinate, double frequency, double h,
                          const char* against)
{
    CrossingClock clock;
    clock.sample(m.time, coordinate(m));
    const int steps = (periodsMeasured + 1) * stepsPerPeriod;
    for (int step = 0; step < steps && clock.times.size() < 2 * periodsMeasured + 1 && advance(run, m, name); ++step) {
        clock.sample(m.time, coordinate(m));
    }
    const double theory = implicitEulerFrequency(frequency, h);
    const double measured = clock.frequency();
    return makeRow(name + format(", %d pts, vs %s through implicit Euler", m.pointCount, against), "Hz, rel", theory,
                   measured, std::fabs(measured - theory) / theory, 5e-3);
}

} // namespace

std::vector<ValidationRow> checkBendingModes(ValidationRun& run)
{
    // Each mode from its own shape, at a thousandth of the rod's length at the tip, sideways to
    // the ghosts (so that the edges turn about the ghosts' offsets); its coordinate is the
    // displacement projected on the shape with the points' masses, which the other modes hardly
    // share. 100 steps a period: the theory is the beam's frequency as implicit Euler carries it.
    std::vector<ValidationRow> rows;
    const double length = cantileverLength(modePoints);
    for (const double radius : modeRadii) {
        for (const int mode : {1, 2}) {
            const double beam = cantileverModeFrequency(mode, modeYoungModulus * sectionSecondMoment(radius),
                                                        modeDensity * sectionArea(radius), length);
            const double h = 1.0 / (beam * stepsPerPeriod);
            RodModel m;
            buildModeBeam(m, run, radius, h);
            const int n = m.pointCount;
            const Vector3 clamp = clampPoint(m);
            const Vector3 along = rodDirection(m);
            const Vector3 side =
                normalized(cross(along, m.positions[ghostSlot(n, 2)] - 0.5 * (m.positions[1] + m.positions[2])));
            std::vector<double> shape(static_cast<std::size_t>(n), 0.0);
            for (int i = 2; i < n; ++i) {
                shape[i] = cantileverModeShape(mode, dot(m.positions[i] - clamp, along), length);
            }
            const double amplitude = 1e-3 * length;
            for (int i = 2; i < n; ++i) {
                m.positions[i] = m.positions[i] + (amplitude * shape[i]) * side;
            }
            for (int e = 2; e < n; ++e) {
                m.positions[ghostSlot(n, e)] =
                    m.positions[ghostSlot(n, e)] + (0.5 * amplitude * (shape[e - 1] + shape[e])) * side;
            }
            const auto coordinate = [&](const RodModel& r) {
                double q = 0.0;
                for (int i = 2; i < n; ++i) {
                    q += (i == n - 1 ? 0.5 : 1.0) * shape[i] * dot(r.positions[i] - clamp, side);
                }
                return q;
            };
            const std::string name = format("bending mode %d, r = %.2f m", mode, radius);
            rows.push_back(measureMode(run, m, name, coordinate, beam, h, "Euler-Bernoulli"));
        }
    }
    return rows;
}

std::vector<ValidationRow> checkTorsionMode(ValidationRun& run)
{
    // The quarter-wave twist sin(pi s / 2L) of a hundredth of a radian at the tip, each free edge's
    // ghost turned about the edge by it; the coordinate is the edges' turns projected on it.
    std::vector<ValidationRow> rows;
    const double length = cantileverLength(modePoints);
    const double wave = torsionFrequency(theoryShearModulus(modeYoungModulus), modeDensity, length);
    const double h = 1.0 / (wave * stepsPerPeriod);
    for (const double radius : modeRadii) {
        RodModel m;
        buildModeBeam(m, run, radius, h);
        const int n = m.pointCount;
        const int edges = m.edgeCount;
        const Vector3 clamp = clampPoint(m);
        const Vector3 along = rodDirection(m);
        std::vector<double> shape(static_cast<std::size_t>(n), 0.0);
        std::vector<Vector3> restOffset(static_cast<std::size_t>(n));
        for (int e = 2; e <= edges; ++e) {
            const Vector3 middle = 0.5 * (m.positions[e - 1] + m.positions[e]);
            shape[e] = std::sin(0.5 * pi * dot(middle - clamp, along) / length);
            restOffset[e] = m.positions[ghostSlot(n, e)] - middle;
            turnEdgeAboutItsAxis(m, e, 1e-2 * shape[e]);
        }
        const auto coordinate = [&](const RodModel& r) {
            double q = 0.0;
            for (int e = 2; e <= edges; ++e) {
                const Vector3 axis = normalized(r.positions[e] - r.positions[e - 1]);
                const Vector3 offset = r.positions[ghostSlot(n, e)] - 0.5 * (r.positions[e - 1] + r.positions[e]);
                q += shape[e] * std::atan2(dot(cross(restOffset[e], offset), axis), dot(restOffset[e], offset));
            }
            return q;
        };
        const std::string name = format("torsional mode, r = %.2f m", radius);
        rows.push_back(measureMode(run, m, name, coordinate, wave, h, "sqrt(G/rho)/4L"));
    }
    return rows;
}

namespace {

// A straight weightless rod with both end edges clamped (its first edge by the scene, its last
// here), at rest shape 0, damped to settle, the ground out of reach.
void buildStraightClampedRod(RodModel& m, ValidationRun& run, double youngModulus, double radius, int points)
{
    setMaterial(m, run, youngModulus, radius, 1000.0);
    m.bend_u = m.bend_v = m.twist = 0.0;
    m.damping = 0.9;
    m.initialTimeStep = 0.01;
    buildScene(m, 5, points);
    m.gravity = Vector3();
    m.ground_height = -1e9;
    const int n = m.pointCount;
    for (const int s : {n - 2, n - 1, ghostSlot(n, n - 1)}) {
        fixSlot(m, s);
    }
}

} // namespace

std::vector<ValidationRow> checkEndTurning(ValidationRun& run)
{
    // A straight rod without gravity, both end edges clamped, the last turned half a turn about
    // itself at a steady rate: the twist spreads evenly over the n - 2 hinges between them.
    const int points = 33;
    const double turn = pi;
    RodModel m;
    buildStraightClampedRod(m, run, 1e9, 0.05, points);
    const int n = m.pointCount;
    const int turnSteps = 200;
    for (int s = 0; s < turnSteps; ++s) {
        turnEdgeAboutItsAxis(m, n - 1, turn / turnSteps);
        if (!advance(run, m, "end turning")) {
            break;
        }
    }
    settle(m, 1e-13, 20000, run, "end turning");

    const double theory = turn / ((n - 2) * spacing);
    double worst = 0.0, worstRate = theory;
    for (int a = 1; a + 1 < n; ++a) {
        const Vector3 p[DarbouxPointCount] = {m.positions[a - 1], m.positions[a], m.positions[a + 1],
                                              m.positions[ghostSlot(n, a)], m.positions[ghostSlot(n, a + 1)]};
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

std::vector<ValidationRow> checkClampTorque(ValidationRun& run)
{
    // As the end turning, a quarter turn: the torque that holds the turned clamp is the force the
    // solver's rows put on the clamped edge's ghost (J^T lambda / h^2, the multipliers of a whole
    // step, the rows in the order DirectSolver.h gives) about the edge. Only the bend-and-twist rows
    // of the joint next to it touch that ghost and can move; the clamped edge's points lie on its
    // axis. The twist per joint, a twentieth of a radian, leaves the Darboux vector's own
    // nonlinearity in the torque, theta^2 / 3 = 9e-4.
    const int points = 33;
    const double turn = 0.5 * pi;
    const double youngModulus = 1e9;
    const double radius = 0.05;
    RodModel m;
    buildStraightClampedRod(m, run, youngModulus, radius, points);
    const int n = m.pointCount;
    const int edges = m.edgeCount;
    const int turnSteps = 100;
    for (int s = 0; s < turnSteps; ++s) {
        turnEdgeAboutItsAxis(m, edges, turn / turnSteps);
        if (!advance(run, m, "clamp torque")) {
            break;
        }
    }
    settle(m, 1e-13, 20000, run, "clamp torque");

    const int joint = edges - 1; // the joint of the last free edge and the turned one
    const Vector3* x = m.positions.data();
    const Vector3 p[DarbouxPointCount] = {x[joint - 1], x[joint], x[joint + 1], x[ghostSlot(n, joint)],
                                          x[ghostSlot(n, joint + 1)]};
    const DarbouxEvaluation rows = evaluateDarboux(p, Vector3());
    const int firstRow = 6 * (joint - 1) + 3; // stretch, bisector, ghost distance of each edge, then 3
    const double h2 = m.timeStep * m.timeStep;
    Vector3 force;
    for (int k = 0; k < 3; ++k) {
        force = force + (m.directState().lambda[static_cast<std::size_t>(firstRow + k)] / h2) * rows.gradient[4][k];
    }
    const Vector3 axis = normalized(x[edges] - x[edges - 1]);
    const Vector3 offset = x[ghostSlot(n, edges)] - 0.5 * (x[edges - 1] + x[edges]);
    const double measured = -dot(cross(offset, force), axis);
    const double theory =
        theoryShearModulus(youngModulus) * sectionPolarMoment(radius) * turn / ((points - 2) * spacing);
    return {makeRow("torque holding a clamp turned a quarter turn, vs G J Phi / L", "N m, rel", theory, measured,
                    std::fabs(measured - theory) / theory, 1e-2)};
}

namespace {

// The ring of the Michell rows: 48 points on a circle of 1 m, a steel-like rod of 2 cm radius.
struct Ring {
    int points = 48;
    double radius = 1.0;        // of the circle, m
    double rodRadius = 0.02;    // m
    double youngModulus = 1e9;  // Pa
    double density = 1000.0;    // kg/m^3
    double timeStep = 0.005;    // s: a fifth of a radian of the out-of-plane mode's turn a step
    double duration = 2.0;      // s of each trial
    double perturbation = 1e-4; // the out-of-plane mode's starting amplitude, m
};

// The height of the ring's second out-of-plane mode, cos 2 phi and sin 2 phi about the ring's
// centre: the lowest mode that bends it (the first two tilt and lift it whole).
double secondModeHeight(const RodModel& m, const Vector3& centre)
{
    double c = 0.0;
    double s = 0.0;
    double mean = 0.0;
    for (int i = 0; i < m.pointCount; ++i) {
        mean += m.positions[i].y;
    }
    mean /= m.pointCount;
    for (int i = 0; i < m.pointCount; ++i) {
        const Vector3 d = m.positions[i] - centre;
        const double phi = std::atan2(d.z, d.x);
        c += (m.positions[i].y - mean) * std::cos(2.0 * phi);
        s += (m.positions[i].y - mean) * std::sin(2.0 * phi);
    }
    return 2.0 / m.pointCount * std::sqrt(c * c + s * s);
}

// Whether the flat ring under total twist theta, nudged out of its plane in its second mode,
// buckles: the mode grows to ten times its start within the trial, where a stable ring's mode
// rings down. A flat ring's twist comes in whole turns (its frames meet themselves again), so the
// trial twist is carried as the nearest whole turns, k, with G J scaled by theta / (2 pi k): the
// twisting moment G J theta / L that holds the ring is the trial's, and the stability of the flat
// ring is a matter of that moment against E I alone. Nothing else of the ring changes with theta.
// NaN once the run is past its deadline.
double ringBuckles(ValidationRun& run, const Ring& ring, double theta, double poisson, const std::string& name)
{
    const int turns = std::max(1, static_cast<int>(std::lround(theta / (2.0 * pi))));
    RodModel m;
    m.solver = RodSolver::Direct;
    m.material.youngModulus = run.modulusFactor * ring.youngModulus;
    m.material.shearModulus = run.modulusFactor * run.ringShearFactor *
                              shearModulusFromPoisson(ring.youngModulus, poisson) * theta / (2.0 * pi * turns);
    m.material.radius = ring.rodRadius;
    m.material.density = ring.density;
    m.initialTimeStep = ring.timeStep;
    m.newtonIterations = 4;
    m.damping = 1.0;
    buildRing(m, static_cast<unsigned int>(ring.points), ring.radius, turns);
    m.gravity = Vector3();
    m.ground_height = -1e9;
    m.contactEnabled = false;
    Vector3 centre;
    for (int i = 0; i < m.pointCount; ++i) {
        centre = centre + m.positions[i] / m.pointCount;
    }
    const RodSlots slots = slotsOf(m);
    for (int i = 0; i < m.pointCount; ++i) {
        const Vector3 d = m.positions[i] - centre;
        m.positions[i].y += ring.perturbation * std::cos(2.0 * std::atan2(d.z, d.x));
    }
    for (int e = 1; e <= m.edgeCount; ++e) {
        const double lift = 0.5 * (m.positions[slots.edgeStart(e)].y + m.positions[slots.edgeEnd(e)].y) - centre.y;
        m.positions[slots.ghost(e)].y += lift;
    }
    m.predictedPositions = m.positions;
    m.previousPositions = m.positions;
    const double start = secondModeHeight(m, centre);
    const long long steps = std::lround(ring.duration / ring.timeStep);
    for (long long k = 0; k < steps; ++k) {
        if (!advance(run, m, name)) {
            return std::numeric_limits<double>::quiet_NaN();
        }
        if (secondModeHeight(m, centre) > 10.0 * start) {
            return 1.0;
        }
    }
    return 0.0;
}

} // namespace

std::vector<ValidationRow> checkMichell(ValidationRun& run)
{
    const Ring ring;
    std::vector<ValidationRow> rows;
    for (const double poisson : {0.0, 0.25, 0.5}) {
        // Theory from the section alone: E I / (G J) = (1 + nu) for J = 2 I, G = E / (2 (1 + nu)).
        const double secondMoment = sectionSecondMoment(ring.rodRadius);
        const double theory = michellThreshold(ring.youngModulus * secondMoment,
                                               ring.youngModulus / (2.0 * (1.0 + poisson)) * 2.0 * secondMoment);
        const std::string name = format("Michell: twisted ring buckles, nu = %.2f, %d pts", poisson, ring.points);
        double low = 0.5 * theory;
        double high = 2.0 * theory;
        double measured = 0.0;
        for (int k = 0; k < 8; ++k) {
            const double middle = 0.5 * (low + high);
            const double buckled = ringBuckles(run, ring, middle, poisson, name);
            if (std::isnan(buckled)) {
                measured = buckled;
                break;
            }
            (buckled > 0.0 ? high : low) = middle;
            measured = 0.5 * (low + high);
        }
        rows.push_back(makeRow(name + ", vs 2 pi sqrt(3) (1 + nu)", "rad, rel", theory, measured,
                               std::fabs(measured - theory) / theory, 0.02));
    }
    return rows;
}

std::vector<ValidationRow> checkRestHelix(ValidationRun& run)
{
    // A free rod without gravity, its rest vector raised from zero over ten seconds: a straight
    // rod released at once into its full rest bend curls so fast that its first steps stretch it
    // by several percent.
    const int points = 33;
    const Vector3 target(-0.4, -0.4, -0.05);
    RodModel m;
    setMaterial(m, run, 1e9, 0.05, 1000.0);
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
        if (!advance(run, m, "rest helix")) {
            break;
        }
    }
    settle(m, 1e-13, 40000, run, "rest helix");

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

ValidationRow convergenceOrderRow(const std::vector<int>& pointCounts, const std::vector<double>& errors,
                                  double expectedOrder, double allowedShortfall)
{
    // The order of each halving of the spacing from the errors' ratio; the row holds the lowest.
    double lowest = std::numeric_limits<double>::infinity();
    for (std::size_t k = 1; k < errors.size() && k < pointCounts.size(); ++k) {
        const double halvings = std::log2(static_cast<double>(pointCounts[k] - 1) / (pointCounts[k - 1] - 1));
        const double order = std::log2(errors[k - 1] / errors[k]) / halvings;
        // NaN, once met, stays: a run that blew up must not look converged.
        lowest = std::isnan(lowest) || std::isnan(order) ? std::numeric_limits<double>::quiet_NaN()
                                                         : std::fmin(lowest, order);
    }
    if (errors.size() < 2 || pointCounts.size() < 2) {
        lowest = std::numeric_limits<double>::quiet_NaN();
    }
    return makeRow(
        format("cantilever convergence, %d to %d pts: lowest order", pointCounts.front(), pointCounts.back()), "order",
        expectedOrder, lowest, expectedOrder - lowest, allowedShortfall);
}

std::vector<ValidationRow> checkConvergence(ValidationRun& run)
{
    // One rod, one material, ever finer: the whole rod 19.2 m long at every count, so the beam from
    // the middle of the clamped edge is half a spacing shorter, and its theory is taken at that
    // length. A small load, q L^3 / (E I) = 0.1 over the rod, keeps the settle short; the elastica
    // rather than the linear beam, whose own error at this load (about 1e-4 of the drop) would
    // hide the finer counts' discretisation error.
    constexpr double rodLength = 19.2; // m: 0.15 m apart at 129 points, the closest lengths allow
    constexpr double load = 0.1;
    constexpr double radius = 0.05;
    constexpr double density = 1000.0;
    const double q = density * sectionArea(radius) * standardGravity;
    const double youngModulus = q * std::pow(rodLength, 3) / (load * sectionSecondMoment(radius));
    const double bending = youngModulus * sectionSecondMoment(radius);
    const std::vector<int> counts = {17, 33, 65, 129};
    std::vector<double> errors;
    std::vector<ValidationRow> rows;
    for (const int points : counts) {
        const double h = rodLength / (points - 1);
        const double beam = (points - 1.5) * h;
        const double period = 1.0 / cantileverFrequency(bending, density * sectionArea(radius), beam);
        const double timeStep = std::fmin(period / 20.0, std::sqrt(1e-3 * h / standardGravity));
        RodModel m;
        setMaterial(m, run, youngModulus, radius, density);
        m.bend_u = m.bend_v = m.twist = 0.0;
        m.damping = std::exp(-2.0 * (2.0 * pi / period) * timeStep);
        m.initialTimeStep = timeStep;
        m.rodLength = rodLength;
        buildScene(m, 5, static_cast<unsigned int>(points));
        m.gravity = Vector3(0.0, -standardGravity, 0.0);
        m.ground_height = -1e9;
        const std::string name = format("convergence, %d pts", points);
        settle(m, 1e-13 * rodLength, 20000, run, name);
        const BeamPoint theory = solveHeavyElastica(beam, q, bending, 2000).points.back();
        const Vector3 tip = m.positions[m.pointCount - 1] - 0.5 * (m.positions[0] + m.positions[1]);
        const double miss = std::hypot(tip.x - theory.along, -tip.y - theory.drop);
        errors.push_back(miss / theory.drop);
        rows.push_back(makeRow(format("cantilever %.1f m, %d pts: tip distance from theory", rodLength, points),
                               "m, /drop", 0.0, miss, miss / theory.drop, 1e-2));
    }
    // Second order: each bending element's curvature is the centred difference of its two edges'
    // frames, and the lumped weights are the midpoint rule's.
    rows.push_back(convergenceOrderRow(counts, errors, 2.0, 0.3));
    return rows;
}

ValidationRow stretchRow(const RunRecord& stretch)
{
    return makeRow("largest stretch, every step (" + stretch.where + ")", "rel", 0.0, stretch.worstStretch,
                   stretch.worstStretch, 1e-4);
}

std::vector<ValidationRow> runValidation(FILE* log, double timeLimit)
{
    ScopedConsoleSink quiet(discardConsoleText, nullptr);
    const auto start = std::chrono::steady_clock::now();
    ValidationRun run;
    run.deadline = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                               std::chrono::duration<double>(timeLimit));
    std::vector<ValidationRow> rows;
    using Check = std::vector<ValidationRow> (*)(ValidationRun&);
    const std::pair<const char*, Check> checks[] = {{"small deflection", checkSmallDeflection},
                                                    {"tip load", checkTipLoad},
                                                    {"heavy elastica", checkHeavyElastica},
                                                    {"natural frequency", checkFrequency},
                                                    {"bending modes", checkBendingModes},
                                                    {"torsional mode", checkTorsionMode},
                                                    {"end turning", checkEndTurning},
                                                    {"clamp torque", checkClampTorque},
                                                    {"rest helix", checkRestHelix},
                                                    {"Michell", checkMichell},
                                                    {"convergence", checkConvergence}};
    for (const auto& [name, check] : checks) {
        const auto begun = std::chrono::steady_clock::now();
        const long long stepsBefore = run.stretch.steps;
        const std::vector<ValidationRow> found = check(run);
        rows.insert(rows.end(), found.begin(), found.end());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
        if (log != nullptr) {
            std::fprintf(log, "%-18s %7lld steps %7.2f s\n", name, run.stretch.steps - stepsBefore, seconds);
        }
    }
    rows.push_back(stretchRow(run.stretch));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rows.push_back(makeRow("time taken by every check", "s", 0.0, seconds, seconds, timeLimit));
    return rows;
}
