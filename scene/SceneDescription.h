#pragma once

#include <map>
#include <string>
#include <vector>

#include "math/Vector3.h"
#include "rod/Loads.h"
#include "rod/Material.h"
#include "rod/RodModel.h"
#include "settings/Settings.h"

// A scene as data: what a scene file holds, a plain value that can be copied, read from a file or
// a string (scene/SceneReader.h), changed key by key and built into a RodModel. The built-in
// scenes are descriptions too (sceneDescriptionOf), whose shape names the scene's own builder.

// The one version of the file format this build reads.
constexpr int sceneFormatVersion = 1;

// The bounds of the values a description accepts beyond the core's ranges (rod/SettingRanges.h,
// rod/Material.h): they keep a typo from asking for more memory or time than any machine has.
namespace sceneRange {
constexpr int minPoints = 2;
constexpr int maxPoints = 100000;
constexpr long long minSteps = 1;
constexpr long long maxSteps = 10000000;
constexpr double maxFriction = 10.0;
constexpr double maxEndTurns = 1000.0;  // whole turns of the clamped end over a run, either way
constexpr double maxCoordinate = 1.0e4; // m, any point's coordinate
constexpr double maxForce = 1.0e6;      // N
constexpr double maxSpeed = 100.0;      // m/s
constexpr double maxTurnRate = 100.0;   // rad/s
constexpr double maxTime = 1.0e6;       // s, a load's or a motion's start and duration
constexpr int maxRingTurns = 1000;      // whole turns of twist in a ring, either way
} // namespace sceneRange

enum class SceneShape {
    BuiltIn,  // a built-in scene's own builder (builtIn names it)
    Straight, // `points` points from start along direction, the length's spacing apart
    Points,   // the rod through the given points
    Ring,     // a closed rod of `points` points on a horizontal circle (rod/Scenes.h: buildRing)
};
enum class SceneRest {
    Helix,   // the rest values at every joint (all zero: straight)
    AsBuilt, // every joint, edge and ghost at rest in the shape as built
};

struct SceneDescription {
    std::string name;  // shown as the scene's name; a file's name when it gives none
    Settings settings; // every scalar key, as the settings table names and bounds them
    SceneShape shape = SceneShape::Straight;
    int builtIn = -1;                 // the scene number, for SceneShape::BuiltIn
    Vector3 start{-8.0, 4.0, 0.0};    // m, SceneShape::Straight
    Vector3 direction{1.0, 0.0, 0.0}; // SceneShape::Straight, any length but 0
    std::vector<Vector3> shapePoints; // m, SceneShape::Points
    double ringRadius = 1.0;          // m, SceneShape::Ring
    int ringTwistTurns = 0;           // whole turns of twist a ring is built with, SceneShape::Ring
    SceneRest rest = SceneRest::Helix;
    std::vector<int> fixedPoints;       // point numbers, 0 .. points - 1
    std::vector<int> clampedEdges;      // edge numbers, 1 .. points - 1 (edge i joins points i - 1 and i)
    std::vector<PointLoad> loads;       // rod/Loads.h; a duration not given lasts for ever
    std::vector<ImposedMotion> motions; // of a fixed point or a clamped edge
    // The keys set by a file or by setSceneKey, with the line each came from (0: not from a file):
    // what a message points at, and which of a scene's defaults were overridden.
    std::map<std::string, int> given;
    // Everything but the lines of the keys.
    bool operator==(const SceneDescription& o) const;
    bool operator!=(const SceneDescription& o) const { return !(*this == o); }
};

// Whether two settings agree in every entry of the settings table.
bool sameSettings(const Settings& a, const Settings& b);

// The description of built-in scene sceneType (rod/Scenes.h) with its defaults (rod/SceneTable.h);
// a description of no scene (builtIn -1, a straight rod) for any other number.
SceneDescription sceneDescriptionOf(int sceneType);

// A new rod's description: a straight rod of the settings' defaults with a straight rest shape.
SceneDescription defaultSceneDescription();

// Sets one key from text, as --set key=value gives it: a number, true or false, a word, or any
// value as a TOML file writes it ([0, 98], [[0, 0, 0], [1, 0, 0]]). Keys are the file's, dotted
// ("material.young_modulus", "shape", "rest.shape", "fixed_points"). Returns the error, naming
// the key, or "" when set. The description is checked whole by checkSceneDescription.
std::string setSceneKey(SceneDescription& description, const std::string& key, const std::string& text);

// What in the description cannot be built, or "": a point count the shape cannot take, fixed
// points, clamped edges, loads or motions past the rod's ends, G and Poisson's ratio both given.
// What only the built rod can tell (a load on a fixed point, a motion of an edge not clamped) the
// build refuses.
// The message names the key and, for a key from a file, its line as "line N: ".
std::string checkSceneDescription(const SceneDescription& description);

// The shear modulus the build takes: as given, else from E and Poisson's ratio when either is
// given, else the scene's own.
double sceneShearModulus(const SceneDescription& description);

// Builds the description into the model: the solver settings first (the build turns the stiffness
// into per-pass factors), then the shape, the fixed points and clamped edges, the rest shape, then
// the material, gravity, the ground (through the core's ground rule), the rest values and
// contact, and last the loads and motions. A built-in scene's description builds exactly what
// buildScene builds with those settings. Returns what is wrong (checkSceneDescription's message,
// or a load or motion the rod cannot take: rod/Loads.h), leaving the model as it was, or "" when
// built.
std::string buildFromDescription(RodModel& model, const SceneDescription& description);

// The shape alone, as buildFromDescription builds it: points, edges, ghosts, fixed points,
// clamped edges and rest shape, with the scene's gravity, contact and driver.
void buildSceneShape(RodModel& model, const SceneDescription& description);
