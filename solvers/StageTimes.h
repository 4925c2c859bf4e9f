#pragma once

#include <chrono>

// The time a solver's step spends in each of its named stages, summed since the counters were last
// cleared (a reader clears them, or takes differences). A stage's clock is read once as it starts
// and once as it ends, never per constraint.
struct StageTimes {
    static constexpr int maxStages = 8;
    struct Stage {
        const char* name = "";
        double seconds = 0.0;
    };
    Stage stages[maxStages];
    int count = 0;
    unsigned long long steps = 0;

    void clear()
    {
        for (int i = 0; i < count; ++i) {
            stages[i].seconds = 0.0;
        }
        steps = 0;
    }
    double total() const
    {
        double sum = 0.0;
        for (int i = 0; i < count; ++i) {
            sum += stages[i].seconds;
        }
        return sum;
    }
};

// Reads the clock once at each boundary between stages: lap(stage) adds the time since the last
// boundary (or the clock's start) to that stage. Without counters it reads no clock at all.
class StageClock {
  public:
    explicit StageClock(StageTimes* times) : times(times)
    {
        if (times != nullptr) {
            last = std::chrono::steady_clock::now();
        }
    }

    void lap(int stage)
    {
        if (times != nullptr) {
            const std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
            times->stages[stage].seconds += std::chrono::duration<double>(now - last).count();
            last = now;
        }
    }

  private:
    StageTimes* times;
    std::chrono::steady_clock::time_point last;
};
