#pragma once

#include "TestSupport.h"
#include "rod/RodModel.h"

// Built rods for tests, with the builder's console line swallowed.
inline RodModel freeRod(unsigned int points)
{
    RodModel model;
    capturedConsole([&] { model.buildFreeRod(points); });
    return model;
}

inline RodModel pinnedRod(unsigned int points, bool fixFirst, bool fixLast)
{
    RodModel model;
    capturedConsole([&] { model.buildPinnedRod(points, fixFirst, fixLast); });
    return model;
}
