// libFuzzer entry: every input is a user session at the viewer; a broken rule aborts.
#include <cstdio>
#include <cstdlib>

#include "fuzz/InputSession.h"

namespace {

// What the run drove in all, told at exit next to libFuzzer's own figures.
struct Totals {
    long long inputs = 0;
    long long events = 0;
    long long passes = 0;
    long long steps = 0;
} totals;

void reportTotals()
{
    std::fprintf(stderr, "viewer sessions: %lld inputs, %lld input events, %lld passes, %lld steps\n", totals.inputs,
                 totals.events, totals.passes, totals.steps);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::atexit(reportTotals);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const SessionReport report = playInputSession(data, size, SessionLimits());
    ++totals.inputs;
    totals.events += report.events;
    totals.passes += report.passes;
    totals.steps += report.steps;
    if (!report.ok) {
        std::fprintf(stderr, "viewer input session broke a rule: %s\n", report.failure.c_str());
        std::abort();
    }
    return 0;
}
