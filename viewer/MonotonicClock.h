#pragma once

#include <cstdint>
#include <ctime>

// A monotonic tick counter with a known rate, for measuring real time between frames.
inline std::int64_t monotonicCounterFrequency() { return 1000000000; }

inline std::int64_t monotonicCounter()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}
