#pragma once

#include "rod/RodModel.h"
#include "world/Loads.h"

// The check of a motion at the model's own time step.
inline std::string motionError(const RodModel& model, const ImposedMotion& motion)
{
    return motionError(static_cast<const Rod&>(model), motion, model.timeStep);
}
