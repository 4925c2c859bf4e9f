#pragma once

#include <stdexcept>
#include <string>

#include "rod/RodModel.h"

// The whole state of a model as bytes and back: every field, the solvers' kept state included (the
// direct solver's warm-start multipliers, the contact forces carried to the next step, the ground's
// stick states), so that a model read back steps on exactly as the one written would have. Only
// the direct contact stage's dense work matrices, rebuilt in every solve before they are read, go
// by their size alone.

// Thrown by readModel for bytes that are not a whole archive of this build's layout, or that hold
// a model whose arrays do not fit its point count.
struct ArchiveError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string writeModel(const RodModel& model);
// The model in bytes from writeModel; the model is replaced only when the bytes are sound.
void readModel(const std::string& bytes, RodModel& model);
