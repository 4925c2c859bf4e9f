#include "python/src/Simulation.h"

#include <cmath>
#include <cstdio>

#include "io/VtkSeries.h"
#include "python/src/ModelArchive.h"
#include "rod/Console.h"
#include "rod/EndTurning.h"
#include "rod/Measures.h"
#include "rod/SettingRanges.h"
#include "tools/BatchRun.h"

namespace {

thread_local std::vector<std::string>* captured = nullptr;

void captureLine(void* /*context*/, const char* text)
{
    if (captured != nullptr) {
        captured->emplace_back(text);
    } else {
        std::fputs(text, stdout);
    }
}

// The options of a run that belong to the tool, not to a simulation, and what stands for them here.
struct RunOption {
    const char* name;
    const char* instead;
};
constexpr RunOption runOptions[] = {
    {"steps", "step(n) or run(steps)"},
    {"output", "run(steps, pvd=PATH) or the views"},
    {"format", "run(steps, pvd=PATH) or the views"},
    {"every", "run(steps, record_every=K)"},
    {"summary", "the simulation's measures"},
    {"end-turns", "turn_end(turns) between steps"},
    {"help", "help(strandora)"},
};

// The settings as the tool's arguments; names may use _ for -.
std::vector<std::string> argumentTexts(const std::vector<SettingArgument>& arguments)
{
    std::vector<std::string> argv{"strandora"};
    for (const SettingArgument& a : arguments) {
        std::string name = a.first;
        for (char& c : name) {
            c = c == '_' ? '-' : c;
        }
        for (const RunOption& r : runOptions) {
            if (name == r.name) {
                throw SettingError(SettingError::Key, quotedArgument(a.first.c_str()) +
                                                          " is not a setting of a simulation; use " + r.instead);
            }
        }
        argv.push_back("--" + name + "=" + a.second);
    }
    return argv;
}

BatchOptions parsedOptions(const std::vector<SettingArgument>& arguments)
{
    const std::vector<std::string> texts = argumentTexts(arguments);
    std::vector<const char*> argv;
    for (const std::string& t : texts) {
        argv.push_back(t.c_str());
    }
    const ParsedArguments parsed = parseBatchArguments(static_cast<int>(argv.size()), argv.data());
    if (parsed.action != ParsedArguments::Run) {
        const bool unknown = parsed.error.compare(0, 15, "unknown option ") == 0;
        throw SettingError(unknown ? SettingError::Key : SettingError::Value, parsed.error);
    }
    return parsed.options;
}

} // namespace

void installConsoleCapture() { setConsoleSink(captureLine, nullptr); }

ConsoleCapture::ConsoleCapture(std::vector<std::string>& lines) : previous(captured) { captured = &lines; }

ConsoleCapture::~ConsoleCapture() { captured = previous; }

Simulation::Use::Use(const Simulation& s) : sim(s)
{
    if (sim.inUse.exchange(true)) {
        throw BusyError("the simulation is being stepped in another thread; wait for that call to return");
    }
}

Simulation::Use::~Use() { sim.inUse.store(false); }

Simulation::Simulation(FromState, std::vector<SettingArgument> arguments)
    : given(std::move(arguments)), batchOptions(parsedOptions(given))
{
}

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
        throw SettingError(SettingError::Value, message);
    }
}

Simulation::Simulation(const Simulation& other) : given(other.given), batchOptions(other.batchOptions)
{
    const Use use(other);
    rod = other.rod;
    taken = other.taken;
}

void Simulation::step(long long count)
{
    const Use use(*this);
    for (long long k = 0; k < count; ++k) {
        rod.SimulationStep();
        ++taken;
    }
}

void Simulation::turnEnd(double turns)
{
    const Use use(*this);
    if (!(std::fabs(turns) <= batchMaxEndTurnPerStep)) {
        char message[160];
        std::snprintf(message, sizeof message, "turn_end: expected at most a quarter turn either way, got %g", turns);
        throw SettingError(SettingError::Value, message);
    }
    constexpr double pi = 3.14159265358979323846;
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
    const auto append = [n](std::vector<double>& to, const Vector3* from) {
        const double* d = &from->x;
        to.insert(to.end(), d, d + 3 * n);
    };
    append(r.positions, m.positions.data());
    append(r.ghostPositions, m.positions.data() + n);
    append(r.velocities, m.velocities.data());
    const RodEnergies e = rodEnergies(m);
    r.energies.insert(r.energies.end(), {e.kinetic, e.gravitational, e.elastic});
}

std::string seriesHeader(const BatchOptions& options, const RodModel& model, long long every)
{
    std::string header = "strandora python run:\n";
    for (const RunSetting& setting : runSettings(options, model)) {
        if (setting.key != "program" && setting.key != "steps" && setting.key != "end_turns") {
            header += setting.key + " = " + setting.value + (setting.unit.empty() ? "" : " " + setting.unit) + "\n";
        }
    }
    header += "every = " + std::to_string(every) + "\n";
    header += "units: time s, positions m, velocity m/s, frame unit vectors, twist no unit";
    return header;
}

} // namespace

RecordedRun Simulation::run(long long steps, long long every, const std::string& pvd)
{
    if (steps < 0 || every < 1) {
        throw SettingError(SettingError::Value, "run: expected steps >= 0 and record_every >= 1, got " +
                                                    std::to_string(steps) + " and " + std::to_string(every));
    }
    const Use use(*this);
    RecordedRun record;
    const std::size_t records = static_cast<std::size_t>(steps / every + 2);
    const std::size_t values = records * 3 * static_cast<std::size_t>(rod.pointCount);
    record.positions.reserve(values);
    record.ghostPositions.reserve(values);
    record.velocities.reserve(values);
    VtkSeries series;
    std::string error;
    if (!pvd.empty()) {
        if (pvd.size() <= 4 || pvd.compare(pvd.size() - 4, 4, ".pvd") != 0) {
            throw SettingError(SettingError::Value,
                               "pvd: expected a path ending in .pvd (the step files go beside it), got " +
                                   quotedArgument(pvd.c_str()));
        }
        if (!startVtkSeries(series, pvd, seriesHeader(batchOptions, rod, every), error)) {
            throw std::runtime_error("pvd: cannot write to " + quotedArgument(pvd.c_str()) + ": " + error);
        }
    }
    const auto keep = [&](long long step) {
        recordState(record, rod, step);
        if (!pvd.empty() && !writeVtkStep(series, step, rod, error)) {
            throw std::runtime_error("pvd: writing " + quotedArgument(series.failedPath.c_str()) + " failed: " + error);
        }
    };
    keep(taken);
    for (long long s = 1; s <= steps; ++s) {
        rod.SimulationStep();
        ++taken;
        // The last state is always kept: it is the one a caller most wants.
        if (s % every == 0 || s == steps) {
            keep(taken);
        }
    }
    return record;
}

std::string Simulation::stateBytes() const
{
    const Use use(*this);
    return writeModel(rod);
}

Simulation Simulation::fromState(std::vector<SettingArgument> arguments, const std::string& bytes, long long taken)
{
    Simulation s(FromState{}, std::move(arguments));
    try {
        readModel(bytes, s.rod);
    } catch (const ArchiveError& e) {
        throw SettingError(SettingError::Value, std::string("cannot restore the simulation: ") + e.what());
    }
    s.taken = taken;
    return s;
}
