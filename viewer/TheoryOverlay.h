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
};

void updateCantileverTheory(CantileverTheory& theory, const RodModel& model, int builtScene);
