#include "rod/SceneTable.h"

#include <array>

#include "rod/Scenes.h"
#include "rod/SettingRanges.h"

namespace {

constexpr RodMaterial standardMaterial{};
constexpr CameraHint noCamera{};

// The original scenes: the model's own defaults (RodModel), whose rest shape curls the rod.
constexpr SceneSettingValues originalScene(bool gravity)
{
    SceneSettingValues v;
    v.pointCount = 99;
    v.solver = RodSolver::Iterative;
    v.bend_u = -0.4;
    v.bend_v = -0.4;
    v.twist = -0.05;
    v.ground = 0.0;
    v.gravity = gravity;
    v.contact = false;
    v.youngModulus = standardMaterial.youngModulus;
    v.shearModulus = standardMaterial.shearModulus;
    v.radius = standardMaterial.radius;
    v.density = standardMaterial.density;
    v.damping = 0.999;
    return v;
}

// Beam theory holds for a straight rest shape, and the direct solver is the one with a material.
// At 71 points (L = 20.85 m, q L^3 / (E I) = 1.4, in the elastica range) its slowest mode swings
// once in about 30 s; a damping of 0.988 a step (0.36 a second) damps that mode nearly critically,
// so the tip comes within 1% of L of the theory near 19 s without swinging past it, never lower
// than 0.38 m above 0, and a ground at the bottom of its range stays out of reach of longer rods too.
constexpr SceneSettingValues cantilever()
{
    SceneSettingValues v = originalScene(true);
    v.pointCount = 71;
    v.solver = RodSolver::Direct;
    v.bend_u = 0.0;
    v.bend_v = 0.0;
    v.twist = 0.0;
    v.ground = -10.0;
    v.damping = 0.988;
    return v;
}

// The scenes made for contact: weightless, a straight rest shape, contact on.
constexpr SceneSettingValues contactScene(unsigned int points)
{
    SceneSettingValues v = originalScene(false);
    v.pointCount = points;
    v.bend_u = 0.0;
    v.bend_v = 0.0;
    v.twist = 0.0;
    v.contact = true;
    return v;
}

// The knot's rubber cord (rod/Scenes.h); at 61 points it pulls tight within 20 s with either solver.
constexpr SceneSettingValues knot()
{
    SceneSettingValues v = contactScene(61);
    v.youngModulus = knotCordYoungModulus;
    v.shearModulus = knotCordYoungModulus / (2.0 * (1.0 + knotCordPoissonRatio));
    return v;
}

constexpr std::array<SceneInfo, sceneCount> scenes{{
    {0, "first-end-fixed", "first end fixed", "a rod hanging from its first point, swinging", originalScene(true), 2,
     false, noCamera},
    {1, "last-end-fixed", "last end fixed", "a rod hanging from its last point, swinging", originalScene(true), 2,
     false, noCamera},
    {2, "both-ends-fixed", "both ends fixed", "a rod held taut between its ends, its length apart", originalScene(true),
     2, false, noCamera},
    {3, "free", "free", "a free rod falling onto the ground", originalScene(true), 2, false, noCamera},
    {4, "free-weightless", "free, weightless", "a free rod relaxing to its rest shape", originalScene(false), 2, false,
     noCamera},
    {5, "cantilever", "cantilever", "a clamped rod settling under its weight onto the beam-theory curve", cantilever(),
     3, true, noCamera},
    // Both end edges clamped and room between them.
    {6, "plectoneme", "plectoneme", "a rod twisted at one clamped end, coiling onto itself", contactScene(99), 9, true,
     noCamera},
    // Below 31 points the rod is too short for the pull to close the knot with both solvers.
    // The knot, a few diameters across, is a speck from the start view: the camera closer, across
    // the pull, on where the knot tightens at the default count.
    {7, "knot", "knot", "an overhand knot pulled tight", knot(), 31, false, {true, 0.0, 2.5, 0.0, 9.0, 0.0, -0.2}},
}};

} // namespace

const SceneInfo* sceneInfo(int sceneType)
{
    if (sceneType < 0 || sceneType >= sceneCount) {
        return nullptr;
    }
    return &scenes[static_cast<std::size_t>(sceneType)];
}

int sceneNumberByName(std::string_view name)
{
    for (const SceneInfo& scene : scenes) {
        if (scene.name == name) {
            return scene.number;
        }
    }
    return -1;
}

SceneSettingValues sceneSettingsOf(const RodModel& model, unsigned int pointCount)
{
    SceneSettingValues v;
    v.pointCount = pointCount;
    v.solver = model.solver;
    v.bend_u = model.bend_u;
    v.bend_v = model.bend_v;
    v.twist = model.twist;
    v.ground = model.ground_height;
    v.gravity = model.gravity != Vector3();
    v.contact = model.contactEnabled;
    v.youngModulus = model.material.youngModulus;
    v.shearModulus = model.material.shearModulus;
    v.radius = model.material.radius;
    v.density = model.material.density;
    v.damping = model.damping;
    return v;
}

SceneSettingSet settingsDiffering(const SceneSettingValues& a, const SceneSettingValues& b)
{
    SceneSettingSet set = 0;
    auto mark = [&set](SceneSetting s, bool differs) {
        if (differs) {
            set |= settingBit(s);
        }
    };
    mark(SceneSetting::PointCount, a.pointCount != b.pointCount);
    mark(SceneSetting::Solver, a.solver != b.solver);
    mark(SceneSetting::RestValues, a.bend_u != b.bend_u || a.bend_v != b.bend_v || a.twist != b.twist);
    mark(SceneSetting::Ground, a.ground != b.ground);
    mark(SceneSetting::Gravity, a.gravity != b.gravity);
    mark(SceneSetting::Contact, a.contact != b.contact);
    mark(SceneSetting::YoungModulus, a.youngModulus != b.youngModulus);
    mark(SceneSetting::ShearModulus, a.shearModulus != b.shearModulus);
    mark(SceneSetting::Radius, a.radius != b.radius);
    mark(SceneSetting::Density, a.density != b.density);
    mark(SceneSetting::Damping, a.damping != b.damping);
    return set;
}

SceneSettingValues withDefaults(const SceneSettingValues& current, const SceneSettingValues& defaults,
                                SceneSettingSet which)
{
    SceneSettingValues v = current;
    auto take = [which](SceneSetting s) { return (which & settingBit(s)) != 0; };
    if (take(SceneSetting::PointCount)) {
        v.pointCount = defaults.pointCount;
    }
    if (take(SceneSetting::Solver)) {
        v.solver = defaults.solver;
    }
    if (take(SceneSetting::RestValues)) {
        v.bend_u = defaults.bend_u;
        v.bend_v = defaults.bend_v;
        v.twist = defaults.twist;
    }
    if (take(SceneSetting::Ground)) {
        v.ground = defaults.ground;
    }
    if (take(SceneSetting::Gravity)) {
        v.gravity = defaults.gravity;
    }
    if (take(SceneSetting::Contact)) {
        v.contact = defaults.contact;
    }
    if (take(SceneSetting::YoungModulus)) {
        v.youngModulus = defaults.youngModulus;
    }
    if (take(SceneSetting::ShearModulus)) {
        v.shearModulus = defaults.shearModulus;
    }
    if (take(SceneSetting::Radius)) {
        v.radius = defaults.radius;
    }
    if (take(SceneSetting::Density)) {
        v.density = defaults.density;
    }
    if (take(SceneSetting::Damping)) {
        v.damping = defaults.damping;
    }
    return v;
}

void applySceneSettings(RodModel& model, const SceneSettingValues& values)
{
    model.solver = values.solver;
    model.bend_u = values.bend_u;
    model.bend_v = values.bend_v;
    model.twist = values.twist;
    model.gravity = values.gravity ? sceneGravity : Vector3();
    model.contactEnabled = values.contact;
    model.material.youngModulus = values.youngModulus;
    model.material.shearModulus = values.shearModulus;
    model.material.density = values.density;
    model.material.radius = boundedContactRadius(model, values.radius);
    model.damping = values.damping;
    model.ground_height = boundedGroundHeight(model, values.ground);
}
