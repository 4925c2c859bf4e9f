#pragma once

#include <vector>

#include "math/Vector3.h"
#include "rod/RodModel.h"

// What beam theory says the cantilever (scene 5) should look like under its weight, for a thin
// line beside the rod and the tip error in the panel. Theory holds for a straight rest shape, the
// material's bending stiffness and gravity; the curve follows the current model, recomputed only
// when the length, load or stiffness change.
struct CantileverTheory {
    bool shown = false;
    const char* note = "";      // why nothing is shown, or which theory is
    std::vector<Vector3> curve; // world points, the clamp to the tip
    double tipError = 0.0;      // |simulated tip - theory tip| / L
    double length = 0.0, load = 0.0, bendingStiffness = 0.0;
    // The console says once a run when the tip first comes within settledTipError of L; a build
    // (the model's time going back) or another scene starts a new run.
    bool settledReported = false;
    double lastTime = -1.0;
};

constexpr double settledTipError = 0.01;

// Prints " theory: tip within 1% of L at 18.90 s " the first time in a run the tip comes that near.
void updateCantileverTheory(CantileverTheory& theory, const RodModel& model, int builtScene);
