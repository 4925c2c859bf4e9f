#include "rod/World.h"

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
        rodList[k] = &rods[k];
        contactList[k] = &contacts[k];
    }
    WorldStep w{settings, rodList.data(), contactList.data(), rods.size(), random, console};
    w.drive = drive;
    w.driveUser = driveUser;
    return w;
}

void World::prepare()
{
    random.seed(settings.seed);
    contacts.resize(rods.size());
    const WorldStep w = worldStep();
    for (std::size_t k = 0; k < rods.size(); ++k) {
        // The position-based step's radius: settles what both solvers read.
        prepareContact(ContactRod{rods[k], contacts[k], positionBasedContactRadius(settings.contactRadius, rods[k]),
                                  settings.contactFriction, rods[k].predictedPositions.data()});
    }
    positionBasedSolver.prepare(w);
    directSolver.prepare(w);
}

Solver& World::activeSolver()
{
    if (settings.solver == RodSolver::Direct) {
        return directSolver;
    }
    return positionBasedSolver;
}

void World::step() { activeSolver().step(worldStep()); }
