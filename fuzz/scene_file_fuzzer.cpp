// libFuzzer entry: every input is a scene file's text; a broken rule aborts.
#include <cstdio>
#include <cstdlib>

#include "fuzz/SceneFileCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string broken = checkSceneFile(data, size);
    if (!broken.empty()) {
        std::fprintf(stderr, "scene file reader broke a rule: %s\n", broken.c_str());
        std::abort();
    }
    return 0;
}
