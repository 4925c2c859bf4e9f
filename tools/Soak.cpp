#include "tools/Soak.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "rod/Console.h"
#include "rod/Material.h"
#include "rod/Scenes.h"
#include "rod/SettingRanges.h"

#include "tools/BatchOptions.h"
#include "tools/BatchRun.h"

namespace {

// A setting's range as the settings table has it: the soak sweeps what every front end takes.
RealRange tableRange(const char* key)
{
    const SettingEntry& e = *findSetting(key);
    return {e.low, e.high};
}

bool finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

} // namespace

SoakState soakState(const RodModel& model, const std::vector<Vector3>& start)
{
    SoakState state;
    // Where the rod can get without stretching: the box it filled at the start, grown by its length.
    // A long rod swings and curls that far by itself (a 421-point rod is 126 m long), so the
    // distance is taken from there rather than from each slot's start.
    double rodLength = 0.0;
    for (const StretchConstraint& c : model.stretchConstraints) {
        rodLength += c.restLength;
    }
    Vector3 low(INFINITY, INFINITY, INFINITY);
    Vector3 high(-INFINITY, -INFINITY, -INFINITY);
    for (const Vector3& p : start) {
        low = Vector3(std::fmin(low.x, p.x), std::fmin(low.y, p.y), std::fmin(low.z, p.z));
        high = Vector3(std::fmax(high.x, p.x), std::fmax(high.y, p.y), std::fmax(high.z, p.z));
    }
    low = low - Vector3(rodLength, rodLength, rodLength);
    high = high + Vector3(rodLength, rodLength, rodLength);
    const auto outside = [](double v, double a, double b) { return v < a ? a - v : v > b ? v - b : 0.0; };
    const int slots = slotsOf(model).count();
    for (int s = 0; s < slots && model.pointCount > 0; ++s) {
        const Vector3& p = model.positions[s];
        state.finite = state.finite && finite(p) && finite(model.velocities[s]);
        if (!start.empty()) {
            const double travel = std::fmax(outside(p.x, low.x, high.x),
                                            std::fmax(outside(p.y, low.y, high.y), outside(p.z, low.z, high.z)));
            state.travel = std::isnan(state.travel) || !std::isfinite(travel) ? NAN : std::fmax(state.travel, travel);
        }
    }
    for (const StretchConstraint& c : model.stretchConstraints) {
        const double ratio = length(model.positions[c.pointA] - model.positions[c.pointB]) / c.restLength;
        // A NaN ratio is kept: it must not read as a short edge.
        if (std::isnan(ratio) || std::isnan(state.edgeRatio)) {
            state.edgeRatio = NAN;
        } else if (ratio > state.edgeRatio) {
            state.edgeRatio = ratio;
        }
    }
    return state;
}

namespace {

// The worst edge ratio (and its step) and the farthest travel so far, a NaN kept once met.
template <class Result> void keepWorst(Result& result, const SoakState& state, long long step)
{
    if (!(state.edgeRatio <= result.worstEdgeRatio)) {
        result.worstEdgeRatio = state.edgeRatio;
        result.worstEdgeStep = step;
    }
    if (!(state.travel <= result.farthestTravel)) {
        result.farthestTravel = state.travel;
    }
}

} // namespace

double sweptGround(const SoakConfiguration& c, long long step)
{
    if (c.groundSweep == 0.0) {
        return c.ground;
    }
    // Up from the start to the top, down to the bottom, up again: a triangle of period 4 x bound.
    const double bound = soakSweepBound;
    const double travelled = std::fmod((c.ground + bound) + c.groundSweep * static_cast<double>(step), 4.0 * bound);
    return travelled <= 2.0 * bound ? travelled - bound : 3.0 * bound - travelled;
}

namespace {

// Counts the lines the model prints.
void countLines(void* context, const char* text)
{
    int& lines = *static_cast<int*>(context);
    for (const char* c = text; *c != '\0'; ++c) {
        lines += *c == '\n' ? 1 : 0;
    }
}

// Says in text what the state breaks of the bounds every soak holds (finite, its edges within
// maxEdgeRatio of rest, no slot beyond soakMaxTravel); false, text untouched, when it holds them.
bool describeStateFailure(const SoakState& state, double maxEdgeRatio, char (&text)[96])
{
    if (!state.finite) {
        std::snprintf(text, sizeof text, "a position or velocity is not finite");
    } else if (!(state.edgeRatio <= maxEdgeRatio)) {
        std::snprintf(text, sizeof text, "an edge is %.4g times its rest length", state.edgeRatio);
    } else if (!(state.travel <= soakMaxTravel)) {
        std::snprintf(text, sizeof text, "a slot is %.4g m beyond the rod's reach", state.travel);
    } else {
        return false;
    }
    return true;
}

} // namespace

SoakResult runSoak(const SoakConfiguration& c, long long steps)
{
    int lines = 0;
    const ScopedConsoleSink counting(countLines, &lines);
    BatchOptions options;
    options.scene = c.scene;
    options.points = c.points;
    options.bend_u = c.bend_u;
    options.bend_v = c.bend_v;
    options.twist = c.twist;
    options.ground = c.ground;
    options.restGiven = true; // scenes 6 and 7 take them too
    options.bendTwistForm = c.bendTwistForm;
    options.solver = c.solver;
    static_cast<SolverSettings&>(options) = c;
    const double maxEdgeRatio = c.solver == RodSolver::Direct ? directSoakMaxEdgeRatio : soakMaxEdgeRatio;
    RodModel model;
    setUpBatchScene(model, options);
    const unsigned long long degenerateAtStart = model.degenerateFramesMet;
    const std::vector<Vector3> start = model.positions;

    SoakResult result;
    for (long long step = 1; step <= steps; ++step) {
        // The ground moves as the arrow keys move it: through the core's rule.
        model.ground_height = boundedGroundHeight(model, sweptGround(c, step));
        lines = 0;
        model.SimulationStep();
        result.steps = step;
        result.mostConsoleLines = std::max(result.mostConsoleLines, lines);
        const SoakState state = soakState(model, start);
        keepWorst(result, state, step);
        char text[96] = "";
        if (!describeStateFailure(state, maxEdgeRatio, text) && lines > soakMaxConsoleLinesPerStep) {
            std::snprintf(text, sizeof text, "%d console lines in one step", lines);
        }
        result.failure = text;
        if (!result.failure.empty()) {
            result.failedStep = step;
            break;
        }
    }
    result.degenerateFrames = model.degenerateFramesMet - degenerateAtStart;
    return result;
}

std::vector<SoakConfiguration> soakConfigurations(const std::vector<int>& points, const std::vector<double>& grounds,
                                                  double groundSweep)
{
    const double b = tableRange("rest.bend_u").high;
    const double rests[9][3] = {{0, 0, 0},   {-b, -b, -b}, {-b, -b, b}, {-b, b, -b}, {-b, b, b},
                                {b, -b, -b}, {b, -b, b},   {b, b, -b},  {b, b, b}};
    std::vector<SoakConfiguration> out;
    for (const int n : points) {
        for (int scene = 0; scene <= batchMaxScene; ++scene) {
            for (const double* r : rests) {
                for (const double g : grounds) {
                    SoakConfiguration c;
                    c.scene = scene;
                    c.points = n;
                    c.bend_u = r[0];
                    c.bend_v = r[1];
                    c.twist = r[2];
                    c.ground = g;
                    c.groundSweep = groundSweep;
                    out.push_back(c);
                }
            }
        }
    }
    return out;
}

std::vector<SoakConfiguration> settingCornerConfigurations(const std::vector<int>& points)
{
    std::vector<SoakConfiguration> out;
    for (const int n : points) {
        for (int scene = 0; scene <= batchMaxScene; ++scene) {
            for (int corner = 0; corner < 64; ++corner) {
                // A range of one value has one corner: skip the duplicates.
                const auto pick = [corner](int bit, RealRange range) {
                    return (corner >> bit & 1) != 0 ? range.high : range.low;
                };
                const RealRange ranges[] = {tableRange("solver.damping"), tableRange("solver.stretch_stiffness"),
                                            tableRange("solver.ghost_distance_stiffness"),
                                            tableRange("solver.bisector_stiffness")};
                const RealRange passes = tableRange("solver.iterations");
                bool duplicate = (corner & 1) != 0 && passes.low == passes.high;
                for (int bit = 1; bit <= 4; ++bit) {
                    duplicate = duplicate || ((corner >> bit & 1) != 0 && ranges[bit - 1].low == ranges[bit - 1].high);
                }
                if (duplicate) {
                    continue;
                }
                SoakConfiguration c;
                c.scene = scene;
                c.points = n;
                // The scene's own rest values: the plectoneme and the knot are straight at rest.
                const bool straight = sceneSetsStraightRest(scene);
                c.bend_u = straight ? 0.0 : RodModel().bend_u;
                c.bend_v = straight ? 0.0 : RodModel().bend_v;
                c.twist = straight ? 0.0 : RodModel().twist;
                c.iterations = static_cast<int>((corner & 1) != 0 ? passes.high : passes.low);
                c.damping = pick(1, dampingRange);
                c.stretchStiffness = pick(2, stretchStiffnessRange);
                c.ghostDistanceStiffness = pick(3, ghostDistanceStiffnessRange);
                c.bisectorStiffness = pick(4, bisectorStiffnessRange);
                const bool sceneGravityOn = sceneInfo(scene)->defaults.gravity;
                const bool on = (corner >> 5 & 1) != 0 ? !sceneGravityOn : sceneGravityOn;
                c.gravity = on ? GravitySetting::On : GravitySetting::Off;
                out.push_back(c);
            }
        }
    }
    return out;
}

std::vector<SoakConfiguration> settingPairConfigurations(const std::vector<int>& points)
{
    // Row r, column k of a covering array of strength 2: the columns are the ten 5-bit words with
    // three bits set, read down rows 1 to 5 under a row 0 of zeros. Any two such columns differ, so
    // each has a 1 where the other has a 0; both have three of five bits set, so they share a 1;
    // and row 0 gives both 0. Row 6, every setting high, is added.
    constexpr int rows = 7;
    int words[10] = {};
    int columns = 0;
    for (int w = 0; w < 32 && columns < 10; ++w) {
        if (__builtin_popcount(static_cast<unsigned>(w)) == 3) {
            words[columns++] = w;
        }
    }
    const auto high = [&words](int row, int column) {
        return row == rows - 1 || (row > 0 && (words[column] >> (row - 1) & 1) != 0);
    };
    const double b = tableRange("rest.bend_u").high;
    std::vector<SoakConfiguration> out;
    for (const int n : points) {
        for (int scene = 0; scene <= batchMaxScene; ++scene) {
            for (const RodSolver solver : {RodSolver::Iterative, RodSolver::Direct}) {
                for (int row = 0; row < rows; ++row) {
                    const bool direct = solver == RodSolver::Direct;
                    // The direct solver shares five of the settings: the columns are its own.
                    int column = 0;
                    const auto next = [&]() { return high(row, column++); };
                    SoakConfiguration c;
                    c.scene = scene;
                    c.points = n;
                    c.solver = solver;
                    c.bend_u = next() ? b : -b;
                    c.bend_v = next() ? b : -b;
                    c.twist = next() ? b : -b;
                    if (!direct) {
                        c.iterations = next() ? iterationCountRange.high : iterationCountRange.low;
                        c.damping = next() ? dampingRange.high : dampingRange.low;
                        c.ghostDistanceStiffness =
                            next() ? ghostDistanceStiffnessRange.high : ghostDistanceStiffnessRange.low;
                        // The world form only while a user may choose it.
                        const bool world = next();
                        c.bendTwistForm =
                            world && worldBendTwistFormSelectable ? BendTwistForm::World : BendTwistForm::Constraint;
                    }
                    c.gravity = next() ? GravitySetting::On : GravitySetting::Off;
                    c.ground = next() ? groundHeightRange.high : groundHeightRange.low;
                    out.push_back(c);
                }
            }
        }
    }
    return out;
}

std::string soakLine(const SoakConfiguration& c, const SoakResult& r)
{
    char ground[48];
    if (c.groundSweep == 0.0) {
        std::snprintf(ground, sizeof ground, "%g", c.ground);
    } else {
        std::snprintf(ground, sizeof ground, "sweep(%g,%g)", c.ground, c.groundSweep);
    }
    const char* gravity = c.gravity == GravitySetting::Scene ? "scene" : c.gravity == GravitySetting::On ? "on" : "off";
    char text[640];
    std::snprintf(
        text, sizeof text,
        "scene=%d points=%d solver=%s rest=(%g,%g,%g) ground=%s iterations=%d damping=%g "
        "stiffness=(%g,%g,%g) form=%s gravity=%s steps=%lld worst_edge_ratio=%.6f at_step=%lld farthest_travel=%.4f "
        "most_console_lines=%d degenerate_frames=%llu result=%s",
        c.scene, c.points, c.solver == RodSolver::Direct ? "direct" : "iterative", c.bend_u, c.bend_v, c.twist, ground,
        c.iterations, c.damping, c.stretchStiffness, c.ghostDistanceStiffness, c.bisectorStiffness,
        c.bendTwistForm == BendTwistForm::World ? "world" : "constraint", gravity, r.steps, r.worstEdgeRatio,
        r.worstEdgeStep, r.farthestTravel, r.mostConsoleLines, r.degenerateFrames, r.failure.empty() ? "ok" : "FAILED");
    std::string line = text;
    if (!r.failure.empty()) {
        line += " failed_step=" + std::to_string(r.failedStep) + " reason=\"" + r.failure + "\"";
    }
    return line;
}

namespace {

// The settings the direct soak takes to each end of its range in the settings table, by the names
// its runs go by; contact is switched on where the setting matters only with it.
struct SweptSetting {
    const char* name;
    const char* key;
    bool contact;
};
const SweptSetting sweptSettings[] = {
    {"young", "material.young_modulus", false},    {"shear", "material.shear_modulus", false},
    {"poisson", "material.poisson_ratio", false},  {"density", "material.density", false},
    {"radius", "material.radius", true},           {"time-step", "solver.time_step", false},
    {"newton", "solver.newton_iterations", false}, {"friction", "contact.friction", true},
};

// Real materials, given as on the command line.
struct Material {
    const char* name;
    double youngModulus, poissonRatio, density;
};
const Material materials[] = {
    {"steel", 2e11, 0.3, 7850.0}, // E = 200 GPa, nu = 0.3, 7850 kg/m^3
    {"rubber", 2e6, 0.5, 1100.0}, // E = 2 MPa, nearly incompressible, 1100 kg/m^3
};

void setFromTable(BatchOptions& o, const char* key, double value)
{
    const SettingEntry& e = *findSetting(key);
    Settings s = batchSettings(o);
    e.set(s, value);
    setBatchSetting(o, s, e);
}

// Applies the end or material of that name; false for none.
bool applyDirectEnd(const std::string& end, BatchOptions& o)
{
    for (const SweptSetting& swept : sweptSettings) {
        const SettingEntry& e = *findSetting(swept.key);
        for (const bool high : {false, true}) {
            if (end == std::string(swept.name) + (high ? "-high" : "-low")) {
                setFromTable(o, swept.key, high ? e.high : e.low);
                if (swept.contact) {
                    o.contact = 1;
                }
                return true;
            }
        }
    }
    for (const Material& m : materials) {
        if (end == m.name) {
            setFromTable(o, "material.young_modulus", m.youngModulus);
            setFromTable(o, "material.poisson_ratio", m.poissonRatio);
            setFromTable(o, "material.density", m.density);
            return true;
        }
    }
    return false;
}

} // namespace

std::vector<std::string> directSettingEnds()
{
    std::vector<std::string> names;
    for (const SweptSetting& swept : sweptSettings) {
        names.push_back(std::string(swept.name) + "-low");
        names.push_back(std::string(swept.name) + "-high");
    }
    for (const Material& m : materials) {
        names.emplace_back(m.name);
    }
    return names;
}

bool directSoakOptions(const std::string& end, int scene, int points, BatchOptions& options)
{
    BatchOptions o;
    o.scene = scene;
    o.points = points;
    o.solver = RodSolver::Direct;
    if (!applyDirectEnd(end, o)) {
        return false;
    }
    // The largest radius is the scene's, as the batch tool takes no more (half the point
    // spacing: 0.075 m in the knot).
    o.radius = std::fmin(o.radius, contactRadiusCeiling(scenePointSpacing(scene)));
    // A material given wins over the knot's cord, as on the command line.
    o.youngGiven = o.youngModulus != BatchOptions().youngModulus;
    o.shearGiven = o.shearModulus != BatchOptions().shearModulus;
    o.moduliGiven = o.youngGiven || o.shearGiven || o.poissonGiven;
    options = o;
    return true;
}

DirectSoakResult runDirectSoak(const BatchOptions& options, long long steps)
{
    int lines = 0;
    const ScopedConsoleSink counting(countLines, &lines);
    RodModel model;
    setUpBatchScene(model, options);
    const std::vector<Vector3> start = model.positions;
    const unsigned long long solvesAtStart = model.directState().totalSolves;
    DirectSoakResult result;
    for (long long step = 1; step <= steps; ++step) {
        lines = 0;
        model.SimulationStep();
        result.steps = step;
        result.mostConsoleLines = std::max(result.mostConsoleLines, lines);
        const SoakState state = soakState(model, start);
        keepWorst(result, state, step);
        result.solvesPerStep = double(model.directState().totalSolves - solvesAtStart) / double(step);
        char text[96] = "";
        const bool broken = describeStateFailure(state, directSoakMaxEdgeRatio, text);
        if (!broken && lines > directSoakMaxConsoleLinesPerStep) {
            std::snprintf(text, sizeof text, "%d console lines in one step", lines);
        } else if (!broken && step == steps && result.solvesPerStep > directSoakMaxSolvesPerStep) {
            std::snprintf(text, sizeof text, "%.4g solves a step", result.solvesPerStep);
        }
        result.failure = text;
        if (!result.failure.empty()) {
            result.failedStep = step;
            break;
        }
    }
    return result;
}

std::string directSoakLine(const std::string& end, const BatchOptions& o, const DirectSoakResult& r)
{
    char shear[48];
    if (o.poissonGiven) {
        std::snprintf(shear, sizeof shear, "nu%g", o.poissonRatio);
    } else {
        std::snprintf(shear, sizeof shear, "%g", o.shearModulus);
    }
    char text[512];
    std::snprintf(text, sizeof text,
                  "end=%s scene=%d points=%d young=%g shear=%s density=%g radius=%g time_step=%g newton=%d "
                  "contact=%s friction=%g steps=%lld worst_edge_ratio=%.6f at_step=%lld farthest_travel=%.4f "
                  "solves_per_step=%.3f most_console_lines=%d result=%s",
                  end.c_str(), o.scene, o.points, o.youngModulus, shear, o.density, o.radius, o.timeStep,
                  o.newtonIterations,
                  o.contact < 0    ? "scene"
                  : o.contact == 1 ? "on"
                                   : "off",
                  o.contactFriction, r.steps, r.worstEdgeRatio, r.worstEdgeStep, r.farthestTravel, r.solvesPerStep,
                  r.mostConsoleLines, r.failure.empty() ? "ok" : "FAILED");
    std::string line = text;
    if (!r.failure.empty()) {
        line += " failed_step=" + std::to_string(r.failedStep) + " reason=\"" + r.failure + "\"";
    }
    return line;
}
