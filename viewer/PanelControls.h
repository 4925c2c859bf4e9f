#pragma once

#include <string>
#include <vector>

#include "rod/Measures.h"
#include "rod/RodModel.h"
#include "rod/SceneTable.h"
#include "rod/SettingRanges.h"
#include "settings/SettingsTable.h"
#include "viewer/Input.h"
#include "viewer/ViewerState.h"

// What the panel's widgets asked for in one frame. The panel only fills this in; applying it goes
// through the same operations as the keys, so a control and its key cannot drift apart.
struct PanelRequests {
    // The settings the sliders and fields set, each an entry of the settings table and the value
    // asked for; applied in the table's order, each held to its entry's range.
    struct Setting {
        const SettingEntry* entry;
        double value;
    };
    std::vector<Setting> settings;

    int scene = -1;       // a scene button: 0 to sceneCount - 1
    std::string openFile; // the Open button: a scene file's path (viewer/MainLoop.h: openSceneFile)
    bool rebuild = false;
    bool sceneDefaults = false; // the scene-defaults button: every setting the scene's own again
    bool togglePause = false;
    bool singleStep = false;
    bool screenshot = false;
    bool toggleRecording = false;
    bool frameRod = false;   // as C
    bool startView = false;  // as Home
    int drawMode = -1;       // 0 to 3
    int pointCountSteps = 0; // the - and + buttons: -1 or +1
    int pointCount = -1;     // the slider: moved towards in steps of two
    bool setBendU = false;
    double bendU = 0.0;
    bool setBendV = false;
    double bendV = 0.0;
    bool setTwist = false;
    double twist = 0.0;
    bool setGroundHeight = false;
    double groundHeight = 0.0;

    // What no key reaches. These named fields, and those above, are applied as their entries of the
    // settings table are (applyPanelSetting).
    bool setIterationCount = false;
    int iterationCount = 0;
    bool setDamping = false;
    double damping = 0.0;
    bool setStretchStiffness = false;
    double stretchStiffness = 0.0;
    bool setGhostDistanceStiffness = false;
    double ghostDistanceStiffness = 0.0;
    bool setBisectorStiffness = false;
    double bisectorStiffness = 0.0;
    bool setGravity = false;
    bool gravityOn = false;
    bool setBendTwistForm = false;
    BendTwistForm bendTwistForm = BendTwistForm::Constraint;

    // The direct solver and its material (SI units).
    bool setSolver = false;
    RodSolver solver = RodSolver::Iterative;
    bool setNewtonIterations = false;
    int newtonIterations = 0;
    bool setTimeStep = false;
    double timeStep = 0.0; // s
    bool setYoungModulus = false;
    double youngModulus = 0.0; // Pa
    bool setShearModulus = false;
    double shearModulus = 0.0; // Pa
    bool setPoissonRatio = false;
    double poissonRatio = 0.0;
    bool setRadius = false;
    double radius = 0.0; // m
    bool setDensity = false;
    double density = 0.0; // kg/m^3
    int endTurnSteps = 0; // as [ and ]: -1 or +1
    bool setEndDistance = false;
    double endDistance = 0.0; // the plectoneme's ends apart, a fraction of the rod's length
    bool setRodLength = false;
    double rodLength = 0.0; // m; 0 gives each scene its own spacing back

    // Contact between edges.
    bool toggleContact = false; // as K
    bool setContactFriction = false;
    double contactFriction = 0.0;
};

// Limits of the panel's own fields: the core's setting ranges. Every value that reaches the model
// through a request is held to its slider's range, typed ones too; a NaN is ignored.
constexpr int minIterationCount = iterationCountRange.low;
constexpr int maxIterationCount = iterationCountRange.high;
constexpr double minDamping = dampingRange.low;
constexpr double maxDamping = dampingRange.high;
// The ground slider's range; the core's ground rule bounds it further.
constexpr double groundSliderBound = groundHeightRange.high;

// A new E alone carries G with it at the rod's Poisson ratio; a G or a ratio set with it wins.
void applyPanelRequests(ViewerState& state, RodModel& model, const PanelRequests& requests);
// One setting of a request: held to its entry's range, then put into the model as its key would
// (the rest values and the ground printing their new values, the point count moving by the keys'
// steps); a NaN changes nothing.
void applyPanelSetting(ViewerState& state, RodModel& model, const SettingEntry& entry, double value,
                       const PanelRequests& request);

// Cycles the draw mode as the F key does until it is mode (0 to 3).
void selectDrawMode(ViewerState& state, int mode);
// The requested point count moved by the point-count keys' steps as near to target as the odd
// counts in [9, 421] allow. Asks for a rebuild only when the count changes.
void movePointCountTowards(ViewerState& state, unsigned int target);

// The solver settings: iterations count at once; stiffness is turned into each constraint's
// per-pass factor when a scene is built, so it takes effect at the next build.
void setIterationCount(RodModel& model, int count);
void setDamping(RodModel& model, double damping);
void setStretchStiffness(RodModel& model, double stiffness);
void setGhostDistanceStiffness(RodModel& model, double stiffness);
void setBisectorStiffness(RodModel& model, double stiffness);
// Gravity off, or on as in every scene but the weightless one; a setting of the user's, kept from
// scene to scene until the scene-defaults button (viewer/MainLoop.h).
void setGravityEnabled(RodModel& model, bool on);
bool gravityEnabled(const RodModel& model);

// The direct solver's settings, each held to its range; the time step counts at once and from every
// build on. The Poisson ratio sets G = E / (2 (1 + nu)) from the current E.
void setSolver(RodModel& model, RodSolver solver);
void setNewtonIterations(RodModel& model, int iterations);
void setTimeStep(RodModel& model, double seconds);
void setYoungModulus(RodModel& model, double pascals);
void setShearModulus(RodModel& model, double pascals);
void setPoissonRatio(RodModel& model, double ratio);
// The radius is held to the material's range and to what the rod's point spacing can carry
// (rod/SettingRanges.h: boundedContactRadius); a rebuild holds it to the new rod's.
void setRadius(RodModel& model, double metres);
void setDensity(RodModel& model, double kilogramsPerCubicMetre);

// The plectoneme's ends apart, a fraction of the rod's length held to plectonemeEndDistanceRange;
// it takes effect at the next build, as the point count does.
void setPlectonemeEndDistance(RodModel& model, double fraction);

// The rod's length in m, held to rodLengthRange (rod/SettingRanges.h), from the next build on; 0
// (or less) unsets it, so each scene spaces its points its own way again.
void setRodLength(RodModel& model, double metres);
// The length the rod has now: the sum of its rest lengths, m.
double builtRodLength(const RodModel& model);

// The friction coefficient of contact between edges held to [0, maxContactFriction] (K, which
// turns contact on and off, is in viewer/Input.h; rod/SettingRanges.h says why up to 10).
constexpr double maxContactFriction = contactFrictionRange.high;
void setContactFriction(RodModel& model, double mu);

// Names for the panel: "F2: last end fixed" (the key and the scene table's title), or the key alone
// for a key with no scene.
const char* sceneName(int sceneType);
// The scene buttons' labels, "F1" to "F12"; empty for a number no key selects.
const char* sceneKeyLabel(int sceneType);
const char* drawModeName(int drawMode);
// The settings of the set by their panel names, "damping, rest values"; empty for none.
std::string userSettingNames(SceneSettingSet settings);

// The bindings the banner's key help leaves out; the panel shows them below the banner's lines.
extern const char* const moreKeyHelp[];
extern const int moreKeyHelpLines;
