/*
 * Keeps one rod model for Python and lets the batch tool's own parser and checks decide which
 * settings it accepts. A simulation holds the settings as given, the options parsed from them and
 * the rod itself; a change of setting must update all three or none. Work on the rod runs under a
 * Use guard, which refuses a second entry and does not nest, so a method that holds it may call
 * only helpers that do not take it, as run does with settings(). A restored simulation parses its
 * settings as a new one does but fills the rod from archived bytes and builds no scene.
 */
#include "python/src/Simulation.h"

#include <cmath>
#include <cstdio>

#include "io/VtkSeries.h"
#include "python/src/ModelArchive.h"
#include "rod/Console.h"
#include "rod/EndTurning.h"
#include "rod/Measures.h"
#include "rod/SettingRanges.h"
#include "settings/SettingsTable.h"
#include "tools/BatchRun.h"
#include "tools/BatchSceneFile.h"

namespace {

// One pointer per thread, so simulations stepped at the same time in different threads each
// collect their own lines. Null means that this thread is not capturing.
thread_local std::vector<std::string>* captured = nullptr;

void captureLine(void* /*context*/, const char* text)
{
    // Without a capture the text goes to stdout unchanged, and no newline is added.
    if (captured != nullptr) {
        captured->emplace_back(text);
    } else {
        std::fputs(text, stdout);
    }
}

// The table's settings that belong to a run of the tool, not to a simulation, and what stands for
// them here.
struct RunOption {
    const char* key;
    // Completes the sentence "is not a setting of a simulation; use ..." in the error message.
    const char* instead;
};
constexpr RunOption runOptions[] = {
    {"run.steps", "step(n) or run(steps)"},
    {"run.every", "run(steps, record_every=K)"},
    {"drive.end_turns", "turn_end(turns) between steps"},
};

std::string unknownSettingMessage(const std::string& key)
{
    // "solver" is the name of a group and not a key, so its suggestion is fixed here. Other keys
    // get the nearest one in the table, or no suggestion when that comes back empty.
    const std::string hint = key == "solver" ? std::string("solver.type") : nearestSettingKey(key);
    return "unknown setting " + quotedSettingText(key) + (hint.empty() ? "" : "; did you mean " + hint + "?");
}

// The batch tool's message with its option named by the key the caller gave instead.
std::string withKey(const std::string& message)
{
    // For "--scene: expected ..." the first colon or space is at 7, so option is "--scene" and the
    // result is "scene: expected ...". A message that does not start with an option, or names one
    // the table lacks, is returned unchanged.
    const std::size_t end = message.find_first_of(": ");
    if (message.compare(0, 2, "--") != 0 || end == std::string::npos) {
        return message;
    }
    const std::string option = message.substr(0, end);
    if (option == "--scene") {
        return "scene" + message.substr(end);
    }
    const SettingEntry* entry = findSettingByOption(option);
    return entry != nullptr ? std::string(entry->key) + message.substr(end) : message;
}

const SettingEntry& settingEntry(const std::string& key)
{
    // These keys are looked for before the table is asked, so the caller is told which call to use
    // instead.
    for (const RunOption& r : runOptions) {
        if (key == r.key) {
            throw SettingError(SettingError::Key,
                               quotedSettingText(key) + " is not a setting of a simulation; use " + r.instead);
        }
    }
    const SettingEntry* entry = findSetting(key);
    if (entry == nullptr) {
        throw SettingError(SettingError::Key, unknownSettingMessage(key));
    }
    return *entry;
}

// The settings checked one by one by the table, then together as the batch tool checks them (the
// scene's fewest points, the radius its spacing carries, G given twice), into the tool's options.
BatchOptions parsedOptions(const std::vector<SettingArgument>& arguments)
{
    // The first element stands where a command line has the program's name; the settings follow as
    // one "--option=value" element each.
    std::vector<std::string> texts{"strandora"};
    // Takes each value only so that the table can check it, and is then thrown away. The options
    // returned come from the parser alone.
    Settings scratch;
    for (const SettingArgument& a : arguments) {
        if (a.first == "scene" || a.first == "scene_file") {
            texts.push_back((a.first == "scene" ? "--scene=" : "--scene-file=") + a.second);
            continue;
        }
        const SettingEntry& entry = settingEntry(a.first);
        // Passing the caller's key makes the refusal name the setting as it was written in Python,
        // not as a command-line option.
        const std::string refused = setSettingFromText(scratch, entry, a.second, a.first);
        if (!refused.empty()) {
            throw SettingError(SettingError::Value, refused);
        }
        texts.push_back(std::string(entry.option) + "=" + a.second);
    }
    // The pointers are collected only once texts is complete. Adding another string could move the
    // earlier ones and leave their c_str() pointers dangling.
    std::vector<const char*> argv;
    for (const std::string& t : texts) {
        argv.push_back(t.c_str());
    }
    const ParsedArguments parsed = parseBatchCommandLine(static_cast<int>(argv.size()), argv.data());
    // Anything but a plain run is refused, with the parser's own message.
    if (parsed.action != ParsedArguments::Run) {
        throw SettingError(SettingError::Value, withKey(parsed.error));
    }
    return parsed.options;
}

} // namespace

void installConsoleCapture() { setConsoleSink(captureLine, nullptr); }

// The earlier target is remembered and put back by the destructor, so captures can nest. lines
// must outlive this object, which has to be destroyed on the thread that made it.
ConsoleCapture::ConsoleCapture(std::vector<std::string>& lines) : previous(captured) { captured = &lines; }

ConsoleCapture::~ConsoleCapture() { captured = previous; }

Simulation::Use::Use(const Simulation& s) : sim(s)
{
    // exchange sets the flag and returns its old value in one atomic step, so two threads cannot
    // both find it free. When this throws, the destructor does not run, and the flag stays set for
    // the call that owns it.
    if (sim.inUse.exchange(true)) {
        throw BusyError("the simulation is being stepped in another thread; wait for that call to return");
    }
}

Simulation::Use::~Use() { sim.inUse.store(false); }

// Checks and parses the settings but leaves the rod unbuilt, for the public constructor or
// fromState to fill. batchOptions is parsed from the member given, since the parameter has been
// moved from by then.
Simulation::Simulation(FromState, std::vector<SettingArgument> arguments)
    : given(std::move(arguments)), batchOptions(parsedOptions(given))
{
}

// Delegates the parsing first, so a refused setting throws before any work on the scene begins.
Simulation::Simulation(std::vector<SettingArgument> arguments) : Simulation(FromState{}, std::move(arguments))
{
    setUpBatchScene(rod, batchOptions);
    // The tool refuses a ground that the core's rule lowers, with this message.
    if (rod.ground_height != batchOptions.ground) {
        char message[240];
        std::snprintf(message, sizeof message,
                      "--ground: expected at most %g in scene %d (not above a pinned point, nor %g above the rod), "
                      "got %g",
                      groundCeiling(rod), batchOptions.scene, groundRiseLimit, batchOptions.ground);
        throw SettingError(SettingError::Value, withKey(message));
    }
}

// Only the exceptions matter here; the parsed options are dropped.
void Simulation::checkArguments(const std::vector<SettingArgument>& arguments) { parsedOptions(arguments); }

// The rod and the step count are copied in the body, not in the initialiser list, so that the
// guard on other is already held and no step can change them midway. The busy flag is not copied:
// it belongs to each object.
Simulation::Simulation(const Simulation& other) : given(other.given), batchOptions(other.batchOptions)
{
    const Use use(other);
    rod = other.rod;
    taken = other.taken;
}

namespace {

// The model's settings, with the Poisson ratio its moduli give.
Settings liveSettings(const RodModel& model)
{
    Settings s = settingsOf(model);
    // From G = E / (2 (1 + nu)), solved for nu. With E = 5e6 and G = 2e6 this gives 5e6 / 4e6 - 1
    // = 0.25.
    s.poissonRatio = model.material.youngModulus / (2.0 * model.material.shearModulus) - 1.0;
    s.seed = static_cast<long long>(model.seed);
    return s;
}

// What applyLiveSettings writes, as it was, to put back exactly.
struct LiveFields {
    // Any field that applyLiveSettings can change has to be here as well, or a refused set would
    // leave it changed.
    double bend_u, bend_v, twist, timeStep, initialTimeStep, damping, contactFriction, ground;
    int iterations, newtonIterations;
    RodSolver solver;
    BendTwistForm form;
    RodMaterial material;
    Vector3 gravity;
    bool contact;

    static LiveFields of(const RodModel& m)
    {
        // The values are matched to the members by position, and many share a type, so this order
        // must follow the declarations above exactly; two swapped doubles would still compile.
        return {m.bend_u,  m.bend_v,          m.twist,         m.timeStep,       m.initialTimeStep,
                m.damping, m.contactFriction, m.ground_height, m.iterationCount, m.newtonIterations,
                m.solver,  m.bendTwistForm,   m.material,      m.gravity,        m.contactEnabled};
    }
    void restore(RodModel& m) const
    {
        // Written straight into the fields, past the rules that applyLiveSettings applies, so the
        // old values return bit for bit.
        m.bend_u = bend_u, m.bend_v = bend_v, m.twist = twist, m.timeStep = timeStep;
        m.initialTimeStep = initialTimeStep, m.damping = damping, m.contactFriction = contactFriction;
        m.ground_height = ground, m.iterationCount = iterations, m.newtonIterations = newtonIterations;
        m.solver = solver, m.bendTwistForm = form, m.material = material, m.gravity = gravity;
        m.contactEnabled = contact;
    }
};

} // namespace

std::string Simulation::get(const std::string& key) const
{
    const Use use(*this);
    if (key == "scene") {
        return std::to_string(batchOptions.scene);
    }
    // Read from the live model and not from the text that was given, so the answer is the value in
    // force now, defaults included.
    return settingText(liveSettings(rod), settingEntry(key));
}

void Simulation::set(const std::string& key, const std::string& text)
{
    const Use use(*this);
    if (key == "scene") {
        throw SettingError(SettingError::Value, "scene: takes effect at a build; make a new simulation with it");
    }
    const SettingEntry& entry = settingEntry(key);
    if (entry.applies != SettingApplies::AtOnce) {
        throw SettingError(SettingError::Value, key + ": takes effect at a build; make a new simulation with it");
    }
    // Starts from what the model holds now, so applying the result changes the one setting asked
    // for and keeps the others.
    Settings wanted = liveSettings(rod);
    const std::string refused = setSettingFromText(wanted, entry, text, key);
    if (!refused.empty()) {
        throw SettingError(SettingError::Value, refused);
    }
    // As the tool's --poisson and --shear: either one sets G, and the other is dropped.
    std::vector<SettingArgument> nextGiven;
    // The list is rebuilt without the old entry for this key. The two moduli settings count as
    // one: with a Poisson ratio of 0.25 given earlier, setting the shear modulus to 2e6 drops the
    // ratio and leaves only the modulus.
    for (const SettingArgument& a : given) {
        const bool moduli = key == "material.poisson_ratio" || key == "material.shear_modulus";
        const bool replaced =
            a.first == key || (moduli && (a.first == "material.poisson_ratio" || a.first == "material.shear_modulus"));
        if (!replaced) {
            nextGiven.push_back(a);
        }
    }
    nextGiven.emplace_back(key, text);
    // The model holds G and not the ratio, so a new ratio has to be turned into G before it is
    // applied; otherwise wanted would still carry the old one.
    if (key == "material.poisson_ratio") {
        wanted.shearModulus = shearModulusFromPoisson(wanted.youngModulus, wanted.poissonRatio);
    }
    // Checks the new value together with all the others. It runs before the rod is touched, so a
    // throw here leaves the simulation as it was.
    BatchOptions nextOptions = parsedOptions(nextGiven);
    const LiveFields before = LiveFields::of(rod);
    applyLiveSettings(wanted, rod);
    // The core's rules hold the ground and the radius to what the rod allows; the tool refuses a
    // value they would change rather than run with another, and so does this.
    char message[240] = "";
    if (rod.ground_height != wanted.ground) {
        std::snprintf(message, sizeof message,
                      "ground.height: expected at most %g in scene %d (not above a pinned point, nor %g above the "
                      "rod), got %g",
                      groundCeiling(rod), batchOptions.scene, groundRiseLimit, wanted.ground);
    } else if (rod.material.radius != wanted.radius) {
        std::snprintf(message, sizeof message,
                      "material.radius: expected at most %g m for this rod (half its shortest edge, so that edges "
                      "two apart stay clear at rest), got %g",
                      contactRadiusCeiling(rod), wanted.radius);
    }
    // An empty message means that the rod took the value unchanged. Otherwise the fields are put
    // back before the throw, so the caller keeps the simulation it had.
    if (message[0] != '\0') {
        before.restore(rod);
        throw SettingError(SettingError::Value, message);
    }
    // Recorded only after the rod has accepted the value, which keeps the settings used for
    // pickling in line with the model.
    given = std::move(nextGiven);
    batchOptions = nextOptions;
}

void Simulation::step(long long count)
{
    const Use use(*this);
    for (long long k = 0; k < count; ++k) {
        rod.SimulationStep();
        // Counted after each step and not added once at the end, so an exception part way leaves
        // the number of steps really completed.
        ++taken;
    }
}

void Simulation::turnEnd(double turns)
{
    const Use use(*this);
    // Written as a negated <= so that NaN, which fails every comparison, is refused too.
    if (!(std::fabs(turns) <= batchMaxEndTurnPerStep)) {
        char message[160];
        std::snprintf(message, sizeof message, "turn_end: expected at most a quarter turn either way, got %g", turns);
        throw SettingError(SettingError::Value, message);
    }
    constexpr double pi = 3.14159265358979323846;
    // Turns become radians: a quarter turn is passed on as pi / 2, about 1.5708. A false result
    // means that this scene has no clamped end.
    if (!turnClampedEnd(rod, 2.0 * pi * turns)) {
        throw SettingError(SettingError::Value, "turn_end: scene " + std::to_string(batchOptions.scene) +
                                                    " has no clamped end to turn; cantilever and plectoneme have");
    }
}

namespace {

void recordState(RecordedRun& r, const RodModel& m, long long step)
{
    const int n = m.pointCount;
    r.steps.push_back(step);
    r.times.push_back(m.time);
    // Reads n vectors as 3n doubles in a row, which relies on Vector3 being just x, y and z
    // without padding. With 40 points each call appends 120 values.
    const auto append = [n](std::vector<double>& to, const Vector3* from) {
        const double* d = &from->x;
        to.insert(to.end(), d, d + 3 * n);
    };
    append(r.positions, m.positions.data());
    append(r.ghostPositions, m.positions.data() + n);
    append(r.velocities, m.velocities.data());
    const RodEnergies e = rodEnergies(m);
    // The order of the three values is a contract with the Python run method, which splits them by
    // position.
    r.energies.insert(r.energies.end(), {e.kinetic, e.gravitational, e.elastic});
}

std::string seriesHeader(const std::vector<RunSetting>& settings, long long every)
{
    std::string header = "strandora python run:\n";
    for (const RunSetting& setting : settings) {
        header += setting.key + " = " + setting.value + (setting.unit.empty() ? "" : " " + setting.unit) + "\n";
    }
    // settings() leaves out the tool's own recording interval, so the one used by this run is
    // added by hand.
    header += "every = " + std::to_string(every) + "\n";
    header += "units: time s, positions m, velocity m/s, frame unit vectors, twist no unit";
    return header;
}

} // namespace

RecordedRun Simulation::run(long long steps, long long every, const std::string& pvd)
{
    // Besides refusing meaningless counts, this keeps every from being zero in the division and
    // the remainder below.
    if (steps < 0 || every < 1) {
        throw SettingError(SettingError::Value, "run: expected steps >= 0 and record_every >= 1, got " +
                                                    std::to_string(steps) + " and " + std::to_string(every));
    }
    const Use use(*this);
    RecordedRun record;
    // Room for the starting state, each multiple of every and a last state off the grid. Ten steps
    // recorded every 4 keep 0, 4, 8 and 10, which is 10 / 4 + 2 = 4. When the last step is itself
    // a multiple, one place stays spare.
    const std::size_t records = static_cast<std::size_t>(steps / every + 2);
    const std::size_t values = records * 3 * static_cast<std::size_t>(rod.pointCount);
    record.positions.reserve(values);
    record.ghostPositions.reserve(values);
    record.velocities.reserve(values);
    VtkSeries series;
    std::string error;
    if (!pvd.empty()) {
        // The path is checked and the series started before the first step, so a bad path costs no
        // simulation time and leaves the rod unmoved. The length test also refuses a bare ".pvd".
        if (pvd.size() <= 4 || pvd.compare(pvd.size() - 4, 4, ".pvd") != 0) {
            throw SettingError(SettingError::Value,
                               "pvd: expected a path ending in .pvd (the step files go beside it), got " +
                                   quotedArgument(pvd.c_str()));
        }
        if (!startVtkSeries(series, pvd, seriesHeader(settings(), every), error)) {
            throw OutputError("pvd: cannot write to " + quotedArgument(pvd.c_str()) + ": " + error);
        }
    }
    // Steps are numbered from the simulation's beginning and not from this run's: a second run
    // after 100 steps starts its record at 100. If writing fails, the run stops there, and the
    // steps already taken stay taken.
    const auto keep = [&](long long step) {
        recordState(record, rod, step);
        if (!pvd.empty() && !writeVtkStep(series, step, rod, error)) {
            throw OutputError("pvd: writing " + quotedArgument(series.failedPath.c_str()) + " failed: " + error);
        }
    };
    keep(taken);
    for (long long s = 1; s <= steps; ++s) {
        rod.SimulationStep();
        ++taken;
        // The last state is always kept: it is the one a caller most wants.
        if (s % every == 0 || s == steps) {
            // The two conditions share one call, so a last step that is also a multiple of every
            // is recorded once.
            keep(taken);
        }
    }
    return record;
}

// Takes no guard itself: run calls it while already holding one, and a second would throw. Other
// callers must hold a Use of their own, as the Python bindings do.
std::vector<RunSetting> Simulation::settings() const
{
    std::vector<RunSetting> kept;
    for (RunSetting& setting : runSettings(batchOptions, rod)) {
        if (setting.key != "program" && setting.key != "run.steps" && setting.key != "run.every" &&
            setting.key != "drive.end_turns") {
            kept.push_back(std::move(setting));
        }
    }
    return kept;
}

std::string Simulation::stateBytes() const
{
    const Use use(*this);
    return writeModel(rod);
}

Simulation Simulation::fromState(std::vector<SettingArgument> arguments, const std::string& bytes, long long taken)
{
    // The settings pass the same checks as for a new simulation, but no scene is set up: the rod's
    // whole state comes from the bytes.
    Simulation s(FromState{}, std::move(arguments));
    try {
        readModel(bytes, s.rod);
    } catch (const ArchiveError& e) {
        // Rethrown as a refused value, so unreadable bytes reach Python as a ValueError like any
        // other bad input.
        throw SettingError(SettingError::Value, std::string("cannot restore the simulation: ") + e.what());
    }
    s.taken = taken;
    return s;
}
