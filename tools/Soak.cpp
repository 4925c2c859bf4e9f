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
    const double b = batchRestLimit;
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
                const RealRange ranges[] = {dampingRange, stretchStiffnessRange, ghostDistanceStiffnessRange,
                                            bisectorStiffnessRange};
                bool duplicate = (corner & 1) != 0 && iterationCountRange.low == iterationCountRange.high;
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
                c.bend_u = scene < 6 ? RodModel().bend_u : 0.0;
                c.bend_v = scene < 6 ? RodModel().bend_v : 0.0;
                c.twist = scene < 6 ? RodModel().twist : 0.0;
                c.iterations = (corner & 1) != 0 ? iterationCountRange.high : iterationCountRange.low;
                c.damping = pick(1, dampingRange);
                c.stretchStiffness = pick(2, stretchStiffnessRange);
                c.ghostDistanceStiffness = pick(3, ghostDistanceStiffnessRange);
                c.bisectorStiffness = pick(4, bisectorStiffnessRange);
                const bool sceneGravityOn = scene != 4;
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
    const double b = batchRestLimit;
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

struct DirectEnd {
    const char* name;
    void (*apply)(BatchOptions&);
};

// Contact is switched on where its settings matter: the radius and the friction.
const DirectEnd directEnds[] = {
    {"young-low", [](BatchOptions& o) { o.youngModulus = materialRange::minYoungModulus; }},
    {"young-high", [](BatchOptions& o) { o.youngModulus = materialRange::maxModulus; }},
    {"shear-low", [](BatchOptions& o) { o.shearModulus = materialRange::minModulus; }},
    {"shear-high", [](BatchOptions& o) { o.shearModulus = materialRange::maxModulus; }},
    {"poisson-low",
     [](BatchOptions& o) {
         o.poissonGiven = true;
         o.poissonRatio = materialRange::minPoisson;
     }},
    {"poisson-high",
     [](BatchOptions& o) {
         o.poissonGiven = true;
         o.poissonRatio = materialRange::maxPoisson;
     }},
    {"density-low", [](BatchOptions& o) { o.density = materialRange::minDensity; }},
    {"density-high", [](BatchOptions& o) { o.density = materialRange::maxDensity; }},
    {"radius-low",
     [](BatchOptions& o) {
         o.radius = materialRange::minRadius;
         o.contact = 1;
     }},
    {"radius-high",
     [](BatchOptions& o) {
         o.radius = materialRange::maxRadius;
         o.contact = 1;
     }},
    {"time-step-low", [](BatchOptions& o) { o.timeStep = materialRange::minTimeStep; }},
    {"time-step-high", [](BatchOptions& o) { o.timeStep = materialRange::maxTimeStep; }},
    {"newton-low", [](BatchOptions& o) { o.newtonIterations = materialRange::minNewtonIterations; }},
    {"newton-high", [](BatchOptions& o) { o.newtonIterations = materialRange::maxNewtonIterations; }},
    {"friction-low",
     [](BatchOptions& o) {
         o.contactFriction = 0.0;
         o.contact = 1;
     }},
    {"friction-high",
     [](BatchOptions& o) {
         o.contactFriction = 10.0;
         o.contact = 1;
     }},
    {"steel", // E = 200 GPa, nu = 0.3, 7850 kg/m^3
     [](BatchOptions& o) {
         o.youngModulus = 2e11;
         o.poissonGiven = true;
         o.poissonRatio = 0.3;
         o.density = 7850.0;
     }},
    {"rubber", // E = 2 MPa, nearly incompressible, 1100 kg/m^3
     [](BatchOptions& o) {
         o.youngModulus = 2e6;
         o.poissonGiven = true;
         o.poissonRatio = 0.5;
         o.density = 1100.0;
     }},
};

} // namespace

std::vector<std::string> directSettingEnds()
{
    std::vector<std::string> names;
    for (const DirectEnd& e : directEnds) {
        names.emplace_back(e.name);
    }
    return names;
}

bool directSoakOptions(const std::string& end, int scene, int points, BatchOptions& options)
{
    for (const DirectEnd& e : directEnds) {
        if (end == e.name) {
            options = BatchOptions();
            options.scene = scene;
            options.points = points;
            options.solver = RodSolver::Direct;
            e.apply(options);
            // The largest radius is the scene's, as the batch tool takes no more (half the point
            // spacing: 0.075 m in the knot).
            options.radius = std::fmin(options.radius, contactRadiusCeiling(scenePointSpacing(scene)));
            // A material given wins over the knot's cord, as on the command line.
            options.youngGiven = options.youngModulus != BatchOptions().youngModulus;
            options.shearGiven = options.shearModulus != BatchOptions().shearModulus;
            options.moduliGiven = options.youngGiven || options.shearGiven || options.poissonGiven;
            return true;
        }
    }
    return false;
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
