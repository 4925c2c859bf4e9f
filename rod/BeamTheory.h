#pragma once

#include <vector>

// Beam theory for a cantilever under its own weight, for the window's overlay: a straight beam of
// length L clamped horizontally at s = 0, free at s = L, loaded by q per unit length (N/m) against
// a bending stiffness EI (N m^2). Independent of the simulation: what its result should be.

struct BeamPoint {
    double along = 0.0; // horizontal distance from the clamp, m
    double drop = 0.0;  // vertical distance below the clamp, m
};

// Euler-Bernoulli small deflection: w(s) = q s^2 (6 L^2 - 4 L s + s^2) / (24 EI), the tip
// q L^4 / (8 EI); no shortening.
BeamPoint smallDeflection(double s, double length, double load, double bendingStiffness);

// The heavy elastica, exact for any deflection: theta(s) the angle below the horizontal,
//   EI theta'' = -q (L - s) cos(theta),  theta(0) = 0,  theta'(L) = 0,
// solved by shooting on theta'(0) with fourth-order Runge-Kutta over `intervals` steps.
struct ElasticaShape {
    std::vector<BeamPoint> points; // intervals + 1 points along the beam, the clamp to the tip
    double rootCurvature = 0.0;    // theta'(0), 1/m
    double tipAngle = 0.0;         // theta(L), rad
    double tipCurvature = 0.0;     // theta'(L), 1/m: 0 up to the shooting's tolerance
};
ElasticaShape solveHeavyElastica(double length, double load, double bendingStiffness, int intervals = 400);

// The points of solveHeavyElastica alone.
std::vector<BeamPoint> heavyElastica(double length, double load, double bendingStiffness, int intervals = 400);

// Which the overlay draws: the small-deflection curve while q L^3 / EI stays below this (tip error
// of that theory under 1% of L), the elastica above.
constexpr double smallDeflectionLoadLimit = 0.5;
