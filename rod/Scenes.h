#pragma once

#include "rod/RodModel.h"
#include "world/SceneDrive.h"

// The test scenes: 0 first point fixed, 1 last point fixed, 2 both ends fixed, 3 a free rod, 4 a
// free rod without gravity, 5 a cantilever (the first edge clamped); and two with contact on,
// weightless, with a straight rest shape: 6 a plectoneme (both end edges clamped, their ends
// RodModel::plectonemeEndDistance of the rod's length apart, 0.5 by default, the far one turned one
// turn per 2 s for 10 turns, then held) and 7 an overhand knot
// in a free rod whose ends are pulled apart slowly until the knot is tight, then held (raised so
// that no point starts within 1 m of the ground's default height); the knot's rod is a rubber cord
// (E = 2 MPa, G = E / 3) for the direct solver, the radius unchanged. Their names, what each shows
// and the defaults a front end gives each are in rod/SceneTable.h.
constexpr int sceneCount = 8;
// The scenes the code names: the first five (0 to 4, the original ones), the weightless one, the
// cantilever and the two made for contact.
constexpr int originalSceneCount = 5;
constexpr int weightlessScene = 4;
constexpr int cantileverScene = 5;
constexpr int plectonemeScene = 6;
constexpr int knotScene = 7;
// Whether the scene's build sets a straight rest shape of its own: the plectoneme and the knot.
constexpr bool sceneSetsStraightRest(int sceneType) { return sceneType == plectonemeScene || sceneType == knotScene; }

// The knot's rod is a soft rubber cord, for the direct solver: the default 1 GPa rod of this
// thickness would break long before it could be tied into a loose knot of this size (it stores
// some 39 kJ of bending energy as tied, springs the knot open and slides it off its end). Rubber,
// nearly incompressible (Poisson's ratio 0.5), holds the knot where it was tied. The radius stays
// the contact radius of every scene, so the position-based solver, which uses no other part of the
// material, runs the knot as before.
constexpr double knotCordYoungModulus = 2.0e6; // Pa
constexpr double knotCordPoissonRatio = 0.5;

// The gravity of every scene but the weightless one.
constexpr Vector3 sceneGravity{0.0, -0.0981, 0.0};

// A straight horizontal rod with its first edge clamped: points 0 and 1 and that edge's ghost point
// fixed. The beam is clamped at the middle of that edge, where the first bending element begins:
// its length runs from there to the last point, (n - 1.5) times the point spacing.
void buildCantilever(RodModel& model, unsigned int pointCount);

// A closed rod (a ring) of pointCount points, at least ringMinPoints, on a horizontal circle of the
// given radius (m) at the scenes' height, free, straight at rest (the rest Darboux vector zero),
// each edge's material frame turned about its tangent so that the ring carries twistTurns whole
// turns of twist, spread evenly over its joints. (A flat ring's twist is whole turns: its frames
// must meet themselves again.) Gravity, contact and the material are left as they are.
constexpr unsigned int ringMinPoints = 3;
void buildRing(RodModel& model, unsigned int pointCount, double radius, int twistTurns);

// With RodModel::rodLength set, every scene spreads its points evenly over that length (the
// cantilever's whole rod, its beam from the middle of the clamped edge half a spacing shorter) and
// scales with the spacing what its own spacing set: the ghosts' distance, the knot's largest loop
// and its pull's speed; the plectoneme's end distance stays a fraction of the length. The knot
// pulls tight where its radius is about a third of the spacing, as at its own.
//
// Builds scene sceneType with pointCount points and sets its gravity, its contact switch and its
// driver; scenes 6 and 7 also set the rest Darboux vector to zero, and the original scenes restore
// its defaults when built after them; scene 7 sets its cord's Young and shear moduli, and any other
// scene built after it the defaults. Any other scene number builds nothing and leaves the model as
// it is; returns whether a scene was built.
bool buildScene(RodModel& model, int sceneType, unsigned int pointCount);

// The scene's schedule for the coming step, from model.time to model.time + timeStep: the
// plectoneme's end turning or the knot's pull. RodModel::SimulationStep calls it first, so the
// viewer, the batch tool and the tests all run the same schedule.
inline void driveScene(RodModel& model) { driveScene(model, model); }

// The distance between neighbouring points along the rod as scene sceneType builds it, in metres,
// whatever the point count, when no rod length is set; 0 for a number that is no scene.
double scenePointSpacing(int sceneType);

// The spacing of a rod of pointCount points and the given length (RodModel::rodLength, m): its
// own spacing when the length is 0 (unset) or the rod has fewer than two points, else
// length / (pointCount - 1), the length held to rodLengthRange and the spacing to at least
// minPointSpacing (rod/SettingRanges.h). The first form takes the scene's own spacing; the second
// gives 0 for a number that is no scene.
double scenePointSpacingFor(double ownSpacing, unsigned int pointCount, double length);
double scenePointSpacing(int sceneType, unsigned int pointCount, double length);
