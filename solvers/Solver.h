#pragma once

#include <cstddef>
#include <vector>

#include "solvers/StageTimes.h"
#include "world/Console.h"
#include "world/Random.h"

struct Rod;
struct WorldSettings;
struct ContactState;

// What a solver steps: the world's settings and rods, the contact module's state for each rod, and
// the world's random generator and console.
struct WorldStep {
    WorldSettings& settings;
    Rod* const* rods;
    ContactState* const* contacts;
    std::size_t rodCount;
    WorldRandom& random;
    const WorldConsole& console;
    // The drive stage, the first of every step in either solver: the scene's schedule and any
    // external loads or imposed motions, applied to the rods before anything is predicted. Null
    // for none.
    void (*drive)(void* user) = nullptr;
    void* driveUser = nullptr;
    // One generator per rod, rodCount of them, for the jitter of rods 1 and on (rod 0 draws from
    // random); null for all to draw from random, as a one-rod model does.
    WorldRandom* rodRandoms = nullptr;
    // The threads that step the rods (WorldSettings::threads: 0 for every core).
    int threads = 1;
};

// A time stepper for a world's rods. Each owns its storage for every rod, sized by prepare, so
// that its steps allocate nothing.
class Solver {
  public:
    virtual ~Solver() = default;

    // Sizes the storage for the rods as they now are; called after every build.
    virtual void prepare(const WorldStep& world) = 0;
    // One time step of every rod, world.settings.timeStep long; the world's time advances by it.
    virtual void step(const WorldStep& world) = 0;

    // The step's stages and the time spent in each.
    const StageTimes& stageTimes() const { return times; }
    StageTimes& stageTimes() { return times; }

  protected:
    // The start of every step of either solver: the drive stage (timed as driveStage), the settled
    // contact positions of each rod forgotten while its contact is off, and the world's time moved
    // on by a step, stepStart taking the time before. False, the time unmoved, when no rod has a
    // point.
    bool startStep(const WorldStep& world, StageClock& clock, int driveStage, double& stepStart);

    StageTimes times;
    // Each rod's stage times while rods step in parallel, summed into times after each step.
    std::vector<StageTimes> rodTimes;
};
