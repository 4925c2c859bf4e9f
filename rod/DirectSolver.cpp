#include "rod/DirectSolver.h"

#include "rod/RodModel.h"

void prepareDirectSolver(RodModel&) {}
void directSimulationStep(RodModel&) {}
double directSlotMass(const RodModel&, int) { return 0.0; }
