#pragma once

#include <string>
#include <vector>

#include "rod/RodModel.h"
#include "tools/BatchOptions.h"

// A long run of one scene that watches for the rod coming apart: after every step, every position
// and velocity must be finite, no edge longer than twice its rest length, no coordinate of a slot
// more than 50 m outside the box the rod filled at the start, and the model must have printed at most one console line
// in the step.
struct SoakConfiguration : SolverSettings {
    int scene = 0;
    int points = 99;
    double bend_u = 0.0; // rest values, set after the build, as the keys can
    double bend_v = 0.0;
    double twist = 0.0;
    double ground = 0.0; // where the ground starts
    // When not zero, the ground moves by this much a step, up and down between -sweepBound and
    // sweepBound, as a held arrow key moves it.
    double groundSweep = 0.0;
    BendTwistForm bendTwistForm = RodModel().bendTwistForm;
    // The direct solver takes the rest values, gravity, the ground and the points from here and
    // its own settings at their defaults; it is held to directSoakMaxEdgeRatio.
    RodSolver solver = RodSolver::Iterative;
};

constexpr double soakSweepBound = 3.0;
constexpr double soakMaxEdgeRatio = 2.0;
constexpr double soakMaxTravel = 50.0;
constexpr int soakMaxConsoleLinesPerStep = 1;

struct SoakResult {
    long long steps = 0;         // steps taken: all those asked for, unless the rod failed
    double worstEdgeRatio = 0.0; // longest edge over its rest length, over every step
    long long worstEdgeStep = 0; // the step that reached it
    double farthestTravel = 0.0; // farthest a slot got beyond the rod's reach, over every step
    int mostConsoleLines = 0;    // console lines printed in one step, the most of any step
    unsigned long long degenerateFrames = 0;
    long long failedStep = 0; // the first step that broke a criterion, 0 when none did
    std::string failure;      // what broke, when one did
};

// The criteria on one state; start holds every slot's starting position.
struct SoakState {
    bool finite = true;
    double edgeRatio = 0.0; // the longest edge over its rest length; NaN when an edge is not finite
    double travel = 0.0;    // how far the farthest slot is beyond the rod's reach, in any coordinate
};
SoakState soakState(const RodModel& model, const std::vector<Vector3>& start);

// The ground height of a sweeping configuration at a step: a triangle wave from the start height.
double sweptGround(const SoakConfiguration& configuration, long long step);

// Runs the configuration for steps steps, stopping at the first step that breaks a criterion. The
// model's console lines are counted, not shown.
SoakResult runSoak(const SoakConfiguration& configuration, long long steps);

// Every scene at each of the point counts, with the rest values at the middle and the eight corners
// of [-2, 2]^3, and each of the starting grounds, all sweeping by groundSweep a step (0: fixed).
std::vector<SoakConfiguration> soakConfigurations(const std::vector<int>& points, const std::vector<double>& grounds,
                                                  double groundSweep);

// The corners of every solver setting's range (rod/SettingRanges.h), each corner once, with the
// scene's own gravity and the other, for every scene at each point count, with the default rest
// values and a level ground.
std::vector<SoakConfiguration> settingCornerConfigurations(const std::vector<int>& points);

// Every pair of range ends of the position-based settings, for every scene at each point count:
// the rest values bend_u, bend_v and twist (each at -2 or 2), the passes, the damping, the
// ghost-distance stiffness, the bend-and-twist form (while the world form is selectable), gravity
// (off or on) and the ground (a fixed
// -10 m, or asked for 10 m before every step, so that it rises under the rod as fast as the
// ground rule lets it). Each pair of ends of any two settings meets in some run: seven runs of
// the nine settings (a covering array; the first with every setting at its low end, the last at
// its high end) with the position-based solver, and seven of the five settings that the direct
// solver shares with it (rest values, gravity, ground) with the direct one. The stretch and
// bisector stiffnesses have a single value.
std::vector<SoakConfiguration> settingPairConfigurations(const std::vector<int>& points);

// One line: the configuration, then the figures and the verdict.
std::string soakLine(const SoakConfiguration& configuration, const SoakResult& result);

// The direct solver's soak: every direct-solver and contact setting at each end of its range, one at
// a time with the others at their defaults, and two real materials, steel and rubber, for every
// scene. A run fails when a position or velocity is not finite, an edge passes 1.1 times its rest
// length, a slot gets 50 m beyond the rod's reach (as in the soak above), the model prints more
// than two console lines in a step (the solver says each thing once a step: degenerate frames met,
// and how its step ended short of converging), or the run takes more than 50 Newton solves a step
// on average.
constexpr double directSoakMaxEdgeRatio = 1.1;
constexpr double directSoakMaxSolvesPerStep = 50.0;
constexpr int directSoakMaxConsoleLinesPerStep = 2;

// The ends by name ("young-low", "steel", ...), in a fixed order.
std::vector<std::string> directSettingEnds();

// The run of one end: the batch tool's options for the scene and point count with the direct solver
// and that end; false for an unknown name.
bool directSoakOptions(const std::string& end, int scene, int points, BatchOptions& options);

struct DirectSoakResult {
    long long steps = 0;
    double worstEdgeRatio = 0.0;
    long long worstEdgeStep = 0;
    double farthestTravel = 0.0;
    double solvesPerStep = 0.0;
    int mostConsoleLines = 0; // console lines printed in one step, the most of any step
    long long failedStep = 0;
    std::string failure; // empty when the run held
};

// Runs the options for steps steps (console lines counted, not shown), stopping at the first step
// that breaks a criterion; the solves a step are judged over the steps run.
DirectSoakResult runDirectSoak(const BatchOptions& options, long long steps);

// One line: the end, the scene and points, the figures and the verdict.
std::string directSoakLine(const std::string& end, const BatchOptions& options, const DirectSoakResult& result);
