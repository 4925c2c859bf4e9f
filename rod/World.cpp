/*
 * Steps many rods together under shared settings. Preparing and stepping both rebuild the pointer
 * lists from the rod and contact vectors, run solver work on them, then handle world contact,
 * which reads the same rod list. Preparation has to follow a change in the number of rods, since
 * it sizes the per-rod state.
 */
#include "rod/World.h"

#include <algorithm>
#include <cstdint>
#include <random>

#include "solvers/RodThreads.h"

std::size_t World::addRod(const Rod& rod)
{
    rods.push_back(rod);
    contacts.emplace_back();
    return rods.size() - 1;
}

WorldStep World::worldStep()
{
    rodList.resize(rods.size());
    contactList.resize(rods.size());
    for (std::size_t k = 0; k < rods.size(); ++k) {
        // Taken afresh on each call, because push_back in addRod may move the rods and leave older
        // pointers dangling.
        rodList[k] = &rods[k];
        contactList[k] = &contacts[k];
    }
    WorldStep w{settings, rodList.data(), contactList.data(), rods.size(), random, console};
    w.drive = drive;
    w.driveUser = driveUser;
    // Null when the counts differ, such as 3 generators for 4 rods after an addRod without
    // prepare.
    w.rodRandoms = rodRandoms.size() == rods.size() ? rodRandoms.data() : nullptr;
    w.threads = rodThreadCount(settings.threads);
    return w;
}

void World::prepare()
{
    random.seed(settings.seed);
    rodRandoms.resize(rods.size());
    for (std::size_t k = 0; k < rods.size(); ++k) {
        // Rod k's stream depends only on the seed and k, so adding later rods leaves it unchanged.
        std::seed_seq streams{static_cast<std::uint64_t>(settings.seed), static_cast<std::uint64_t>(k)};
        rodRandoms[k].seed(streams);
    }
    contacts.resize(rods.size());
    const WorldStep w = worldStep();
    for (std::size_t k = 0; k < rods.size(); ++k) {
        // The position-based step's radius: settles what both solvers read.
        prepareContact(ContactRod{rods[k], contacts[k], positionBasedContactRadius(settings.contactRadius, rods[k]),
                                  settings.contactFriction, rods[k].predictedPositions.data()});
    }
    positionBasedSolver.prepare(w);
    directSolver.prepare(w);
    prepareWorldContact(between, contactInput());
    // The thread team a step will use, made now: the runtime allocates a team at its first use.
    const int team = static_cast<int>(std::min<std::size_t>(rods.size(), static_cast<std::size_t>(w.threads)));
    // 20 rods with 8 threads give a team of 8.
    if (team > 1) {
#pragma omp parallel num_threads(team)
        {
#pragma omp parallel num_threads(1)
            {
            }
        }
    }
}

// Passes rodList as it stands, so worldStep must have filled it first.
WorldContactInput World::contactInput()
{
    return WorldContactInput{rodList.data(), rods.size(), settings, colliders.data(), colliders.size()};
}

Solver& World::activeSolver()
{
    if (settings.solver == RodSolver::Direct) {
        return directSolver;
    }
    return positionBasedSolver;
}

void World::step()
{
    // Held ends move before the solver runs, so it meets them already at the step's end.
    applyAxisTurn(turning, *this, settings.time, settings.timeStep);
    activeSolver().step(worldStep());
    resolveWorldContact(between, contactInput(), settings.timeStep);
}
