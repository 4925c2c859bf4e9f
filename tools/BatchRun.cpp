/*
 * Carries one batch run of a rod simulation from its options to an exit code. runBatch has
 * sceneSettingsError try the options on a throwaway model, opens the output, sets up the real
 * model and writes state 0. Each step then turns the clamped end if asked, advances the model,
 * feeds the RunTracker and writes a state at the chosen spacing. Baselines taken before the first
 * step let finishTracking report what the steps alone added. The settings list is made once, after
 * the build, and heads the state output as well as the summary. The stop flag and write errors are
 * looked at between steps, so a run ends on a whole step.
 */
#include "tools/BatchRun.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <nlohmann/json.hpp>

#include "io/VtkSeries.h"
#include "math/Compare.h"
#include "math/Constants.h"
#include "rod/Console.h"
#include "rod/EndTurning.h"
#include "rod/Loads.h"
#include "rod/SceneTable.h"
#include "rod/Scenes.h"
#include "rod/SettingRanges.h"
#include "scene/SceneDescription.h"
#include "tools/BatchSceneFile.h"

namespace {

// Worse-of that keeps a NaN once met: a rod that blew up must not look sound.
void keepLarger(double& worst, double value) { worst = larger(worst, value); }
void keepSmaller(double& worst, double value) { worst = smaller(worst, value); }

// A summary figure that may be undefined (no inner point): null in JSON.
nlohmann::ordered_json figure(double value, bool defined = true)
{
    // JSON has no notation for NaN or infinity, so both become null even where the caller calls
    // the value defined. The lowest height of a rod without points, which is infinity, comes out
    // this way.
    if (!defined || !std::isfinite(value)) {
        return nullptr;
    }
    return value;
}

// Unlike figure, this prints a defined NaN or infinity as it is, so a rod that blew up shows in
// the table as nan. Only a value the caller declares undefined becomes n/a.
std::string tableValue(double value, bool defined = true)
{
    if (!defined) {
        return "n/a";
    }
    // Six significant digits with sign, point and exponent, such as -1.23457e-308, take 13
    // characters, so 32 leaves room.
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

// The settings as one JSON object, numbers as numbers, flags as booleans.
nlohmann::ordered_json settingsJson(const std::vector<RunSetting>& settings)
{
    // The ordered variant keeps the keys in the order of insertion, so the object lists the
    // settings as runSettings arranged them.
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    for (const RunSetting& setting : settings) {
        switch (setting.kind) {
        case RunSetting::Number:
            // The value arrives as text and is parsed so that it lands as a JSON number and not as
            // a string. The text must therefore be a valid JSON literal: parse throws on anything
            // else.
            j[setting.key] = nlohmann::ordered_json::parse(setting.value);
            break;
        case RunSetting::Flag:
            // Any text other than exactly "true" counts as false.
            j[setting.key] = setting.value == "true";
            break;
        case RunSetting::Word:
            j[setting.key] = setting.value;
            break;
        }
    }
    return j;
}

// Slots hold the rod points first, so the point count alone separates the two kinds.
const char* kindOf(const RodModel& model, int slot) { return slot < model.pointCount ? "point" : "ghost"; }

// Rod points, then the ghost points of edges 1 .. n - 1.
template <typename Visit> void visitWrittenSlots(const RodModel& model, Visit visit)
{
    const int n = model.pointCount;
    for (int s = 0; s < n; ++s) {
        visit(s);
    }
    // Slots from n up to ghostSlot(n, 1) are passed over. A reader of the output must therefore go
    // by the slot number written with each entry, not by its position in the frame.
    for (int s = ghostSlot(n, 1); s < slotsOf(model).count(); ++s) {
        visit(s);
    }
}

// Redraws a single terminal line in place. The owner sets enabled, err and start before the first
// update, and calls finish before printing anything else to the same stream, or the message would
// land on the bar's line.
struct ProgressBar {
    bool enabled = false;
    FILE* err = nullptr;
    std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::time_point lastDrawn;
    bool drawn = false;

    void update(long long done, long long total)
    {
        if (!enabled) {
            return;
        }
        // Short runs finish before the bar would help; then redraw a few times a second.
        const auto now = std::chrono::steady_clock::now();
        // Nothing is drawn in the first 300 ms; after the first drawing at least 100 ms pass
        // between two. The last update may be skipped by this, which does no harm because finish
        // erases the bar anyway.
        if (now - start < std::chrono::milliseconds(300) ||
            (drawn && now - lastDrawn < std::chrono::milliseconds(100))) {
            return;
        }
        constexpr int width = 30;
        // The product is taken in long long, before the division, so that the fraction is not
        // lost. With 50 of 200 steps done, 30 * 50 / 200 gives 7 filled cells and the percentage
        // reads 25. The total must not be zero; runBatch calls this only from inside its step
        // loop.
        const int filled = static_cast<int>(width * done / total);
        // The precision in %.*s cuts the string of equals signs to the filled part, and %*s pads
        // an empty string to the rest, so the closing bracket stays in place. The string must hold
        // at least as many signs as width.
        std::fprintf(err, "\r[%.*s%*s] %3lld%% %lld/%lld steps", filled,
                     "==============================", width - filled, "", 100 * done / total, done, total);
        std::fflush(err);
        lastDrawn = now;
        drawn = true;
    }

    void finish()
    {
        if (drawn) {
            // The carriage return goes to the start of the line and the escape sequence erases to
            // its end. It is sent only if a bar was drawn, so a stream without one gets no control
            // characters.
            std::fputs("\r\033[K", err);
            std::fflush(err);
        }
        drawn = false;
    }
};

} // namespace

namespace {

// E as given, else the scene's own; G as given, else following E through the Poisson ratio when E
// or the ratio is given, else the scene's own (so the knot's cord keeps its E under --shear).
void setModuli(RodModel& model, const BatchOptions& options)
{
    // The order matters: Young's modulus is settled first because the shear modulus may be derived
    // from it. With only the ratio given, the derivation uses the modulus the scene's build left
    // in the model.
    RodMaterial& m = model.material;
    if (options.youngGiven) {
        m.youngModulus = options.youngModulus;
    }
    if (options.shearGiven) {
        m.shearModulus = options.shearModulus;
    } else if (options.youngGiven || options.poissonGiven) {
        m.shearModulus = shearModulusFromPoisson(m.youngModulus, options.poissonRatio);
    }
}

} // namespace

// Fills a fresh model in two rounds around the build. What the builders read goes in before it;
// what they set themselves, such as moduli, gravity and rest shape, is overridden after it. Moving
// an assignment across the build either hides it from the builders or lets them overwrite it.
void setUpBatchScene(RodModel& model, const BatchOptions& options)
{
    // The jitter of a degenerate frame draws from the model's generator, which the build seeds from
    // this: a run repeats whatever ran before it in the process. The standard library's rand, which
    // older callers of randomVectorInBox draw from, is seeded alike.
    model.seed = static_cast<unsigned long long>(options.seed);
    std::srand(static_cast<unsigned int>(options.seed));
    // Before the build: the builders turn the stiffness parameters into per-pass factors with the
    // iteration count.
    model.iterationCount = options.iterations;
    model.damping = options.damping;
    model.stretchStiffness = options.stretchStiffness;
    model.ghostDistanceStiffness = options.ghostDistanceStiffness;
    model.bisectorStiffness = options.bisectorStiffness;
    model.bendTwistForm = options.bendTwistForm;
    model.solver = options.solver;
    model.newtonIterations = options.newtonIterations;
    model.initialTimeStep = options.timeStep; // the build copies it into the step
    model.material.radius = options.radius;
    model.material.density = options.density;
    model.plectonemeEndDistance = options.endDistance;
    // Zero stands for no length set, which leaves the rod at the scene's own spacing.
    model.rodLength = options.lengthGiven ? options.length : 0.0;
    if (options.sceneFile.description) {
        // A scene file's shape with the options' settings, all put in by the description's build.
        SceneDescription d = *options.sceneFile.description;
        describeOptions(d, options);
        // The problem text that the build returns is not passed on from here. Callers therefore
        // run sceneSettingsError first, as runBatch does, since it builds the same description and
        // reports what it finds.
        buildFromDescription(model, d);
    } else {
        buildScene(model, options.scene, static_cast<unsigned int>(options.points));
        // After the build, which sets the scene's own moduli (the knot's cord).
        setModuli(model, options);
        // Three cases: Scene keeps the gravity the build chose, On sets the common scene gravity,
        // and the remaining one replaces it with a default vector.
        if (options.gravity != GravitySetting::Scene) {
            model.gravity = options.gravity == GravitySetting::On ? sceneGravity : Vector3();
        }
        // The bound depends on where the points lie, so this has to follow the build. After
        // sceneSettingsError has accepted the options, the bounded height equals the one asked
        // for.
        model.ground_height = boundedGroundHeight(model, options.ground);
        // A scene that sets a straight rest shape keeps it unless the user gave rest values. In
        // the other scenes the option values apply whether given or left at their defaults.
        if (!sceneSetsStraightRest(options.scene) || options.restGiven) {
            model.bend_u = options.bend_u;
            model.bend_v = options.bend_v;
            model.twist = options.twist;
        }
        // A negative value means not given and keeps the scene's own choice; 1 switches contact
        // on, and any other value from 0 up switches it off.
        if (options.contact >= 0) {
            model.contactEnabled = options.contact == 1;
        }
        model.contactFriction = options.contactFriction;
    }
    // After the build, which starts without loads or motions but a scene file's own.
    model.pointLoads.insert(model.pointLoads.end(), options.loads.begin(), options.loads.end());
    if (options.endMotionGiven) {
        const ImposedMotion motion = batchEndMotion(model, options);
        // A motion the model cannot take is left out without a word, because sceneSettingsError
        // has already refused such options with the same test.
        if (motionError(model, motion).empty()) {
            model.motions.push_back(motion);
        }
    }
}

// Picks what the end motion acts on: the last clamped edge if there is one beyond edge 0, else the
// pinned point with the highest index. If neither exists, edge and point keep their defaults,
// which loadsAndMotionError recognises by both being negative. It reads the built model, so it
// must follow the build.
ImposedMotion batchEndMotion(const RodModel& model, const BatchOptions& options)
{
    ImposedMotion motion;
    motion.velocity = options.endVelocity;
    motion.turnRate = options.endTurnRate;
    const int edge = lastClampedEdge(model);
    // Edge 0 does not count as an end to move; a result of 0 or less goes on to the search for a
    // pinned point.
    if (edge > 0) {
        motion.edge = edge;
        return motion;
    }
    // An inverse mass of zero marks a pinned point. Searching from the far end means that a rod of
    // 5 points pinned at 0 and 4 gives point 4.
    for (int p = model.pointCount - 1; p >= 0; --p) {
        if (model.invMasses[static_cast<std::size_t>(p)] == 0.0) {
            motion.point = p;
            return motion;
        }
    }
    return motion;
}

namespace {

// Why the built scene cannot take the loads and the end motion asked for, or empty.
std::string loadsAndMotionError(const RodModel& probe, const BatchOptions& options)
{
    // The first refused load ends the check, so one message is reported at a time.
    for (const PointLoad& load : options.loads) {
        const std::string error = loadError(probe, load);
        if (!error.empty()) {
            return "--load: " + error;
        }
    }
    if (!options.endMotionGiven) {
        return "";
    }
    const ImposedMotion motion = batchEndMotion(probe, options);
    // The message names one option only: a turn rate other than zero makes it --turn-end, even
    // when a velocity was given too.
    const char* which = options.endTurnRate != 0.0 ? "--turn-end" : "--move-end";
    if (motion.edge < 0 && motion.point < 0) {
        return std::string(which) + ": scene " + std::to_string(options.scene) + " holds no end to move";
    }
    const std::string error = motionError(probe, motion);
    return error.empty() ? error : std::string(which) + ": " + error;
}

} // namespace

// Builds a probe model with the shape-giving options and returns the first complaint, or an empty
// string if the run may go ahead. The checks go from a scene file's build to loads and end motion,
// then the ground, then the end turns. The later ones read positions and pins, so the build must
// have succeeded before them. The probe is dropped at the end; the model that is simulated is
// built anew by setUpBatchScene.
std::string sceneSettingsError(const BatchOptions& options)
{
    // The rod is built at its own point count: the knot's start height depends on it.
    RodModel probe;
    const ScopedConsoleSink quiet(discardConsoleText, nullptr);
    probe.timeStep = probe.initialTimeStep = options.timeStep;
    probe.plectonemeEndDistance = options.endDistance;
    probe.rodLength = options.lengthGiven ? options.length : 0.0;
    if (options.sceneFile.description) {
        // describeOptions writes into the description, while the options are const and their
        // description is used again for the real build, so it works on a copy.
        SceneDescription d = *options.sceneFile.description;
        describeOptions(d, options);
        d.settings.ground = groundHeightRange.low; // the ground is what the probe is for
        const std::string problem = buildFromDescription(probe, d);
        if (!problem.empty()) {
            return locatedInSceneFile(options.sceneFile.path, problem);
        }
    } else {
        buildScene(probe, options.scene, static_cast<unsigned int>(options.points));
    }
    if (const std::string loadsRefused = loadsAndMotionError(probe, options); !loadsRefused.empty()) {
        return loadsRefused;
    }
    char message[240];
    // The comparison is exact on purpose: a height that comes back different from the one asked
    // for was out of bounds. The setting is refused rather than silently lowered, and the message
    // gives the ceiling.
    if (boundedGroundHeight(probe, options.ground) != options.ground) {
        std::snprintf(message, sizeof message,
                      "--ground: expected at most %g in scene %d (not above a pinned point, nor %g above the rod), "
                      "got %g",
                      groundCeiling(probe), options.scene, groundRiseLimit, options.ground);
        return message;
    }
    if (!options.endTurnsGiven) {
        return "";
    }
    // A scene that turns the end itself (the plectoneme) adds its turns of a step to the given ones.
    const double ownPerStep =
        probe.driver == SceneDriver::TurnLastEdge ? plectonemeTurnsAt(options.timeStep) - plectonemeTurnsAt(0.0) : 0.0;
    // The number of steps must not be zero here. Ten turns over 1000 steps make 0.01 turn a step,
    // while ten turns over 20 steps make 0.5, more than the quarter turn the message names.
    const double perStep = options.endTurns / static_cast<double>(options.steps);
    // The two rates are added before the absolute value is taken, so turns against the scene's own
    // direction offset it, and the limit holds for both senses of rotation. The scene's own rate
    // is measured over its first step.
    if (std::fabs(perStep + ownPerStep) > batchMaxEndTurnPerStep) {
        std::snprintf(message, sizeof message,
                      "--end-turns: %g turns over %lld steps, with the scene's own %g turns a step, turn the end "
                      "more than a quarter turn a step",
                      options.endTurns, options.steps, ownPerStep);
        return message;
    }
    return "";
}

const char* batchVersion() { return STRANDORA_VERSION; }

namespace {

// Sums the rest lengths, not the present distances, so the result is the length the rod was built
// to and does not change as it stretches.
double rodRestLength(const RodModel& model)
{
    double total = 0.0;
    for (const StretchConstraint& c : model.stretchConstraints) {
        total += c.restLength;
    }
    return total;
}

// Uses the same number formatter as the CSV state rows, so a value reads alike in the header and
// in the data.
std::string exactText(double value)
{
    std::string text;
    appendNumber(text, value);
    return text;
}

} // namespace

// Builds the list of key, value, kind and unit that the CSV and JSON heads, the VTK series and the
// summary share. It starts from the settings read back from the model, so it must be called after
// setUpBatchScene; called earlier, it would record values that the build then replaces.
std::vector<RunSetting> runSettings(const BatchOptions& options, const RodModel& model)
{
    // Each setting as the run used it: the model's as set up, the run's own (its steps, output
    // spacing, seed and turns) from the options.
    Settings used = settingsOf(model);
    used.steps = options.steps;
    used.every = options.every;
    used.seed = options.seed;
    used.endTurns = options.endTurns;
    // The ratio is worked back from the two moduli in use, by E / (2 G) - 1, so the record agrees
    // with them even when both were given separately. With E = 3e6 and G = 1e6 it is 0.5.
    used.poissonRatio = model.material.youngModulus / (2.0 * model.material.shearModulus) - 1.0;
    const SceneInfo* scene = sceneInfo(options.scene);
    const SceneDescription* file = options.sceneFile.description.get();
    std::vector<RunSetting> all = {
        {"program", "strandora-batch", RunSetting::Word, ""},
        {"version", batchVersion(), RunSetting::Word, ""},
        // A file's rod of its own shape is no built-in scene.
        {"scene", std::to_string(file != nullptr && file->shape != SceneShape::BuiltIn ? -1 : options.scene),
         RunSetting::Number, ""},
        {"scene_name",
         file != nullptr    ? file->name
         : scene != nullptr ? std::string(scene->name)
                            : std::string("unknown"),
         RunSetting::Word, ""},
    };
    if (file != nullptr) {
        all.push_back({"scene_file", options.sceneFile.path, RunSetting::Word, ""});
    }
    for (const SettingEntry& e : settingsTable()) {
        // Integers and reals are marked as numbers and end up unquoted in JSON; every other type
        // is recorded as a word. Reals take exactText in place of the table's own text.
        const bool number = e.type == SettingType::Integer || e.type == SettingType::Real;
        all.push_back({std::string(e.key),
                       number && e.type == SettingType::Real ? exactText(e.get(used)) : settingText(used, e),
                       number ? RunSetting::Number : RunSetting::Word, std::string(e.unit)});
    }
    // What the settings made: the gravity's size, and the length the rod was built to (the scene's
    // own spacing's when no length was set).
    all.push_back({"gravity_acceleration", exactText(length(model.gravity)), RunSetting::Number, "m/s^2"});
    all.push_back({"built_length", exactText(rodRestLength(model)), RunSetting::Number, "m"});
    // Only when set, so that a run without them records what it always has.
    for (std::size_t k = 0; k < model.pointLoads.size(); ++k) {
        // Keys count from 1, so the first load is load_1. The loads of a scene file come first and
        // those of the options after them, as setUpBatchScene appends them.
        all.push_back({"load_" + std::to_string(k + 1), describeLoad(model.pointLoads[k]), RunSetting::Word, ""});
    }
    for (std::size_t k = 0; k < model.motions.size(); ++k) {
        all.push_back({"motion_" + std::to_string(k + 1), describeMotion(model.motions[k]), RunSetting::Word, ""});
    }
    return all;
}

// Measures the points' centres without subtracting the rod's radius, and leaves out the ghost
// points. A negative result means that a point is below the ground, a NaN height is kept, and a
// model without points gives infinity.
double lowestPointAboveGround(const RodModel& model)
{
    double lowest = std::numeric_limits<double>::infinity();
    for (int i = 0; i < model.pointCount; ++i) {
        keepSmaller(lowest, model.positions[i].y - model.ground_height);
    }
    return lowest;
}

// Call once after the set-up and before the first step. The model's counters run on from whatever
// the set-up already counted, so their present values are stored as baselines for finishTracking
// to subtract. The edge error and the lowest height start from the initial state, which thus
// counts towards the extremes.
void startTracking(RunTracker& tracker, const RodModel& model, long long plannedSteps)
{
    tracker.stepMs.clear();
    // Reserving for the whole run spares reallocations during the steps. The planned count must
    // not be negative, since the cast would turn it into a huge size.
    tracker.stepMs.reserve(static_cast<std::size_t>(plannedSteps));
    tracker.maxEdgeError = largestRelativeEdgeError(model);
    tracker.lowestAboveGround = lowestPointAboveGround(model);
    tracker.degenerateAtStart = model.degenerateFramesMet;
    tracker.smallestGap = std::numeric_limits<double>::quiet_NaN();
    tracker.solvesAtStart = model.directState().totalSolves;
    tracker.unconvergedAtStart = model.directState().totalUnconvergedSteps + model.directState().totalTwistLimitSteps;
    tracker.twistSlipsAtStart = model.directState().totalTwistSlips;
    tracker.previousPositions = model.positions;
    tracker.crossings = 0;
    tracker.crossingsCounted = false;
}

// Call exactly once after each step: the number of recorded times is later taken as the number of
// steps run, and the crossing count compares neighbouring states.
void trackStep(RunTracker& tracker, const RodModel& model, double stepMs)
{
    tracker.stepMs.push_back(stepMs);
    keepLarger(tracker.maxEdgeError, largestRelativeEdgeError(model));
    keepSmaller(tracker.lowestAboveGround, lowestPointAboveGround(model));
    // fmin keeps the gap over NaN, the start's "no gap yet".
    if (model.contactEnabled && model.contact.smallestGap >= 0.0) {
        tracker.smallestGap = std::fmin(tracker.smallestGap, model.contact.smallestGap);
    }
    if (model.contactEnabled) {
        tracker.crossings += crossingsBetween(tracker.previousPositions, model.positions, model.pointCount);
        tracker.crossingsCounted = true;
    }
    // This comes last because the crossing count above needs the positions from before the step.
    // It is kept up even while contact is off, so that a later comparison would still span a
    // single step.
    tracker.previousPositions = model.positions;
}

// Turns the tracker and the final model into the summary. Counters are reported as differences
// from the start, extremes as tracked, and contacts, energies and linking from the last state
// alone. What does not apply keeps a mark that the two printers show as n/a or null: crossings are
// -1 if contact was never on, and the direct solver's figures keep their defaults under another
// solver.
RunSummary finishTracking(const RunTracker& tracker, const RodModel& model)
{
    RunSummary s;
    s.steps = static_cast<long long>(tracker.stepMs.size());
    s.simulatedTime = model.time;
    if (!tracker.stepMs.empty()) {
        // Works on a copy because nth_element reorders its range and the tracker is const.
        std::vector<double> sorted = tracker.stepMs;
        const std::size_t mid = sorted.size() / 2;
        std::nth_element(sorted.begin(), sorted.begin() + mid, sorted.end());
        s.medianStepMs = sorted[mid];
        if (sorted.size() % 2 == 0) {
            // With an even count the median is the mean of the two middle values. nth_element puts
            // the upper one at mid and nothing larger before it, so the lower one is the largest
            // of the first half. For times 4, 1, 3, 2, mid is 2, the upper value 3, the lower 2
            // and the median 2.5.
            s.medianStepMs = 0.5 * (s.medianStepMs + *std::max_element(sorted.begin(), sorted.begin() + mid));
        }
    }
    s.maxEdgeError = tracker.maxEdgeError;
    s.lowestAboveGround = tracker.lowestAboveGround;
    s.darboux = darbouxDistance(model);
    s.degenerateFrames = model.degenerateFramesMet - tracker.degenerateAtStart;
    s.youngModulus = model.material.youngModulus;
    s.shearModulus = model.material.shearModulus;
    s.contacts = model.contactEnabled ? model.contact.contacts : 0;
    s.smallestGap = tracker.smallestGap;
    s.crossings = tracker.crossingsCounted ? tracker.crossings : -1;
    s.linking = linkingFigures(model);
    s.energies = rodEnergies(model);
    if (model.solver == RodSolver::Direct && s.steps > 0) {
        s.solvesPerStep = double(model.directState().totalSolves - tracker.solvesAtStart) / double(s.steps);
        // Steps stopped by the twist limit count as unconverged too. The baseline in startTracking
        // is the sum of the same two counters, so a change here needs the same change there.
        s.unconvergedSteps =
            static_cast<long long>(model.directState().totalUnconvergedSteps +
                                   model.directState().totalTwistLimitSteps - tracker.unconvergedAtStart);
        s.twistTurnsLost = static_cast<long long>(model.directState().totalTwistSlips - tracker.twistSlipsAtStart);
    }
    return s;
}

// Collects all rows as label and text first, because the column widths are known only when the
// last row is in. Settings come before the figures.
std::string summaryTable(const BatchOptions& options, const RunSummary& s)
{
    const bool inner = s.darboux.innerPoints > 0;
    std::vector<std::pair<std::string, std::string>> rows;
    // A summary without recorded settings still has to say what was run, so the scene and the
    // point count are taken from the options.
    if (s.settings.empty()) {
        rows.emplace_back("scene", std::to_string(options.scene));
        rows.emplace_back("points", std::to_string(options.points));
    }
    for (const RunSetting& setting : s.settings) {
        rows.emplace_back(setting.key + (setting.unit.empty() ? "" : " (" + setting.unit + ")"), setting.value);
    }
    // Figures that a run did not produce carry a mark: NaN for some of the reals, a negative
    // number for counts. Those rows test for the mark and print n/a, while a NaN in an untested
    // figure, such as the edge error, prints as nan.
    const std::pair<std::string, std::string> figures[] = {
        {"steps run", std::to_string(s.steps)},
        {"simulated time (s)", tableValue(s.simulatedTime)},
        {"wall time per step, median (ms)", tableValue(s.medianStepMs)},
        {"largest edge-length error / rest length", tableValue(s.maxEdgeError)},
        {"Darboux distance from target, mean", tableValue(s.darboux.mean, inner)},
        {"Darboux distance from target, largest", tableValue(s.darboux.max, inner)},
        {"lowest point above ground", tableValue(s.lowestAboveGround)},
        {"degenerate frames met", std::to_string(s.degenerateFrames)},
        {"Young's modulus (Pa)", tableValue(s.youngModulus)},
        {"shear modulus (Pa)", tableValue(s.shearModulus)},
        {"contacts at the end", std::to_string(s.contacts)},
        {"smallest gap between edges (m)", tableValue(s.smallestGap, !std::isnan(s.smallestGap))},
        {"crossings between steps", s.crossings >= 0 ? std::to_string(s.crossings) : "n/a"},
        {"direct solves per step", tableValue(s.solvesPerStep, !std::isnan(s.solvesPerStep))},
        {"direct steps left unconverged", s.unconvergedSteps >= 0 ? std::to_string(s.unconvergedSteps) : "n/a"},
        {"direct turns of twist lost", s.twistTurnsLost >= 0 ? std::to_string(s.twistTurnsLost) : "n/a"},
        {"twist (turns)", tableValue(s.linking.twist, s.linking.shown)},
        {"writhe (turns)", tableValue(s.linking.writhe, s.linking.shown)},
        {"twist + writhe (turns)", tableValue(s.linking.sum, s.linking.shown)},
        {"end turned (turns)", tableValue(s.linking.turns, s.linking.shown)},
        {"kinetic energy at the end (J)", tableValue(s.energies.kinetic)},
        {"gravitational energy at the end (J)", tableValue(s.energies.gravitational)},
        {"elastic energy at the end (J)", tableValue(s.energies.elastic)},
        {"tip off beam theory / length", tableValue(s.tipOffTheory, !std::isnan(s.tipOffTheory))},
    };
    rows.insert(rows.end(), std::begin(figures), std::end(figures));
    for (const auto& stage : s.stageMsPerStep) {
        rows.emplace_back("stage " + stage.first + ", wall time per step (ms)", tableValue(stage.second));
    }
    std::size_t labelWidth = 0;
    std::size_t valueWidth = 0;
    for (const auto& row : rows) {
        labelWidth = std::max(labelWidth, row.first.size());
        valueWidth = std::max(valueWidth, row.second.size());
    }
    std::string table;
    for (const auto& row : rows) {
        // Labels are padded on the right and values on the left, so the values line up at their
        // right edge. With a longest label of 10 characters, the label scene gets 5 + 2 blanks.
        table += row.first + std::string(labelWidth - row.first.size() + 2, ' ');
        table += std::string(valueWidth - row.second.size(), ' ') + row.second + "\n";
    }
    return table;
}

// Turns the solver's accumulated seconds per stage into milliseconds per step: 0.5 s over 1000
// steps gives 0.5 ms. If no step was timed the list is empty, which also keeps the division from
// meeting a zero.
std::vector<std::pair<std::string, double>> stageMsPerStep(const RodModel& model)
{
    const StageTimes& times = model.activeSolver().stageTimes();
    std::vector<std::pair<std::string, double>> stages;
    for (int i = 0; i < times.count && times.steps > 0; ++i) {
        stages.emplace_back(times.stages[i].name, 1000.0 * times.stages[i].seconds / static_cast<double>(times.steps));
    }
    return stages;
}

// Gives the same run as summaryTable does, for programs to read: a single line with fixed keys,
// and null where a figure is undefined or not finite.
std::string summaryJson(const BatchOptions& options, const RunSummary& s)
{
    const bool inner = s.darboux.innerPoints > 0;
    nlohmann::ordered_json j = {
        {"scene", options.scene},
        {"points", options.points},
        {"steps", s.steps},
        {"simulated_time", figure(s.simulatedTime)},
        {"wall_time_per_step_median_ms", figure(s.medianStepMs)},
        {"max_relative_edge_error", figure(s.maxEdgeError)},
        {"darboux_distance_mean", figure(s.darboux.mean, inner)},
        {"darboux_distance_max", figure(s.darboux.max, inner)},
        {"lowest_point_above_ground", figure(s.lowestAboveGround)},
        {"degenerate_frames", s.degenerateFrames},
        {"young_modulus", figure(s.youngModulus)},
        {"shear_modulus", figure(s.shearModulus)},
        {"contacts", s.contacts},
        {"smallest_gap", figure(s.smallestGap)},
        {"crossings_between_steps", s.crossings >= 0 ? nlohmann::ordered_json(s.crossings) : nullptr},
        {"direct_solves_per_step", figure(s.solvesPerStep)},
        {"direct_unconverged_steps", s.unconvergedSteps >= 0 ? nlohmann::ordered_json(s.unconvergedSteps) : nullptr},
        {"direct_twist_turns_lost", s.twistTurnsLost >= 0 ? nlohmann::ordered_json(s.twistTurnsLost) : nullptr},
        {"twist_turns", figure(s.linking.twist, s.linking.shown)},
        {"writhe_turns", figure(s.linking.writhe, s.linking.shown)},
        {"end_turns", figure(s.linking.turns, s.linking.shown)},
        {"kinetic_energy_J", figure(s.energies.kinetic)},
        {"gravitational_energy_J", figure(s.energies.gravitational)},
        {"elastic_energy_J", figure(s.energies.elastic)},
        {"tip_off_theory", figure(s.tipOffTheory)},
    };
    // Starts as an empty object, so the key is present and has the same type even when no stage
    // was timed.
    nlohmann::ordered_json stages = nlohmann::ordered_json::object();
    for (const auto& stage : s.stageMsPerStep) {
        stages[stage.first] = figure(stage.second);
    }
    j["stage_ms_per_step"] = stages;
    if (!s.settings.empty()) {
        // The ordered object keeps the order of insertion, so the settings come first only if the
        // figures are merged into an object that already holds them. Adding them to j would put
        // them at the end.
        nlohmann::ordered_json withRun = {{"run", settingsJson(s.settings)}};
        withRun.update(j);
        return withRun.dump() + "\n";
    }
    return j.dump() + "\n";
}

// For a caller that has no settings list at hand. runBatch makes its list once and passes it to
// the other overload, since the summary needs it too.
void beginStates(StateWriter& writer, OutputFile& file, const BatchOptions& options, const RodModel& model)
{
    beginStates(writer, file, options, runSettings(options, model));
}

// Starts the state output and resets the writer; it must come before writeState and endStates. The
// writer keeps a pointer to the file, so the file must outlive it. In JSON this leaves the outer
// object and the frame list open for endStates to close.
void beginStates(StateWriter& writer, OutputFile& file, const BatchOptions& options,
                 const std::vector<RunSetting>& settings)
{
    writer.file = &file;
    writer.format = options.format;
    writer.anyFrame = false;
    // Minus one means that no whole state has reached the reader yet; step 0 is a real state and
    // cannot serve as the mark.
    writer.lastWholeStep = -1;
    const std::vector<RunSetting>& all = settings;
    if (writer.format == StateFormat::Csv) {
        std::string head;
        for (const RunSetting& setting : all) {
            head +=
                "# " + setting.key + " = " + setting.value + (setting.unit.empty() ? "" : " " + setting.unit) + "\n";
        }
        head += "# units: time s, x y z m, vx vy vz m/s, energies J\n";
        // The order of these columns has to match the order in which writeState puts its values on
        // a line.
        head += "step,time,slot,kind,x,y,z,vx,vy,vz,kinetic_energy_J,gravitational_energy_J,elastic_energy_J\n";
        writeOutput(file, head);
        return;
    }
    // The document is streamed so that memory stays flat however long the run: the library writes
    // the run header and every frame; only the brackets around the frame list are written here.
    nlohmann::ordered_json run = settingsJson(all);
    nlohmann::ordered_json units = {{"time", "s"},
                                    {"x y z", "m"},
                                    {"vx vy vz", "m/s"},
                                    {"kinetic_energy_J gravitational_energy_J elastic_energy_J", "J"}};
    for (const RunSetting& setting : all) {
        // Units of settings go beside those of the columns under the setting's own key; settings
        // without a unit are left out.
        if (!setting.unit.empty()) {
            units[setting.key] = setting.unit;
        }
    }
    run["units"] = std::move(units);
    writeOutput(file, "{\"run\":" + run.dump() + ",\"frames\":[\n");
}

namespace {

// A direct output gets each frame at once: its reader sees whole frames, and an interrupted run
// knows the last one the reader has.
void finishFrame(StateWriter& writer, long long step)
{
    // An empty temporary path marks an output written directly to its target. With a temporary
    // file nothing reaches the target until the commit, so no step is noted there. The step counts
    // as delivered only if the flush succeeded.
    if (writer.file->tempPath.empty() && flushOutput(*writer.file)) {
        writer.lastWholeStep = step;
    }
}

} // namespace

// Writes one state: in CSV a row for each slot, with step, time and energies repeated, in JSON one
// frame object that holds them once beside the list of slots. It needs a writer started by
// beginStates.
void writeState(StateWriter& writer, long long step, const RodModel& model)
{
    const RodEnergies energies = rodEnergies(model);
    if (writer.format == StateFormat::Csv) {
        // The energies belong to the whole frame, so their text is made once and put at the end of
        // every row.
        std::string tail;
        for (const double value : {energies.kinetic, energies.gravitational, energies.elastic}) {
            tail += ',';
            appendNumber(tail, value);
        }
        tail += '\n';
        // One string serves all rows: clearing it keeps its memory, which saves an allocation for
        // each slot.
        std::string line;
        visitWrittenSlots(model, [&](int s) {
            const Vector3& x = model.positions[s];
            const Vector3& v = model.velocities[s];
            line.clear();
            line += std::to_string(step);
            line += ',';
            appendNumber(line, model.time);
            line += ',';
            line += std::to_string(s);
            line += ',';
            line += kindOf(model, s);
            for (const double value : {x.x, x.y, x.z, v.x, v.y, v.z}) {
                line += ',';
                appendNumber(line, value);
            }
            line += tail;
            writeOutput(*writer.file, line);
        });
        finishFrame(writer, step);
        return;
    }
    nlohmann::ordered_json slots = nlohmann::ordered_json::array();
    visitWrittenSlots(model, [&](int s) {
        const Vector3& x = model.positions[s];
        const Vector3& v = model.velocities[s];
        // Positions and velocities go in without figure, because the library itself writes a
        // number that is not finite as null.
        slots.push_back({{"slot", s},
                         {"kind", kindOf(model, s)},
                         {"x", x.x},
                         {"y", x.y},
                         {"z", x.z},
                         {"vx", v.x},
                         {"vy", v.y},
                         {"vz", v.z}});
    });
    const nlohmann::ordered_json frame = {{"step", step},
                                          {"time", model.time},
                                          {"kinetic_energy_J", figure(energies.kinetic)},
                                          {"gravitational_energy_J", figure(energies.gravitational)},
                                          {"elastic_energy_J", figure(energies.elastic)},
                                          {"slots", std::move(slots)}};
    // The comma goes before each frame but the first. JSON allows none after the last one, and an
    // interrupted run does not know beforehand which frame that will be.
    writeOutput(*writer.file, (writer.anyFrame ? ",\n" : "") + frame.dump());
    writer.anyFrame = true;
    finishFrame(writer, step);
}

// Closes the brackets that beginStates left open; CSV needs no ending. It does not commit the
// file, which remains for the caller to do.
void endStates(StateWriter& writer)
{
    if (writer.format == StateFormat::Json) {
        writeOutput(*writer.file, "\n]}\n");
    }
}

// Prints the message followed by the full usage text and returns 2, the exit code that tells
// refused options from a failed write (1) and an interruption (130).
int reportUsageError(FILE* err, const std::string& message)
{
    std::fprintf(err, "strandora-batch: %s\n\n%s", message.c_str(), batchUsage().c_str());
    return 2;
}

namespace {

// The flag is optional: without one, a run cannot be stopped this way.
bool stopRequested(const BatchStreams& streams) { return streams.stop != nullptr && *streams.stop != 0; }

// What an interrupted run leaves: a file target stays as it was; a direct output keeps what it was
// given, which the message names by its last whole step.
int reportInterrupted(const BatchStreams& streams, const BatchOptions& options, long long stepsRun, OutputFile& output,
                      const StateWriter& writer, const VtkSeries* series = nullptr)
{
    // The cases go from no output at all, through a series, to a target that was not touched and
    // one that already got data. They read the descriptor, the temporary path and the byte count,
    // so the text is made before the output is discarded.
    std::string kept;
    if (options.output.empty()) {
        kept = "nothing written";
    } else if (series != nullptr) {
        // Every file of a series is put in place whole: what the collection lists is there.
        kept = quotedArgument(options.output.c_str()) + " lists ";
        // Step 0 is a written step, so a negative number is what stands for none.
        kept += series->lastWrittenStep < 0 ? std::string("no step")
                                            : "the steps up to step " + std::to_string(series->lastWrittenStep);
    } else if (output.fd < 0 || !output.tempPath.empty()) {
        kept = "no output written, " + quotedArgument(options.output.c_str()) + " left as it was";
    } else {
        const std::string target =
            options.output == "-" ? std::string("standard output") : quotedArgument(options.output.c_str());
        kept = target + " got " + std::to_string(output.bytesWritten) + " bytes: ";
        kept += writer.lastWholeStep < 0 ? std::string("no whole state")
                                         : "the states up to step " + std::to_string(writer.lastWholeStep);
        kept += ", unfinished";
    }
    // Must follow the building of the message, which still reads the output's state.
    discardOutputFile(output);
    std::fprintf(streams.err, "strandora-batch: interrupted after %lld steps; %s\n", stepsRun, kept.c_str());
    // 130 is the shell's convention for a program ended by an interrupt: 128 plus signal number 2.
    return 130;
}

// Takes the path separately because a failure in a series may concern one of its step files and
// not the target the user named. Returns 1, the exit code for a failed write.
int reportWriteFailure(const BatchStreams& streams, const std::string& path, const std::string& reason)
{
    std::fprintf(streams.err, "strandora-batch: --output: writing %s failed: %s\n",
                 quotedArgument(path.c_str()).c_str(), reason.c_str());
    return 1;
}

int reportWriteFailure(const BatchStreams& streams, const BatchOptions& options, const std::string& reason)
{
    return reportWriteFailure(streams, options.output, reason);
}

// The run's settings as the series' files record them, one "key = value unit" line each.
std::string seriesHeader(const std::vector<RunSetting>& settings)
{
    std::string header = "strandora-batch run:\n";
    for (const RunSetting& setting : settings) {
        header += setting.key + " = " + setting.value + (setting.unit.empty() ? "" : " " + setting.unit) + "\n";
    }
    header += "units: time s, positions m, velocity m/s, frame unit vectors, twist no unit";
    return header;
}

} // namespace

// Performs the whole run and returns the exit code: 0 when it is finished, 1 for a failed write, 2
// for refused options or a target that cannot be opened, 130 for an interruption. Refusals come
// before the real model is built, and every way out of the step loop clears the progress bar
// before it prints its message.
int runBatch(const BatchOptions& options, const BatchStreams& streams)
{
    // Settings the scene cannot run are refused before anything is built or written.
    const std::string refused = sceneSettingsError(options);
    if (!refused.empty()) {
        return reportUsageError(streams.err, refused);
    }
    OutputFile output;
    StateWriter writer;
    VtkSeries series;
    const bool writesStates = !options.output.empty();
    const bool writesSeries = writesStates && options.format == StateFormat::Vtk;
    // Null unless a series is written; reportInterrupted chooses its wording by it.
    const VtkSeries* seriesKept = writesSeries ? &series : nullptr;
    // A series is started before the build, so that an unwritable target is the first line said.
    std::string seriesError;
    if (writesSeries && !startVtkSeries(series, options.output, "", seriesError, streams.stop)) {
        // A start that was stopped is an interruption and not a bad path, so it must not be
        // answered with the usage text.
        if (series.stopped) {
            return reportInterrupted(streams, options, 0, output, writer, seriesKept);
        }
        return reportUsageError(streams.err, "--output: cannot write to " + quotedArgument(options.output.c_str()) +
                                                 ": " + seriesError + "; expected a writable file path ending in .pvd");
    }
    if (writesStates && !writesSeries) {
        std::string reason;
        if (!openOutputFile(output, options.output, streams.out, reason, streams.stop)) {
            if (stopRequested(streams)) {
                return reportInterrupted(streams, options, 0, output, writer); // a pipe's open waits for a reader
            }
            return reportUsageError(streams.err, "--output: cannot write to " + quotedArgument(options.output.c_str()) +
                                                     ": " + reason +
                                                     "; expected a writable file path, or - for standard output");
        }
    }
    RodModel model;
    setUpBatchScene(model, options);
    // Read after the set-up, because the build decides values such as the scene's own moduli. This
    // one list then serves the output's head and the summary, so the two agree.
    const std::vector<RunSetting> settings = runSettings(options, model);
    if (writesSeries) {
        // Every file of the series records the run's settings, known once the scene is set up.
        series.header = seriesHeader(settings);
        if (!writeVtkStep(series, 0, model, seriesError)) {
            return series.stopped ? reportInterrupted(streams, options, 0, output, writer, seriesKept)
                                  : reportWriteFailure(streams, series.failedPath, seriesError);
        }
    } else if (writesStates) {
        beginStates(writer, output, options, settings);
        writeState(writer, 0, model);
    }

    // The clamped end turns at a steady rate: the same angle before every step.
    const double endTurnPerStep = 2.0 * pi * options.endTurns / static_cast<double>(options.steps);
    RunTracker tracker;
    // The baselines are taken with the rod built but not yet stepped, so what the set-up counted
    // is left out of the summary.
    startTracking(tracker, model, options.steps);
    ProgressBar progress;
    progress.enabled = streams.progress;
    progress.err = streams.err;
    progress.start = std::chrono::steady_clock::now();
    for (long long step = 1; step <= options.steps; ++step) {
        // Looked at before the step begins, so the rod has completed step - 1 steps and that is
        // the number reported.
        if (stopRequested(streams) || output.stopped) {
            progress.finish();
            return reportInterrupted(streams, options, step - 1, output, writer, seriesKept);
        }
        // writeState returns no result; a failed write is noted as an error number in the output
        // and found here at the start of the next pass. A failure with the last state is left for
        // the commit after the loop.
        if (output.error != 0) {
            progress.finish();
            discardOutputFile(output);
            return reportWriteFailure(streams, options, std::strerror(output.error));
        }
        // The end is turned before the step so that the solver works against the new angle. The
        // angle is in radians: one turn over 100 steps makes about 0.0628 each time.
        if (options.endTurns != 0.0) {
            turnClampedEnd(model, endTurnPerStep);
        }
        // Only the simulation step lies between the two clock readings. Turning the end, tracking
        // and writing are left out, so the median does not depend on the output spacing.
        const auto before = std::chrono::steady_clock::now();
        model.SimulationStep();
        const auto after = std::chrono::steady_clock::now();
        trackStep(tracker, model, std::chrono::duration<double, std::milli>(after - before).count());
        // The last state is always written: it is the one a reader most wants.
        if (writesStates && (step % options.every == 0 || step == options.steps)) {
            // With a spacing of 10 and 25 steps, states are written after steps 10, 20 and 25,
            // besides state 0 from before the loop. The spacing must not be zero, as it is a
            // divisor.
            if (!writesSeries) {
                writeState(writer, step, model);
            } else if (!writeVtkStep(series, step, model, seriesError)) {
                progress.finish();
                return series.stopped ? reportInterrupted(streams, options, step, output, writer, seriesKept)
                                      : reportWriteFailure(streams, series.failedPath, seriesError);
            }
        }
        progress.update(step, options.steps);
    }
    progress.finish();

    // The loop looks at the flag only at the start of a step, so a stop during the last one is
    // noticed here. A series has nothing to commit, since each of its files is put in place as it
    // is written.
    if (writesSeries && stopRequested(streams)) {
        return reportInterrupted(streams, options, options.steps, output, writer, seriesKept);
    }
    if (writesStates && !writesSeries) {
        endStates(writer);
        // Checked between the closing text and the commit: after the commit a file target would
        // already hold the new data, and the message that it was left as it was would be untrue.
        if (stopRequested(streams) || output.stopped) {
            return reportInterrupted(streams, options, options.steps, output, writer);
        }
        std::string reason;
        // The commit can itself be stopped or fail, so both outcomes are told apart again; the
        // summary is printed only after the states are in place.
        if (!commitOutputFile(output, reason)) {
            if (output.stopped) {
                return reportInterrupted(streams, options, options.steps, output, writer);
            }
            return reportWriteFailure(streams, options, reason);
        }
    }
    // The summary is completed in parts: tracked figures first, then the settings, the stage times
    // and, for one scene, the comparison with theory.
    RunSummary summary = finishTracking(tracker, model);
    summary.settings = settings;
    summary.stageMsPerStep = stageMsPerStep(model);
    // The comparison is made for this scene only. Elsewhere the figure keeps its default, and a
    // NaN there is shown as n/a in the table and null in JSON.
    if (options.scene == sceneNumberByName("cantilever")) {
        summary.tipOffTheory = cantileverTipOffTheory(model);
    }
    const std::string text =
        options.summary == SummaryFormat::Json ? summaryJson(options, summary) : summaryTable(options, summary);
    // Data on standard output pushes the summary to standard error, so the data stays clean.
    if (writesStates && options.output == "-") {
        std::fputs(text.c_str(), streams.err);
        return 0;
    }
    OutputFile summaryOut;
    std::string reason;
    openOutputFile(summaryOut, "-", streams.out, reason, streams.stop);
    writeOutput(summaryOut, text);
    // The states are already in place at this point, so a failure here loses only the summary. The
    // exit code still reports it, so that a script does not take an empty or cut summary for a
    // good one.
    if (!commitOutputFile(summaryOut, reason)) {
        if (summaryOut.stopped) {
            std::fprintf(streams.err, "strandora-batch: interrupted after %lld steps, while writing the summary\n",
                         options.steps);
            return 130;
        }
        std::fprintf(streams.err, "strandora-batch: writing standard output failed: %s\n", reason.c_str());
        return 1;
    }
    return 0;
}
