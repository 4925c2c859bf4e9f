// libFuzzer entry: every input is an argument list for strandora-batch; a broken rule aborts.
#include <cstdio>
#include <cstdlib>

#include "fuzz/BatchArgumentsCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string broken = checkBatchArguments(data, size);
    if (!broken.empty()) {
        std::fprintf(stderr, "batch argument parser broke a rule: %s\n", broken.c_str());
        std::abort();
    }
    return 0;
}
