// libFuzzer entry: every input is a user session at the viewer; a broken rule aborts.
#include <cstdio>
#include <cstdlib>

#include "fuzz/InputSession.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const SessionReport report = playInputSession(data, size, SessionLimits());
    if (!report.ok) {
        std::fprintf(stderr, "viewer input session broke a rule: %s\n", report.failure.c_str());
        std::abort();
    }
    return 0;
}
