#pragma once

#include <cstddef>
#include <vector>

#include "contact/Contact.h"
#include "solvers/DirectSolver.h"
#include "solvers/PositionBasedSolver.h"
#include "world/Console.h"
#include "world/Random.h"
#include "world/Rod.h"
#include "world/WorldSettings.h"

// A world of rods: its settings, its rods with the contact module's state for each, both solvers
// with their storage for every rod, its own random generator and console. Nothing in it is shared
// with another world, so that worlds can be stepped in threads of their own. The rods do not meet
// one another yet: each meets the ground and itself.
struct World {
    WorldSettings settings;
    std::vector<Rod> rods;
    std::vector<ContactState> contacts; // one per rod
    PositionBasedSolver positionBasedSolver;
    DirectSolver directSolver;
    WorldRandom random;
    WorldConsole console;
    // The drive stage of every step (the scene's schedule, external loads), with its argument;
    // null for none.
    void (*drive)(void* user) = nullptr;
    void* driveUser = nullptr;

    // Adds a copy of a built rod; prepare() must follow before the next step.
    std::size_t addRod(const Rod& rod);
    // Sizes the contact state and both solvers' storage for the rods as they now are, settles the
    // contact where they stand and seeds the generator from settings.seed.
    void prepare();
    // One step of every rod by the solver the settings choose.
    void step();
    Solver& activeSolver();

  private:
    // The lists a step hands the solvers, kept so that a step allocates nothing.
    std::vector<Rod*> rodList;
    std::vector<ContactState*> contactList;
    WorldStep worldStep();
};
