/*
 * Keeps two clocks per frame: float milliseconds for the displayed frame time and rate, and
 * integer ticks whose differences feed the caller's accumulator in seconds. startFrameTimer has to
 * run first, since advanceFrameTiming divides by the frequency it stores. Separately, a sampler
 * measures simulated time against real time.
 */
#include "viewer/FrameTiming.h"

#include <cstdio>

void startFrameTimer(FrameTiming& timing, float nowMs, std::int64_t counterFrequency, std::int64_t counter)
{
    timing.previousFrameTimeMs = nowMs;
    timing.fpsWindowStartMs = nowMs;
    timing.counterFrequency = counterFrequency;
    timing.previousCounter = counter;
}

bool advanceFrameTiming(FrameTiming& timing, float nowMs, std::int64_t counter, double& timeAccumulator)
{
    timing.frameTimeMs = nowMs - timing.previousFrameTimeMs;
    timing.previousFrameTimeMs = nowMs;

    timeAccumulator +=
        static_cast<double>(counter - timing.previousCounter) / static_cast<double>(timing.counterFrequency);
    timing.previousCounter = counter;

    int titleCount = 0;
    const float elapsed = nowMs - timing.fpsWindowStartMs;
    if (elapsed > 1000.0f) {
        // The closing frame is not in frameCounter yet, hence the + 1: 59 counted frames and 1200
        // ms give 60 / 1200 * 1000 = 50.
        timing.framesPerSecond = static_cast<float>(timing.frameCounter + 1) / elapsed * 1000.0f;
        timing.fpsWindowStartMs = nowMs;
        timing.frameCounter = 0;
    } else {
        timing.frameCounter = timing.frameCounter + 1;
        titleCount = timing.frameCounter;
    }

    // titleCount is still 0 on the frame that closes a window, so the new rate reaches the title
    // at once.
    if (titleCount % 8 != 0) {
        return false;
    }
    std::snprintf(timing.titleBuffer, sizeof timing.titleBuffer, "[Strandora] FPS: %3.2f, Frame time : %3.4f msecs ",
                  static_cast<double>(timing.framesPerSecond), static_cast<double>(timing.frameTimeMs));
    return true;
}

void sampleSimulatedTimeRate(SimulatedTimeRate& rate, double realSeconds, double simulatedSeconds)
{
    if (!rate.windowOpen || simulatedSeconds < rate.windowStartSimulated || realSeconds < rate.windowStartReal) {
        // A real clock that goes back restarts the window too, but keeps the last ratio.
        if (rate.windowOpen && simulatedSeconds < rate.windowStartSimulated) {
            rate.known = false;
        }
        rate.windowOpen = true;
        rate.windowStartReal = realSeconds;
        rate.windowStartSimulated = simulatedSeconds;
        return;
    }
    const double elapsed = realSeconds - rate.windowStartReal;
    if (elapsed >= 1.0) {
        rate.ratio = (simulatedSeconds - rate.windowStartSimulated) / elapsed;
        rate.known = true;
        rate.windowStartReal = realSeconds;
        rate.windowStartSimulated = simulatedSeconds;
    }
}
