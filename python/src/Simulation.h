#pragma once

#include <atomic>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "rod/RodModel.h"
#include "settings/SettingsTable.h"
#include "tools/BatchOptions.h"
#include "tools/BatchRun.h"

// One simulation of the Python module: a model built from settings exactly as strandora-batch
// builds it, and stepped exactly as the tool steps it, so that both give the same numbers. The
// model is built once: its arrays never move or change size while the simulation lives, so views
// of them stay valid; another point count is another simulation.

// A refused setting or call, with the batch tool's message. Key: no setting of that name.
struct SettingError : std::runtime_error {
    enum Kind { Value, Key };
    Kind kind;
    SettingError(Kind k, const std::string& message) : std::runtime_error(message), kind(k) {}
};

// A call on a simulation that another thread is stepping.
struct BusyError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A file of the series that could not be written.
struct OutputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One setting as given: its name and its value as text.
using SettingArgument = std::pair<std::string, std::string>;

// What run() records: the state at steps 0, k, 2k, ... and always at the last, with the energies.
struct RecordedRun {
    std::vector<long long> steps;
    std::vector<double> times;
    std::vector<double> positions;      // records x points x 3
    std::vector<double> ghostPositions; // records x points x 3, row 0 the placeholder slot
    std::vector<double> velocities;     // records x points x 3
    std::vector<double> energies;       // records x 3: kinetic, gravitational, elastic (J)
};

class Simulation {
  public:
    explicit Simulation(std::vector<SettingArgument> arguments);
    // Checks the settings as the constructor does, short of the build: the table's ranges and the
    // tool's checks across settings. Throws SettingError.
    static void checkArguments(const std::vector<SettingArgument>& arguments);
    Simulation(const Simulation& other);
    Simulation& operator=(const Simulation&) = delete;

    const std::vector<SettingArgument>& arguments() const { return given; }
    const BatchOptions& options() const { return batchOptions; }
    RodModel& model() { return rod; }
    const RodModel& model() const { return rod; }
    long long stepsTaken() const { return taken; }

    // Every setting as the batch tool records a run's, less what belongs to the tool's run alone (the
    // program, its steps, how often it writes, the end turns spread over them). Called under Use.
    std::vector<RunSetting> settings() const;

    // A setting by the table's key (or "scene"), as text that reads back exactly.
    std::string get(const std::string& key) const;
    // Sets a setting that takes effect at once, checked as the table and the batch tool check it;
    // one that takes effect at a build is refused (another point count is another simulation).
    void set(const std::string& key, const std::string& text);

    void step(long long count);
    // Turns the clamped end (the cantilever's, the plectoneme's far one) by this many turns, at most
    // a quarter turn, as the tool's --end-turns does before a step.
    void turnEnd(double turns);
    // Steps and records; with pvd not empty, writes the recorded states as a series there too.
    RecordedRun run(long long steps, long long every, const std::string& pvd);

    // The whole state, and a simulation from it: the settings as given and the model's bytes.
    std::string stateBytes() const;
    static Simulation fromState(std::vector<SettingArgument> arguments, const std::string& bytes, long long taken);

    // Held while the model is read or changed: a second holder in another thread is refused.
    class Use {
      public:
        explicit Use(const Simulation& s);
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

      private:
        const Simulation& sim;
    };

  private:
    struct FromState {};
    Simulation(FromState, std::vector<SettingArgument> arguments);

    std::vector<SettingArgument> given;
    BatchOptions batchOptions;
    RodModel rod;
    long long taken = 0;
    mutable std::atomic<bool> inUse{false};
};

// Routes the core's console lines of the calling thread into a list for its lifetime. Per thread,
// so that simulations stepped in different threads each keep their own lines.
class ConsoleCapture {
  public:
    explicit ConsoleCapture(std::vector<std::string>& lines);
    ~ConsoleCapture();
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

  private:
    std::vector<std::string>* previous;
};
// Installs the process-wide sink that ConsoleCapture relies on; once, at import.
void installConsoleCapture();
