#pragma once

#include <string_view>

#include "rod/RodModel.h"

// A setting a scene has its own default for. A front end gives a scene its defaults when the scene
// is chosen, except for the settings its user has set, which keep the user's values; which ones
// those are is the front end's to track (the viewer by what changed since its last build, the batch
// tool by the options given).
enum class SceneSetting : unsigned {
    PointCount,
    Solver,
    RestValues, // bend_u, bend_v and twist together
    Ground,
    Gravity,
    Contact,
    YoungModulus,
    ShearModulus,
    Radius,
    Density,
    Damping,
    Count
};
using SceneSettingSet = unsigned; // one bit per SceneSetting
constexpr SceneSettingSet settingBit(SceneSetting s) { return 1u << static_cast<unsigned>(s); }
constexpr SceneSettingSet allSceneSettings = (1u << static_cast<unsigned>(SceneSetting::Count)) - 1u;

// The values of those settings, as a scene's defaults or as a model holds them.
struct SceneSettingValues {
    unsigned int pointCount = 99;
    RodSolver solver = RodSolver::Iterative;
    double bend_u = 0.0;
    double bend_v = 0.0;
    double twist = 0.0;
    double ground = 0.0;       // m
    bool gravity = true;       // the scenes' gravity (sceneGravity) or none
    bool contact = false;      // between edges
    double youngModulus = 0.0; // Pa
    double shearModulus = 0.0; // Pa
    double radius = 0.0;       // m
    double density = 0.0;      // kg/m^3
    double damping = 0.0;      // factor on every velocity per step, no unit
};

// Where a window should look when the scene is chosen: the point it looks at and its distance from
// it (m), and the camera's yaw and pitch (rad). The window takes the direction of view and frames
// the rod from it.
struct CameraHint {
    bool given = false;
    double x = 0.0, y = 0.0, z = 0.0;
    double distance = 0.0;
    double yaw = 0.0, pitch = 0.0;
};

// One entry per built-in scene: the number the batch tool's --scene takes (the window's key is
// F(number + 1)), the name that --scene, the panel and the README use, what the scene shows, its
// defaults, the fewest points it can show that with, whether it has a clamped end to turn, and
// where a window should look.
struct SceneInfo {
    int number;
    std::string_view name;
    std::string_view title;
    std::string_view shows;
    SceneSettingValues defaults;
    unsigned int minPointCount;
    bool clampedEnd;
    CameraHint camera;
};

// The entry of a scene number from 0 to sceneCount - 1; nullptr for any other number.
const SceneInfo* sceneInfo(int sceneType);

// The number of the scene of that name, or -1 when no scene has it.
int sceneNumberByName(std::string_view name);

// The model's current values of the settings, with pointCount as the rod's requested count.
SceneSettingValues sceneSettingsOf(const RodModel& model, unsigned int pointCount);

// The settings whose values differ between a and b.
SceneSettingSet settingsDiffering(const SceneSettingValues& a, const SceneSettingValues& b);

// current with the settings in `which` taken from defaults.
SceneSettingValues withDefaults(const SceneSettingValues& current, const SceneSettingValues& defaults,
                                SceneSettingSet which);

// Puts the values into a built model, all but the point count, which the build takes: the ground
// through the core's ground rule and the radius held to what the rod can carry
// (rod/SettingRanges.h).
void applySceneSettings(RodModel& model, const SceneSettingValues& values);
