// strandora-soak: runs one configuration for many steps and prints one line: its figures and
// whether the rod held together. tools/soak.sh runs many of them side by side.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "tools/BatchOptions.h"
#include "tools/Soak.h"

namespace {

const char* const usage = "usage: strandora-soak SCENE POINTS BEND_U BEND_V TWIST GROUND SWEEP STEPS\n"
                          "  SCENE 0 to 4; POINTS 2 to 100000; BEND_U, BEND_V, TWIST -2 to 2;\n"
                          "  GROUND -3 to 3, the start height; SWEEP 0 for a fixed ground, else the height the\n"
                          "  ground moves a step, up and down between -3 and 3; STEPS 1 to 100000000.\n"
                          "Exit status: 0 the rod held, 1 it did not, 2 bad arguments.\n";

bool number(const char* text, double low, double high, double& out)
{
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text, &end);
    if (end == text || *end != '\0' || errno != 0 || !(v >= low && v <= high)) {
        return false;
    }
    out = v;
    return true;
}

bool whole(const char* text, long long low, long long high, long long& out)
{
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || v < low || v > high) {
        return false;
    }
    out = v;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    SoakConfiguration c;
    long long scene = 0, points = 0, steps = 0;
    if (argc != 9 || !whole(argv[1], 0, batchMaxScene, scene) ||
        !whole(argv[2], batchMinPoints, batchMaxPoints, points) ||
        !number(argv[3], -batchRestLimit, batchRestLimit, c.bend_u) ||
        !number(argv[4], -batchRestLimit, batchRestLimit, c.bend_v) ||
        !number(argv[5], -batchRestLimit, batchRestLimit, c.twist) ||
        !number(argv[6], -soakSweepBound, soakSweepBound, c.ground) ||
        !number(argv[7], 0.0, soakSweepBound, c.groundSweep) || !whole(argv[8], 1, 100000000, steps)) {
        std::fputs(usage, stderr);
        return 2;
    }
    c.scene = static_cast<int>(scene);
    c.points = static_cast<int>(points);

    // The model's own console lines would bury the result: only the result goes to standard output.
    std::fflush(stdout);
    const int resultFd = dup(STDOUT_FILENO);
    FILE* result = resultFd >= 0 ? fdopen(resultFd, "w") : nullptr;
    if (result == nullptr || std::freopen("/dev/null", "w", stdout) == nullptr) {
        std::perror("strandora-soak: standard output");
        return 2;
    }
    const SoakResult r = runSoak(c, steps);
    std::fprintf(result, "%s\n", soakLine(c, r).c_str());
    std::fclose(result);
    return r.failure.empty() ? 0 : 1;
}
