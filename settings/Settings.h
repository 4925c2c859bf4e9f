#pragma once

#include "constraints/DarbouxConstraint.h"
#include "rod/Material.h"

// Every value a user can set, in SI units, at today's defaults: the model's (RodModel, RodMaterial)
// and the batch tool's. A scene's defaults are one of these with the scene's own values in
// (settings/SettingsTable.h: sceneSettings). settings/SettingsTable.h names, bounds and describes
// each field; nothing here checks a range.
struct Settings {
    // The rod: its point count and its length in m (0: the scene's own spacing, so that the
    // length follows the count).
    int points = 99;
    double length = 0.0;
    // The rest Darboux vector, per joint (no unit).
    double bend_u = -0.4;
    double bend_v = -0.4;
    double twist = -0.05;

    RodSolver solver = RodSolver::Iterative;
    double timeStep = 1.0 / 30.0; // s
    int iterations = 32;
    int newtonIterations = 4;
    double damping = 0.999; // factor on every velocity per step
    double stretchStiffness = 1.0;
    double ghostDistanceStiffness = 1.0;
    double bisectorStiffness = 1.0;
    BendTwistForm bendTwistForm = BendTwistForm::Constraint;

    // The material, for the direct solver and contact. G follows E and nu wherever a front end
    // says so (the batch tool: G = E / (2 (1 + nu)) when E or nu is given and G is not).
    double youngModulus = 1.0e9;       // Pa
    double shearModulus = 1.0e9 / 3.0; // Pa
    double poissonRatio = 0.5;
    double radius = 0.05;    // m
    double density = 1000.0; // kg/m^3

    bool gravity = true; // the scenes' gravity (sceneGravity) or none
    double ground = 0.0; // m
    bool contact = false;
    double contactFriction = 0.3;

    // What a scene's driver does: whole turns of the clamped end over a run, and the plectoneme's
    // ends apart as a fraction of the rod's length.
    double endTurns = 0.0;
    double endDistance = 0.5;

    // A headless run: its steps, how often its state is written, and the seed of the model's random
    // generator, which jitters a degenerate frame (taken at each build).
    long long steps = 300;
    long long every = 1;
    long long seed = 1;
    // The threads that step a world's rods; 0 for every core.
    int threads = 0;
};
