#pragma once

#include <memory>
#include <string>
#include <vector>

#include "rod/RodModel.h"
#include "rod/SceneTable.h"
#include "rod/Scenes.h"
#include "rod/SettingRanges.h"
#include "settings/SettingsTable.h"

// What one headless run does: which scene, how it is set up, how long it runs and what it writes.
// Vtk: a VTK XML series (io/VtkSeries.h), --output naming its .pvd collection.
enum class StateFormat { Csv, Json, Vtk };
enum class SummaryFormat { Table, Json };
// Gravity as the scene sets it, or forced on (the scenes' own) or off after the build.
enum class GravitySetting { Scene, On, Off };

// Bounds of the accepted values, the settings table's (rod/SettingRanges.h has their reasons).
constexpr int batchMaxScene = sceneCount - 1;
constexpr int batchMinPoints = pointCountRange.low;
constexpr int batchMaxPoints = pointCountRange.high;
constexpr long long batchMinSteps = stepCountRange.low;
constexpr long long batchMaxSteps = stepCountRange.high;
constexpr double batchRestLimit = restValueRange.high; // the range the rest-value keys keep
constexpr long long batchMaxEvery = batchMaxSteps;
constexpr double batchMaxFriction = contactFrictionRange.high;
constexpr double batchMaxEndTurns = endTurnsRange.high;
// The most the clamped end turns in one step, in turns: past a half turn a step the frame of the
// turned edge cannot tell the turn from one the other way, and a whole turn from none; a quarter
// keeps every step well clear of that.
constexpr double batchMaxEndTurnPerStep = 0.25;
// Point loads and the held end's motion: each component of a force (N), of the end's velocity
// (m/s) and its turn rate (rad/s) at most this large either way.
constexpr double batchMaxLoad = 1e9;
constexpr double batchMaxEndSpeed = 1000.0;
constexpr double batchMaxEndTurnRate = 1000.0;
// The solver settings and the ground take the ranges the viewer's panel has (rod/SettingRanges.h).

// The position-based solver's settings and gravity, the model's own by default: what a run sets
// and what the soak sweeps.
struct SolverSettings {
    int iterations = RodModel().iterationCount;
    double damping = RodModel().damping;
    double stretchStiffness = RodModel().stretchStiffness;
    double ghostDistanceStiffness = RodModel().ghostDistanceStiffness;
    double bisectorStiffness = RodModel().bisectorStiffness;
    GravitySetting gravity = GravitySetting::Scene;
};

struct SceneDescription;

// A run of a scene file (tools/BatchSceneFile.h): the file's path and its description, whose shape,
// rest shape, fixed points and clamped edges the run builds with the options' settings. Unset, the
// run builds the built-in scene.
struct BatchSceneFileOptions {
    std::string path;
    std::shared_ptr<const SceneDescription> description;
};

struct BatchOptions : SolverSettings {
    int scene = 0;
    int points = 99;
    long long steps = 300;
    // The model's own defaults, as are the solver settings above.
    double bend_u = RodModel().bend_u;
    double bend_v = RodModel().bend_v;
    double twist = RodModel().twist;
    double ground = RodModel().ground_height;
    BendTwistForm bendTwistForm = RodModel().bendTwistForm;
    // The direct solver and its material (SI units), the time step for both solvers.
    RodSolver solver = RodModel().solver;
    int newtonIterations = RodModel().newtonIterations;
    double timeStep = RodModel().initialTimeStep; // s
    // The moduli: E as given, else the scene's own (the knot's cord has its own); G as given, else
    // E / (2 (1 + nu)) when E or nu is given, else the scene's own. G and nu are never both given.
    double youngModulus = RodMaterial().youngModulus; // Pa, used when youngGiven
    double shearModulus = RodMaterial().shearModulus; // Pa, used when shearGiven
    double poissonRatio = 0.5;                        // no unit
    bool youngGiven = false;
    bool shearGiven = false;
    bool poissonGiven = false;
    bool moduliGiven = false;               // any of the three
    double radius = RodMaterial().radius;   // m
    double density = RodMaterial().density; // kg/m^3
    double endTurns = 0.0;                  // whole turns of the clamped end, at a steady rate over the run
    bool endTurnsGiven = false;             // refused in a scene without a clamped end
    double endDistance = RodModel().plectonemeEndDistance; // scene 6's ends apart, a fraction of the rod's length
    // The rod's length in m (RodModel::rodLength): its points length / (points - 1) apart. Unset,
    // each scene keeps its own spacing and the length follows the point count.
    double length = RodModel().rodLength;
    bool lengthGiven = false;
    std::string output; // empty: no state output; "-": standard output
    StateFormat format = StateFormat::Csv;
    long long every = 1;
    SummaryFormat summary = SummaryFormat::Table;
    // Contact between edges: -1 leaves the scene's own choice, 0 off, 1 on; and its friction.
    int contact = -1;
    // Whether a rest value was given: scenes 6 and 7 keep their straight rest shape otherwise.
    bool restGiven = false;
    double contactFriction = RodModel().contactFriction;
    // The seed of rand, which jitters a degenerate frame; 1 gives what an unseeded run gives.
    long long seed = Settings().seed;
    // The scene settings given on the command line; parseBatchArguments gives every other one the
    // chosen scene's default (rod/SceneTable.h). Options set in code keep what they are set to.
    SceneSettingSet given = 0;
    BatchSceneFileOptions sceneFile;

    // Point loads and the held end's motion over the whole run (rod/Loads.h), SI units: each
    // --load's point and force (N); the end's velocity (m/s) and turn rate (rad/s), moving the
    // scene's last clamped edge, else its last fixed point (batchEndMotion, tools/BatchRun.h).
    std::vector<PointLoad> loads;
    Vector3 endVelocity{};
    double endTurnRate = 0.0;
    bool endMotionGiven = false;
};

// The options' values of the settings table's entries, and one entry's value taken from settings
// as if given on the command line (options.given and the other given flags marked). A scene file
// or --set goes through these as an option does.
Settings batchSettings(const BatchOptions& options);
void setBatchSetting(BatchOptions& options, const Settings& settings, const SettingEntry& entry);

// The chosen scene's defaults in every scene setting not in options.given.
void applySceneDefaults(BatchOptions& options);

struct ParsedArguments {
    enum Action { Run, ShowHelp, Fail };
    Action action = Run;
    BatchOptions options;
    std::string error; // when Fail: one line naming the argument and what it accepts
};

// argv -> options or an error, with no side effect: argv[0] is the program name and is skipped.
// Both "--name value" and "--name=value" are accepted; an option given twice is refused, as are
// --shear and --poisson together (either one sets G). --scene takes a number or a name; the
// scene's defaults fill the scene settings not given, and a point count below the scene's minimum
// is refused.
ParsedArguments parseBatchArguments(int argc, const char* const argv[]);

// text in quotes, safe for a one-line message: control and non-ASCII bytes escaped, text past
// limit bytes cut.
std::string quotedArgument(const char* text, std::size_t limit = 40);

// The known option nearest to an unknown name, when one is near enough to be a likely typo
// ("--point" gives "--points"); else empty.
std::string nearestOption(const std::string& name);

// The --help text, also shown after every argument error.
std::string batchUsage();
