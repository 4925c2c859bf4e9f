/*
 * Shared opening of a solver's step: the drive callback runs first, so the rod scan and the clock
 * advance see whatever it changed.
 */
#include "solvers/Solver.h"

#include "contact/Contact.h"
#include "world/Rod.h"
#include "world/WorldSettings.h"

bool Solver::startStep(const WorldStep& w, StageClock& clock, int driveStage, double& stepStart)
{
    ++times.steps;
    if (w.drive != nullptr) {
        w.drive(w.driveUser);
    }
    clock.lap(driveStage);
    bool any = false;
    // No early exit once any is true, since later rods still need settledValid cleared.
    for (std::size_t k = 0; k < w.rodCount; ++k) {
        if (!w.settings.contactEnabled) {
            w.contacts[k]->settledValid = false;
        }
        any = any || w.rods[k]->pointCount > 0;
    }
    if (!any) {
        return false;
    }
    // Left unwritten on the false return above.
    stepStart = w.settings.time;
    w.settings.time += w.settings.timeStep;
    return true;
}
