#pragma once

#include "constraints/DarbouxConstraint.h"
#include "math/Vector3.h"
#include "world/Material.h"

// A scene's schedule: none, the last clamped edge turned about its axis, or both ends pulled apart.
enum class SceneDriver { None, TurnLastEdge, PullEnds };

// What a world sets for all of its rods: time, the solvers and their settings, gravity, the
// ground, contact and the scene's schedule.
struct WorldSettings {
    double time = 0.0;
    double timeStep = 1.0 / 30.0;
    double initialTimeStep = 1.0 / 30.0;
    int iterationCount = 32;
    double damping = 0.999;
    double stretchStiffness = 1.0;
    double ghostDistanceStiffness = 1.0;
    double bisectorStiffness = 1.0;
    Vector3 gravity{0.0, -0.0981, 0.0};
    double ground_height = 0.0;
    bool jitterOnDegenerate = true;
    // How the bend-and-twist projection applies its 3x3 system: in the constraint's own space, so
    // that a turned rod moves as the same rod turned, or in the original world-space form.
    BendTwistForm bendTwistForm = BendTwistForm::Constraint;

    // The solver that advances the rods, and the Newton iterations a step of the direct one.
    RodSolver solver = RodSolver::Iterative;
    int newtonIterations = 4;

    // Contact between edges that share no point, as capsules (contact/Contact.h), with Coulomb
    // friction of this coefficient. Off unless a scene or the user turns it on.
    bool contactEnabled = false;
    double contactFriction = 0.3;
    // The capsules' radius in the position-based step, m; 0 (the default) takes each rod's own
    // radius, material.radius, as the direct solver does.
    double contactRadius = 0.0;

    // What a scene does to the rods before each step (rod/Scenes.h: driveScene), run by the
    // solvers' drive stage so that every caller follows the same schedule.
    SceneDriver driver = SceneDriver::None;
    // The plectoneme's clamped ends apart, as a fraction of the rod's length (no unit), taken at
    // its build and held there to plectonemeEndDistanceRange (rod/SettingRanges.h).
    double plectonemeEndDistance = 0.5;
    // The rod's length in metres, taken at each build: its points then stand rodLength / (n - 1)
    // apart, held to rodLengthRange and minPointSpacing (rod/SettingRanges.h). 0 leaves each scene
    // its own spacing, so that the length grows with the point count (rod/Scenes.h).
    double rodLength = 0.0;
    // The seed of the world's random generator (the position-based step's jitter), taken at each
    // build.
    unsigned long long seed = 1;
};
