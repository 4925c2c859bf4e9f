#pragma once

struct Rod;
struct WorldSettings;
struct DirectSolverState;
struct ContactState;
struct StageTimes;
struct WorldConsole;

// One rod as the direct solver steps it: the rod, the world's settings, the solver's storage for
// this rod, the contact module's state for it, where its messages go and the stage counters.
struct DirectRod {
    Rod& rod;
    const WorldSettings& world;
    DirectSolverState& direct;
    ContactState& contact;
    const WorldConsole& console;
    StageTimes* times;
    // The world's time as the step began, s: where the point loads' and motions' windows are read.
    double stepStart = 0.0;
};
