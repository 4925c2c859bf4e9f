#pragma once

#include <vector>

#include "math/Vector3.h"
#include "rod/RodModel.h"

// How well the rod keeps its constraints, from its current positions: for plots, summaries and
// checks. A rod that blew up gives NaN rather than a sound-looking figure.

// Largest |length - rest length| / rest length over the edges; 0 without edges.
double largestRelativeEdgeError(const RodModel& model);

// How far the inner points' Darboux vectors W are from their target -R, R = (bend_u, bend_v,
// twist): the mean and the largest |W + R|, 0 without inner points.
struct DarbouxDistance {
    int innerPoints = 0;
    double mean = 0.0;
    double max = 0.0;
};
DarbouxDistance darbouxDistance(const RodModel& model);

// Sum of m |v|^2 / 2 over the slots that move (inverse mass above 0), ghost points included.
double kineticEnergy(const RodModel& model);

// The rod's energies as its material gives them, J, whichever solver moves it: the masses of the
// direct solver (directSlotMass: a rod point half of each neighbouring edge's rho A l, a ghost its
// edge's rotary inertia on its motion about the edge's middle), fixed slots left out.
//   kinetic: sum m |v|^2 / 2 over the rod points, and m |v_g - (v_a + v_b) / 2|^2 / 2 per ghost;
//   gravitational: sum -m g . (x - ground), the rod points' weight above the ground plane;
//   elastic: EA (l - l0)^2 / (2 l0) per edge, and (EI (C_u^2 + C_v^2) + GJ C_t^2) / (2 lm) per
//   inner joint, C = W + R its bend-and-twist value and lm the mean rest length of its two edges.
// The ghost rows are held exactly and contact is not counted.
struct RodEnergies {
    double kinetic = 0.0;
    double gravitational = 0.0;
    double elastic = 0.0;
};
RodEnergies rodEnergies(const RodModel& model);

// Twist and writhe of a rod whose ends are held, in turns. The rod is closed far away (closedFarAway)
// so that the centre line is a closed curve; its writhe is the Gauss double integral, each pair of
// segments taken exactly as the solid angle it subtends, and the twist is the turn of the material
// frame's first director along the rod and around the closure, carried by parallel transport. Their
// sum is the closed ribbon's linking number: it changes by 2 when two strands pass through each other
// and by 1 when a joint loses a turn of twist, and is otherwise the turns put in at the ends.
struct TwistAndWrithe {
    double twist = 0.0;
    double writhe = 0.0;
};
TwistAndWrithe twistAndWrithe(const RodModel& model, const Vector3& out, const Vector3& around, double far);

// The rod's points with a closure far away: each end continued along `out` (a unit vector for the
// last end; its negation for the first) by far, and the two far points joined through a point far
// off along `around`.
std::vector<Vector3> closedFarAway(const RodModel& model, const Vector3& out, const Vector3& around, double far);
// Writhe of a closed polygon, turns.
double writhe(const std::vector<Vector3>& closedCurve);
// Twist in turns of the rod and of the closure of closedFarAway.
double twistWithClosure(const RodModel& model, const std::vector<Vector3>& closed);

// Pairs of edges that pass through each other while the rod's points move from `before` to `after`,
// each point along the straight line between its two positions (the first pointCount entries of
// each; ghost points are not part of the centre line). Edges that share a point are never a pair,
// and a pair counts once however often it crosses in the motion. The test is exact for that motion:
// two segments can only meet when their four end points are coplanar, a cubic in time, and each of
// its roots is checked for the segments touching there; a pair that stays coplanar throughout (a flat
// scene) is checked for an end point meeting the other segment. Touching counts as crossing, so the
// count errs towards more. Independent of the contact stage, which it is meant to judge.
int crossingsBetween(const std::vector<Vector3>& before, const std::vector<Vector3>& after, int pointCount);

// The smallest distance between the centre lines of two edges that share no point, over the pairs
// closer than within (m); infinity when no pair is. Independent of the contact stage's own figure,
// which covers only the pairs it looked at.
double smallestEdgeGap(const std::vector<Vector3>& positions, int pointCount, double within);

// Twist, writhe and their sum in turns while a scene turns its clamped end (the plectoneme), for
// the panel and the batch summary: the rod closed far away along x through +y, as its ends lie; shown is false in the
// other scenes. turns is what the end has been turned since the build.
struct LinkingFigures {
    bool shown = false;
    double twist = 0.0;
    double writhe = 0.0;
    double sum = 0.0;
    double turns = 0.0;
};
LinkingFigures linkingFigures(const RodModel& model);

// How far the cantilever's tip (scene 5's last point) is from beam theory's, over the beam's length
// L = (n - 1.5) l: the heavy elastica, or the small-deflection curve while q L^3 / (E I) stays below
// smallDeflectionLoadLimit (rod/BeamTheory.h). NaN where that theory does not hold: a rest shape
// that is not straight, no gravity, the clamped end turned, point loads or imposed motions (the
// theory knows only the rod's weight on a still clamp), or fewer than 3 points.
double cantileverTipOffTheory(const RodModel& model);
