#pragma once

#include <cstddef>
#include <vector>

#include "contact/Contact.h"
#include "contact/WorldContact.h"
#include "rod/WorldScenes.h"
#include "solvers/DirectSolver.h"
#include "solvers/PositionBasedSolver.h"
#include "world/Collider.h"
#include "world/Console.h"
#include "world/Random.h"
#include "world/Rod.h"
#include "world/WorldSettings.h"

// A world of rods: its settings, its rods with the contact module's state for each, both solvers
// with their storage for every rod, its own random generator and console. Nothing in it is shared
// with another world, so that worlds can be stepped in threads of their own. Each rod meets the
// ground and itself in its own solver's step, stepped on settings.threads threads; then the rods
// meet one another (with contact on) and the colliders (contact/WorldContact.h).
struct World {
    WorldSettings settings;
    std::vector<Rod> rods;
    std::vector<ContactState> contacts; // one per rod
    std::vector<Collider> colliders;
    WorldContactState between; // the contact between rods and with the colliders
    // One generator per rod: rod 0 draws from random, each other from its own, seeded by prepare
    // from settings.seed and the rod's number.
    std::vector<WorldRandom> rodRandoms;
    // A scene's turn of the rods' clamped ends about an axis (the twisted pair), before each step.
    AxisTurn turning;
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
    // The contact stage's view, on the lists worldStep has just set.
    WorldContactInput contactInput();
};
