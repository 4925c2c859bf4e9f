#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "rod/RodModel.h"
#include "viewer/ViewerState.h"

// Plays a string of bytes as a user at the viewer: key, mouse, scroll and window events, the panel's
// requests (with any values, out of range ones too) and Ctrl-drags of rod points, in any order and
// number, interleaved with passes of the main loop (rebuild when asked, the held point, the
// fixed-step gate, the step), with no window and no drawing. After the first build and after every pass the
// model and the camera are checked against what must always hold; the first broken rule ends the
// session and is described.
struct SessionLimits {
    // Solver passes per step. Fewer than the model's 32 keep each input fast enough to fuzz.
    int iterationCount = 4;
    // Work budget of one session, in point-iterations (points x solver passes, summed over the
    // steps taken); passes beyond it still rebuild and run the gate, but take no step.
    long long stepWork = 1500;
};

struct SessionReport {
    bool ok = true;
    std::string failure; // what broke and where, when not ok
    long long events = 0;
    long long passes = 0;
    long long steps = 0;
    long long grabs = 0; // rod points picked up
    long long panelRequests = 0;
};

SessionReport playInputSession(const std::uint8_t* data, std::size_t size, const SessionLimits& limits);

// What a build fixed: the inverse masses, and the positions the immovable slots must keep.
struct BuiltRod {
    std::vector<double> invMasses;
    std::vector<Vector3> positions;
};
BuiltRod snapshotBuiltRod(const RodModel& model);

// The rules checked after every pass; each returns what broke, or an empty string. A held point
// (heldPoint, -1 for none) has inverse mass 0 while held and moves with the mouse, fixed or not.
std::string brokenModelRule(const RodModel& model, const BuiltRod& built, int heldPoint = -1);
std::string brokenViewerRule(const ViewerState& state);
// The settings only the panel reaches stay within its sliders' ranges.
std::string brokenPanelRule(const RodModel& model);
