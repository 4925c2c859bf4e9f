// strandora-soak: runs one configuration for many steps and prints one line: its figures and
// whether the rod held together. tools/soak.sh runs many of them side by side.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "rod/SettingRanges.h"

#include "tools/BatchOptions.h"
#include "tools/Soak.h"

namespace {

// Goes to standard error, with exit status 2, whenever a mode's arguments fail a check, so each
// argument rule tested below has its counterpart in this text.
const char* const usage =
    "usage: strandora-soak SCENE POINTS BEND_U BEND_V TWIST GROUND SWEEP STEPS\n"
    "                      [ITERATIONS DAMPING STRETCH GHOST_DISTANCE BISECTOR GRAVITY [FORM SOLVER]]\n"
    "  SCENE 0 to 7; POINTS 2 to 100000; BEND_U, BEND_V, TWIST -0.9 to 0.9 (per joint, no unit);\n"
    "  GROUND -10 to 10 m, asked for before every step (through the ground rule); SWEEP 0 for a\n"
    "  fixed ground, else the height in m the ground moves a step, up and down between -3 and 3\n"
    "  (GROUND then within them); STEPS 1 to 100000000 steps of 1/30 s.\n"
    "  The solver settings within the ranges strandora-batch --help lists (default the model's\n"
    "  own); GRAVITY scene, on or off; FORM constraint or world; SOLVER iterative or direct.\n"
    "Exit status: 0 the rod held, 1 it did not, 2 bad arguments.\n"
    "       strandora-soak --corners STEPS POINTS...\n"
    "  prints the arguments of the configurations at the corners of the settings' ranges, one a line.\n"
    "       strandora-soak --rest-limit\n"
    "  prints the bound of the rest values' range.\n"
    "       strandora-soak --pairs STEPS DIRECT_STEPS POINTS...\n"
    "  prints those that put every pair of the position-based settings' range ends together, for\n"
    "  both solvers (DIRECT_STEPS steps for the direct one).\n"
    "       strandora-soak --direct END SCENE POINTS STEPS\n"
    "  runs the direct solver with one setting at an end of its range (or a material), as\n"
    "  strandora-soak --direct-list STEPS POINTS... lists them, one argument line each.\n";

// Takes the whole of text as a number within [low, high], and leaves out untouched on failure, so
// a default already in it survives.
bool number(const char* text, double low, double high, double& out)
{
    // strtod reports a range error only through errno and never clears it, so it is zeroed first.
    // An end still at text means no digits; an end short of the terminator means trailing
    // characters, as the x in "0.5x". The range test is written negated so that a NaN, which fails
    // every comparison, is refused too.
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text, &end);
    if (end == text || *end != '\0' || errno != 0 || !(v >= low && v <= high)) {
        return false;
    }
    out = v;
    return true;
}

// The integer counterpart of number, with out again written only on success. Base 10 is fixed, so
// "010" reads as 10, and "1e3" is refused because reading stops at the e.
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

// Accepts exactly a or b, case included. isB is written even when neither matches, and is then
// false, so the return value must be looked at first.
bool word(const char* text, const char* a, const char* b, bool& isB)
{
    const std::string w = text;
    isB = w == b;
    return w == a || w == b;
}

// Leaves out as it was when the word is none of the three.
bool gravity(const char* text, GravitySetting& out)
{
    const std::string word = text;
    if (word != "scene" && word != "on" && word != "off") {
        return false;
    }
    out = word == "scene" ? GravitySetting::Scene : word == "on" ? GravitySetting::On : GravitySetting::Off;
    return true;
}

// A listing's arguments: the steps (argv[2]) and one or more point counts after them.
bool stepsAndPoints(int argc, char** argv, long long& steps, std::vector<int>& points)
{
    // With fewer than four arguments this loop does not run, and the return below tests argc
    // before it reads argv[2]. On failure points may already hold some counts, so callers use it
    // only after a true return.
    for (int i = 3; i < argc; ++i) {
        long long n = 0;
        if (!whole(argv[i], batchMinPoints, batchMaxPoints, n)) {
            return false;
        }
        points.push_back(static_cast<int>(n));
    }
    // The steps are read last: the listing needs at least one point count, hence four arguments
    // with the program's name and the mode.
    return argc >= 4 && whole(argv[2], 1, 100000000, steps);
}

} // namespace

// The corner configurations as argument lines for this program, so that soak.sh takes the ranges
// from the same header as everything else.
namespace {

void printArguments(const SoakConfiguration& c, long long steps)
{
    // Sixteen arguments in the order main reads them, which makes argc 17 there; the two orders
    // must change together. Seventeen significant digits let strtod give back the very same
    // double, so a listed configuration runs exactly as it was built.
    std::printf("%d %d %.17g %.17g %.17g %.17g %.17g %lld %d %.17g %.17g %.17g %.17g %s %s %s\n", c.scene, c.points,
                c.bend_u, c.bend_v, c.twist, c.ground, c.groundSweep, steps, c.iterations, c.damping,
                c.stretchStiffness, c.ghostDistanceStiffness, c.bisectorStiffness,
                c.gravity == GravitySetting::Scene ? "scene"
                : c.gravity == GravitySetting::On  ? "on"
                                                   : "off",
                c.bendTwistForm == BendTwistForm::World ? "world" : "constraint",
                c.solver == RodSolver::Direct ? "direct" : "iterative");
}

} // namespace

// Nothing is listed until every argument has been read, so a usage error leaves standard output
// empty.
int printCorners(int argc, char** argv)
{
    long long steps = 0;
    std::vector<int> points;
    if (!stepsAndPoints(argc, argv, steps, points)) {
        std::fputs(usage, stderr);
        return 2;
    }
    for (const SoakConfiguration& c : settingCornerConfigurations(points)) {
        printArguments(c, steps);
    }
    // The flush brings out a write error that buffering would hide; without it a listing cut short
    // could end with status 0.
    return std::fflush(stdout) == 0 ? 0 : 2;
}

// --pairs STEPS DIRECT_STEPS POINTS...
int printPairs(int argc, char** argv)
{
    long long steps = 0;
    long long directSteps = 0;
    std::vector<int> points;
    // The same as a listing's arguments once the direct steps are taken out.
    if (argc < 5 || !whole(argv[3], 1, 100000000, directSteps)) {
        std::fputs(usage, stderr);
        return 2;
    }
    // A copy of the pointers without DIRECT_STEPS has the layout stepsAndPoints expects: "--pairs
    // 1000 50 20 100" becomes "--pairs 1000 20 100", with argc going from 6 to 5. The test for
    // five arguments above guarantees that element 3 exists.
    std::vector<char*> rest(argv, argv + argc);
    rest.erase(rest.begin() + 3);
    if (!stepsAndPoints(argc - 1, rest.data(), steps, points)) {
        std::fputs(usage, stderr);
        return 2;
    }
    for (const SoakConfiguration& c : settingPairConfigurations(points)) {
        // Both solvers' configurations come in one list, so the step count is chosen line by line.
        printArguments(c, c.solver == RodSolver::Direct ? directSteps : steps);
    }
    return std::fflush(stdout) == 0 ? 0 : 2;
}

// Lists every setting end for each scene from 0 to batchMaxScene and each point count, every line
// being the arguments runDirectEnd takes.
int printDirectEnds(int argc, char** argv)
{
    long long steps = 0;
    std::vector<int> points;
    if (!stepsAndPoints(argc, argv, steps, points)) {
        std::fputs(usage, stderr);
        return 2;
    }
    for (const int n : points) {
        for (int scene = 0; scene <= batchMaxScene; ++scene) {
            for (const std::string& end : directSettingEnds()) {
                std::printf("--direct %s %d %d %lld\n", end.c_str(), scene, n, steps);
            }
        }
    }
    return std::fflush(stdout) == 0 ? 0 : 2;
}

int runDirectEnd(int argc, char** argv)
{
    long long scene = 0, points = 0, steps = 0;
    BatchOptions options;
    // The count is tested first, so no argv element past the end is read. directSoakOptions comes
    // last because it needs the scene and points already checked and narrowed to int; when it
    // refuses the setting's name, the usage is shown as for any other bad argument.
    if (argc != 6 || !whole(argv[3], 0, batchMaxScene, scene) ||
        !whole(argv[4], batchMinPoints, batchMaxPoints, points) || !whole(argv[5], 1, 100000000, steps) ||
        !directSoakOptions(argv[2], static_cast<int>(scene), static_cast<int>(points), options)) {
        std::fputs(usage, stderr);
        return 2;
    }
    const DirectSoakResult r = runDirectSoak(options, steps);
    std::printf("%s\n", directSoakLine(argv[2], options, r).c_str());
    if (std::fflush(stdout) != 0) {
        std::perror("strandora-soak: standard output");
        return 2;
    }
    // An empty failure text means the rod held. Status 2 is kept for bad arguments and lost
    // output, so a caller can tell those from a rod that failed.
    return r.failure.empty() ? 0 : 1;
}

int main(int argc, char** argv)
{
    // The modes are tried before the plain run, whose first argument must be a whole number. Each
    // checks its own arguments; --rest-limit takes none, so with extra ones it falls through to
    // the plain run's check and gets the usage.
    if (argc >= 2 && std::string(argv[1]) == "--corners") {
        return printCorners(argc, argv);
    }
    if (argc == 2 && std::string(argv[1]) == "--rest-limit") {
        std::printf("%.17g\n", batchRestLimit);
        return std::fflush(stdout) == 0 ? 0 : 2;
    }
    if (argc >= 2 && std::string(argv[1]) == "--pairs") {
        return printPairs(argc, argv);
    }
    if (argc >= 2 && std::string(argv[1]) == "--direct-list") {
        return printDirectEnds(argc, argv);
    }
    if (argc >= 2 && std::string(argv[1]) == "--direct") {
        return runDirectEnd(argc, argv);
    }
    SoakConfiguration c;
    // whole writes a long long, so these are read here and narrowed once in range. iterations
    // starts at the configuration's own value, which a run with only the eight basic arguments
    // keeps.
    long long scene = 0, points = 0, steps = 0, iterations = c.iterations;
    bool world = false;
    bool direct = false;
    // Eight, fourteen or sixteen arguments after the name; the optional groups are read only when
    // argc says they are there. The order matters: the ground is compared with the sweep's bound
    // only after both have been parsed. With the bound at 3, a ground of 5 passes with SWEEP 0 and
    // is refused with SWEEP 0.1.
    if ((argc != 9 && argc != 15 && argc != 17) || !whole(argv[1], 0, batchMaxScene, scene) ||
        !whole(argv[2], batchMinPoints, batchMaxPoints, points) ||
        !number(argv[3], -batchRestLimit, batchRestLimit, c.bend_u) ||
        !number(argv[4], -batchRestLimit, batchRestLimit, c.bend_v) ||
        !number(argv[5], -batchRestLimit, batchRestLimit, c.twist) ||
        !number(argv[6], groundHeightRange.low, groundHeightRange.high, c.ground) ||
        !number(argv[7], 0.0, soakSweepBound, c.groundSweep) ||
        (c.groundSweep != 0.0 && std::fabs(c.ground) > soakSweepBound) || !whole(argv[8], 1, 100000000, steps) ||
        (argc == 17 &&
         (!word(argv[15], "constraint", "world", world) || !word(argv[16], "iterative", "direct", direct))) ||
        (argc >= 15 &&
         (!whole(argv[9], iterationCountRange.low, iterationCountRange.high, iterations) ||
          !number(argv[10], dampingRange.low, dampingRange.high, c.damping) ||
          !number(argv[11], stretchStiffnessRange.low, stretchStiffnessRange.high, c.stretchStiffness) ||
          !number(argv[12], ghostDistanceStiffnessRange.low, ghostDistanceStiffnessRange.high,
                  c.ghostDistanceStiffness) ||
          !number(argv[13], bisectorStiffnessRange.low, bisectorStiffnessRange.high, c.bisectorStiffness) ||
          !gravity(argv[14], c.gravity)))) {
        std::fputs(usage, stderr);
        return 2;
    }
    // Without the last two arguments both flags are still false, which selects the constraint form
    // and the iterative solver.
    c.bendTwistForm = world ? BendTwistForm::World : BendTwistForm::Constraint;
    c.solver = direct ? RodSolver::Direct : RodSolver::Iterative;
    c.iterations = static_cast<int>(iterations);
    c.scene = static_cast<int>(scene);
    c.points = static_cast<int>(points);

    // The model's console lines are counted by the soak, not shown: only the result is printed.
    const SoakResult r = runSoak(c, steps);
    // The line is printed whether or not the rod held; only the exit status differs.
    std::printf("%s\n", soakLine(c, r).c_str());
    if (std::fflush(stdout) != 0) {
        std::perror("strandora-soak: standard output");
        return 2;
    }
    return r.failure.empty() ? 0 : 1;
}
