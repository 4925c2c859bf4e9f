#pragma once

#include <string>

#include "rod/RodModel.h"

// What one headless run does: which scene, how it is set up, how long it runs and what it writes.
enum class StateFormat { Csv, Json };
enum class SummaryFormat { Table, Json };

// Bounds of the accepted values. The upper bounds keep a typo from asking for more memory or time
// than any machine has: the slot arrays grow with the points, the per-step timings with the steps.
constexpr int batchMaxScene = 4;
constexpr int batchMinPoints = 2;
constexpr int batchMaxPoints = 100000;
constexpr long long batchMinSteps = 1;
constexpr long long batchMaxSteps = 10000000;
constexpr double batchRestLimit = 2.0; // the range the rest-value keys keep
// Far beyond any sensible ground, and small enough that squared distances to it stay finite.
constexpr double batchGroundLimit = 1e6;
constexpr int batchMaxIterations = 1000;
constexpr long long batchMaxEvery = batchMaxSteps;
constexpr double batchMaxFriction = 10.0;

struct BatchOptions {
    int scene = 0;
    int points = 99;
    long long steps = 300;
    // The model's own defaults.
    double bend_u = RodModel().bend_u;
    double bend_v = RodModel().bend_v;
    double twist = RodModel().twist;
    double ground = RodModel().ground_height;
    int iterations = RodModel().iterationCount;
    std::string output; // empty: no state output; "-": standard output
    StateFormat format = StateFormat::Csv;
    long long every = 1;
    SummaryFormat summary = SummaryFormat::Table;
    // Contact between edges: -1 leaves the scene's own choice, 0 off, 1 on; and its friction.
    int contact = -1;
    double contactFriction = RodModel().contactFriction;
};

struct ParsedArguments {
    enum Action { Run, ShowHelp, Fail };
    Action action = Run;
    BatchOptions options;
    std::string error; // when Fail: one line naming the argument and what it accepts
};

// argv -> options or an error, with no side effect: argv[0] is the program name and is skipped.
// Both "--name value" and "--name=value" are accepted; a later repetition overrides an earlier one.
ParsedArguments parseBatchArguments(int argc, const char* const argv[]);

// text in quotes, safe for a one-line message: control and non-ASCII bytes escaped, long text cut.
std::string quotedArgument(const char* text);

// The --help text, also shown after every argument error.
std::string batchUsage();
