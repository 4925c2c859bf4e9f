#pragma once

// The rod's material and cross-section, for the direct solver: a solid round rod of radius r.
// SI units throughout (Pa, m, kg/m^3).
struct RodMaterial {
    double youngModulus = 1.0e9;       // E, Pa: a stiff plastic
    double shearModulus = 1.0e9 / 3.0; // G, Pa: E / (2 (1 + nu)) for Poisson's ratio nu = 0.5
    double radius = 0.05;              // r, m
    double density = 1000.0;           // rho, kg/m^3

    double area() const;         // A = pi r^2, m^2
    double secondMoment() const; // I = pi r^4 / 4, m^4 (bending about either axis)
    double polarMoment() const;  // J = pi r^4 / 2, m^4 (twist)
};

// The ranges the panel's sliders and the batch tool accept. Wide: any real material's moduli, radii
// up to three quarters of the ghost distance (0.2 m) and densities from foams to heavy metals; the
// time step from 0.1 ms to 0.1 s.
namespace materialRange {
constexpr double minModulus = 1.0e3;  // Pa, the shear modulus's floor
constexpr double maxModulus = 1.0e12; // Pa
constexpr double minRadius = 1.0e-3;  // m
constexpr double maxRadius = 0.15;    // m
constexpr double minDensity = 1.0;    // kg/m^3
constexpr double maxDensity = 3.0e4;  // kg/m^3
constexpr double minPoisson = -0.999; // Poisson's ratio lies in (-1, 0.5]
constexpr double maxPoisson = 0.5;
constexpr int minNewtonIterations = 1;
constexpr int maxNewtonIterations = 64;
constexpr double minTimeStep = 1.0e-4; // s
constexpr double maxTimeStep = 0.1;    // s
// Young's modulus goes no lower: a rod must carry its own weight. Hung from one end, its top edge
// stretches by rho g L / E, and its swing down from the level pulls 2.5 times as hard; at 1e6 Pa
// the scenes' longest rod (421 points, 126 m) swings within 3.1% in the default 1000 kg/m^3 and
// short of twice its length in the densest material, where at 1e3 Pa even the 9-point rod sagged
// 24% at rest.
constexpr double minYoungModulus = 1.0e6; // Pa
} // namespace materialRange

// G = E / (2 (1 + nu)).
double shearModulusFromPoisson(double youngModulus, double poissonRatio);

// Which solver advances the rod.
enum class RodSolver {
    // Position-based: each step projects the constraints iterationCount times; stiffness follows
    // the point and iteration counts, not a material.
    Iterative,
    // Implicit: each step takes newtonIterations Newton iterations, each solving the whole rod's
    // linearised system with the material's stiffness (compliance l / stiffness per constraint).
    Direct,
};
