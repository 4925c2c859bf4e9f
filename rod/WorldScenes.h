#pragma once

#include <string_view>
#include <vector>

#include "math/Vector3.h"
#include "world/Rod.h"
#include "world/WorldSettings.h"

struct World;

// The scenes of many rods, built into a World (rod/World.h), numbered after the one-rod scenes of
// rod/Scenes.h. All three run with contact on, every rod straight at rest but the hair's, each
// rod's capsule radius its material radius:
// 8 a pile: rods of 99 points (0.15 m apart, 0.05 m thick) dropped crosswise onto the ground in
//   layers, each a little off the one below, that come to rest in a pile;
// 9 a twisted pair: two weightless rods of 50 points, 0.2 m apart, clamped at both ends, their far
//   ends turned together about the pair's axis at one turn per 2 s for three turns and drawn in
//   along it as the pair wraps, then held;
// 10 hair: strands of 32 points, 0.03 m thick, clamped by their first edge on the upper half of a
//   sphere of radius 1.5 m that they meet as a collider, standing straight out of it as built (so
//   that none starts within reach of another) with a light rest curl that bends them down onto it,
//   under the scenes' gravity.
constexpr int pileScene = 8;
constexpr int twistedPairScene = 9;
constexpr int hairScene = 10;
constexpr int firstWorldScene = pileScene;
constexpr int lastWorldScene = hairScene;

// "pile", "twisted-pair", "hair"; nullptr for any other number.
const char* worldSceneName(int scene);
// The number of a scene's name; -1 for none.
int worldSceneNumber(std::string_view name);

// How many rods and points a build makes; 0 takes the scene's own (20 x 99, 2 x 50, 1000 x 32).
struct WorldSceneSize {
    int rods = 0;
    int points = 0;
};
WorldSceneSize worldSceneDefaultSize(int scene);

// The twisted pair's turns by the given time, and the turns it makes in all.
constexpr double twistedPairTurns = 3.0;
double twistedPairTurnsAt(double time);

// The world's settings as a scene sets them, over the given ones: gravity, contact, the ground
// and the solvers' settings are the caller's but for what the scene needs (contact on; the twisted
// pair weightless).
//
// Builds the scene into the world: its rods, colliders and schedule, replacing any it had, and
// prepares it. Returns false, leaving the world as it was, for a number that is no world scene.
// The smallest counts a build takes: 1 rod of 4 points (the twisted pair always two rods).
bool buildWorldScene(World& world, int scene, WorldSceneSize size = {});

// A straight rod of the given points from start along the unit direction, spacing m apart, its
// ghosts two thirds of the spacing off each edge toward the part of up across it; masses and
// stiffnesses as the one-rod scenes give them under the settings. Nothing fixed but its
// placeholder slot; at rest.
Rod straightWorldRod(const WorldSettings& settings, const Vector3& start, const Vector3& direction, const Vector3& up,
                     int points, double spacing);

// A rigid turn of the ends of a world's rods about a fixed axis, with a draw along it: the twisted
// pair's schedule. Each listed rod's last clamped edge (its two last points and their ghost)
// turns at turnRate (rad/s, right-handed about axis) for `duration` s and moves along the axis so
// that its distance from the near end along it is sqrt(reach^2 - (helixRadius * angle)^2): a helix
// of that radius as long as the straight rod was. World::step applies it before every step.
struct AxisTurn {
    bool active = false;
    Vector3 point;
    Vector3 axis{0.0, 0.0, 1.0};
    double turnRate = 0.0;
    double duration = 0.0;
    double reach = 0.0;
    double helixRadius = 0.0;
};

// Moves the clamped ends for the step from time to time + timeStep.
void applyAxisTurn(const AxisTurn& turn, World& world, double time, double timeStep);
