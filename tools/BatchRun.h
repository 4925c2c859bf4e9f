#pragma once

#include <csignal>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "rod/Measures.h"
#include "rod/RodModel.h"
#include "tools/BatchOptions.h"
#include "tools/OutputFile.h"

// Builds the chosen scene with the solver settings given and the gravity it has in the viewer
// (unless --gravity overrides it), then sets the rest values as given: after the build, so the
// viewer's tighter clamp before a rebuild does not apply. The ground takes the core's rule
// (boundedGroundHeight); the caller refuses a ground the rule would lower.
void setUpBatchScene(RodModel& model, const BatchOptions& options);

// Why the scene cannot run these options, or empty: a ground the core's rule would lower (above a
// pinned point, or too far above the rod), end turns in a scene without a clamped end, or the
// clamped end turned more than a quarter turn in a step by the turns given and the scene's own
// turning together. Builds the scene quietly to find out.
std::string sceneSettingsError(const BatchOptions& options);

// The motion --move-end and --turn-end impose for the whole run on the built scene's held end: its
// last clamped edge, else its last fixed rod point; one naming neither when the scene holds no end.
ImposedMotion batchEndMotion(const RodModel& model, const BatchOptions& options);

// One setting that shaped a run, as the run used it (read from the model after the set-up): its
// key, its value as text that reads back exactly (numbers in decimal or scientific notation, flags
// and choices by the settings table's words), whether that text is a number, a flag (true or
// false) or a word, and its unit ("" for none).
struct RunSetting {
    enum Kind { Number, Flag, Word };
    std::string key;
    std::string value;
    Kind kind = Number;
    std::string unit;
};
// Every setting of the run, from the options and the model as set up: the program and its
// version, the scene by number and name, every entry of the settings table by its key, the
// gravity's acceleration and the rod's built length.
std::vector<RunSetting> runSettings(const BatchOptions& options, const RodModel& model);

// The program's version, as the build states it.
const char* batchVersion();

// Height of the lowest rod point above the ground; negative when one is below it. Ghost points
// take no part in ground contact and are left out.
double lowestPointAboveGround(const RodModel& model);

struct RunSummary {
    long long steps = 0;
    double simulatedTime = 0.0;
    double medianStepMs = 0.0;      // wall time of SimulationStep alone
    double maxEdgeError = 0.0;      // worst over every state of the run
    double lowestAboveGround = 0.0; // worst over every state of the run
    DarbouxDistance darboux;        // at the end of the run
    unsigned long long degenerateFrames = 0;
    double youngModulus = 0.0; // Pa, the run's (scene 7 sets its cord's)
    double shearModulus = 0.0; // Pa
    // Contact between edges: the contacts at the end of the run and the smallest centre-line gap
    // over its steps (m); NaN when contact was off or no pair came within reach.
    int contacts = 0;
    double smallestGap = std::numeric_limits<double>::quiet_NaN();
    // The direct solver's Newton solves a step (sub-steps and their retries); NaN for the
    // position-based solver.
    double solvesPerStep = std::numeric_limits<double>::quiet_NaN();
    // The direct solver's steps left unconverged at its finest sub-step (each said on the console),
    // and the turns of twist lost by a joint passing half a turn; -1 for the position-based solver.
    long long unconvergedSteps = -1;
    long long twistTurnsLost = -1;
    // Twist, writhe and the turns made at the end, in turns, for a scene that turns its clamped end
    // (the plectoneme); not shown in the others.
    LinkingFigures linking;
    // Pairs of edges that passed through each other between consecutive steps (crossingsBetween),
    // summed over every step of the run, written or not; -1 when contact was off.
    long long crossings = -1;
    // The rod's energies at the end of the run, J (rodEnergies).
    RodEnergies energies;
    // What the run was, written at the head of the summary; empty when not known.
    std::vector<RunSetting> settings;
    // The cantilever's tip from beam theory's at the end, over the beam's length
    // (cantileverTipOffTheory); NaN in the other scenes or where the theory does not hold.
    double tipOffTheory = std::numeric_limits<double>::quiet_NaN();
    // The solver's stages and the wall time each took, ms per step, averaged over the run.
    std::vector<std::pair<std::string, double>> stageMsPerStep;
};

// The stages of the model's solver and their wall time per step so far, ms.
std::vector<std::pair<std::string, double>> stageMsPerStep(const RodModel& model);

// Collects the measures while a run goes on: start on the built model, then one call per step.
struct RunTracker {
    std::vector<double> stepMs;
    double maxEdgeError = 0.0;
    double lowestAboveGround = 0.0;
    unsigned long long degenerateAtStart = 0;
    double smallestGap = std::numeric_limits<double>::quiet_NaN();
    unsigned long long solvesAtStart = 0;
    unsigned long long unconvergedAtStart = 0;
    unsigned long long twistSlipsAtStart = 0;
    std::vector<Vector3> previousPositions; // the state before the step, for the crossings
    long long crossings = 0;
    bool crossingsCounted = false; // a step with contact on was tracked
};
void startTracking(RunTracker& tracker, const RodModel& model, long long plannedSteps);
void trackStep(RunTracker& tracker, const RodModel& model, double stepMs);
RunSummary finishTracking(const RunTracker& tracker, const RodModel& model);

// One aligned table for people, or one JSON object on one line for scripts.
std::string summaryTable(const BatchOptions& options, const RunSummary& summary);
std::string summaryJson(const BatchOptions& options, const RunSummary& summary);

// The state of every rod point and ghost point (the placeholder slot n is left out) at chosen
// steps with the rod's energies at each, as CSV rows under comment lines ("# key = value unit",
// the run's settings) and a header line, or as one JSON document streamed frame by frame after
// its run block of the same settings.
// Written directly (standard output, a pipe), each frame is handed over whole before the run goes
// on, so that an interrupted run can say which steps the reader has.
struct StateWriter {
    OutputFile* file = nullptr;
    StateFormat format = StateFormat::Csv;
    bool anyFrame = false;
    long long lastWholeStep = -1; // the last step whose state has reached a direct output in full
};
void beginStates(StateWriter& writer, OutputFile& file, const BatchOptions& options, const RodModel& model);
void beginStates(StateWriter& writer, OutputFile& file, const BatchOptions& options,
                 const std::vector<RunSetting>& settings);
void writeState(StateWriter& writer, long long step, const RodModel& model);
void endStates(StateWriter& writer);

// Where a run writes: the descriptor of the tool's standard output, its standard error, whether to
// draw a progress bar there, and a flag a signal handler raises to stop the run early.
struct BatchStreams {
    int out = 1;
    FILE* err = stderr;
    bool progress = false;
    const volatile std::sig_atomic_t* stop = nullptr;
};

// The whole run: opens the output, simulates, writes the states and the summary. Returns the exit
// status: 0 done, 1 output failed while writing, 2 output not writable or a ground the scene does
// not allow, 130 stopped by a signal.
int runBatch(const BatchOptions& options, const BatchStreams& streams);

// The one-line error and the usage for bad arguments; returns exit status 2.
int reportUsageError(FILE* err, const std::string& message);
