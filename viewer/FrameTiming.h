#pragma once

#include <cstdint>

// Frame timing: the frame time and rate shown in the title (milliseconds from the window
// library's clock) and the real time fed to the fixed-step gate (ticks of a monotonic counter).
struct FrameTiming {
    float previousFrameTimeMs = 0.0f;
    float frameTimeMs = 0.0f;
    float fpsWindowStartMs = 0.0f;
    float framesPerSecond = 0.0f;
    int frameCounter = 0;
    std::int64_t counterFrequency = 0;
    std::int64_t previousCounter = 0;
    char titleBuffer[260] = {};
};

void startFrameTimer(FrameTiming& timing, float nowMs, std::int64_t counterFrequency, std::int64_t counter);

// One frame's bookkeeping: the frame time, the real time added to timeAccumulator (in seconds),
// and the frame rate over windows of more than 1000 ms. Returns true when titleBuffer was
// rewritten, which happens on every eighth frame of a window and on the frame that closes one.
bool advanceFrameTiming(FrameTiming& timing, float nowMs, std::int64_t counter, double& timeAccumulator);

// How fast simulated time runs against real time: the loop takes one step of the model's time step
// per frame, so the ratio follows the frame rate. Measured over windows of a second of real time;
// a clock that goes back (a rebuild) starts a new window and forgets the ratio.
struct SimulatedTimeRate {
    double windowStartReal = 0.0; // s
    double windowStartSimulated = 0.0;
    bool windowOpen = false;
    bool known = false;
    double ratio = 0.0; // simulated seconds per real second
};

void sampleSimulatedTimeRate(SimulatedTimeRate& rate, double realSeconds, double simulatedSeconds);
