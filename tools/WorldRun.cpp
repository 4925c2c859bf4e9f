/*
 * Reads the command line of a scene of many rods, then steps that scene and reports on it. The
 * parser fills a WorldRunOptions and hands back an error text, empty when the arguments are good.
 * The run copies those options into a World, builds the scene, and takes the steps one at a time,
 * gathering extremes and timing from the world's contact state after each. If an output is named,
 * the state goes to it as CSV during the stepping, and the file is committed only once every step
 * has been taken. The summary comes last, from the final world and the gathered values.
 */
#include "tools/WorldRun.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "math/Constants.h"
#include "rod/SettingRanges.h"
#include "rod/World.h"
#include "rod/WorldScenes.h"
#include "solvers/RodThreads.h"
#include "tools/OutputFile.h"

namespace {

// The scene number for a name or for the number itself, -1 for neither. The digits are compared as
// text, so "8" matches but "08" and "+8" do not.
int sceneOf(const std::string& text)
{
    const int named = worldSceneNumber(text);
    if (named >= 0) {
        return named;
    }
    for (int s = firstWorldScene; s <= lastWorldScene; ++s) {
        if (text == std::to_string(s)) {
            return s;
        }
    }
    return -1;
}

// A decimal integer in [low, high], nothing else.
bool readInteger(const char* text, long long low, long long high, long long& value)
{
    // An empty text has to be refused here: strtoll would give 0 for it with end already at the
    // terminator, which would pass as a valid number.
    if (text == nullptr || *text == '\0') {
        return false;
    }
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would make a good number fail.
    errno = 0;
    const long long v = std::strtoll(text, &end, 10);
    // The test of the first character is there because strtoll skips leading white space: " 5"
    // would otherwise be accepted. "5x" fails since end stops at the x, and a lone "-" fails since
    // nothing is converted and end stays at the sign. On failure value keeps what it had.
    if (errno != 0 || *end != '\0' || v < low || v > high ||
        !(std::isdigit(static_cast<unsigned char>(*text)) || *text == '-' || *text == '+')) {
        return false;
    }
    value = v;
    return true;
}

// The mass of rod point i, kg: half of each adjacent edge's rho A l.
double pointMass(const Rod& rod, int i)
{
    // The end points have one adjacent edge and so get half the mass of an inner point. With 4
    // points and 3 edges of mass m the points weigh m/2, m, m, m/2, which adds up to the rod's 3m.
    const double area = pi * rod.material.radius * rod.material.radius;
    double l = 0.0;
    if (i > 0) {
        l += 0.5 * rod.stretchConstraints[static_cast<std::size_t>(i - 1)].restLength;
    }
    if (i < rod.edgeCount) {
        l += 0.5 * rod.stretchConstraints[static_cast<std::size_t>(i)].restLength;
    }
    return rod.material.density * area * l;
}

// Kinetic energy of the points' motion, J, summed over every rod. Held points are left out, and
// the turning of the material frames is not counted.
double kineticEnergy(const World& w)
{
    double sum = 0.0;
    for (const Rod& rod : w.rods) {
        for (int i = 0; i < rod.pointCount; ++i) {
            if (rod.fixed[static_cast<std::size_t>(i)] == 0) {
                sum += 0.5 * pointMass(rod, i) * dot(rod.velocities[i], rod.velocities[i]);
            }
        }
    }
    return sum;
}

// Adds one CSV row per point of every rod, in the column order of the header that runWorldScene
// writes. It appends without clearing, so the caller empties the text between states. The step
// comes from the caller, the time from the world.
void appendState(std::string& text, const World& w, long long step)
{
    for (std::size_t k = 0; k < w.rods.size(); ++k) {
        const Rod& rod = w.rods[k];
        for (int i = 0; i < rod.pointCount; ++i) {
            text += std::to_string(step);
            text += ',';
            appendNumber(text, w.settings.time);
            text += ',';
            text += std::to_string(k);
            text += ',';
            text += std::to_string(i);
            for (const double v : {rod.positions[i].x, rod.positions[i].y, rod.positions[i].z}) {
                text += ',';
                appendNumber(text, v);
            }
            text += '\n';
        }
    }
}

} // namespace

// Tells whether the arguments choose one of these scenes, without reporting errors. The first
// --scene that has a value decides, in either the spaced or the "=" form; a --scene at the very
// end with no value is passed over.
bool asksForWorldScene(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--scene") == 0 && i + 1 < argc) {
            return sceneOf(argv[i + 1]) >= 0;
        }
        if (std::strncmp(a, "--scene=", 8) == 0) {
            return sceneOf(a + 8) >= 0;
        }
    }
    return false;
}

// Returns an empty string on success, otherwise the message to show. Options are stored as they
// are read, so after an error o holds those that came before it, and an option given twice keeps
// its last value. Help ends the reading at once, with the later arguments unchecked.
std::string parseWorldRunArguments(int argc, char** argv, WorldRunOptions& o, bool& help)
{
    help = false;
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        const char* value = nullptr;
        const std::size_t equals = name.find('=');
        // Splits at the first "=" only, so --output=a=b.csv gives the value a=b.csv. The value
        // points into argv, not into name, and so stays valid when name is cut short.
        if (name.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = argv[i] + equals + 1;
            name = name.substr(0, equals);
        }
        if (name == "--help" || name == "-h") {
            help = true;
            return "";
        }
        // Tested before a value is fetched, so that an unknown option at the end of the line is
        // reported as unknown and not as lacking a value.
        if (name != "--scene" && name != "--rods" && name != "--points" && name != "--steps" && name != "--solver" &&
            name != "--threads" && name != "--seed" && name != "--summary" && name != "--output" && name != "--every") {
            return "unknown option for a scene of many rods: " + name.substr(0, 64);
        }
        if (value == nullptr) {
            if (i + 1 >= argc) {
                return name + ": expected a value";
            }
            // Takes the next argument whatever it looks like and moves i past it, so the loop does
            // not read it again as an option.
            value = argv[++i];
        }
        long long n = 0;
        const std::string text = value;
        if (name == "--scene") {
            o.scene = sceneOf(text);
            if (o.scene < 0) {
                return "--scene: expected pile, twisted-pair or hair";
            }
        } else if (name == "--rods" || name == "--points") {
            if (!readInteger(value, 1, pointCountRange.high, n)) {
                return name + ": expected an integer in [1, " + std::to_string(pointCountRange.high) + "]";
            }
            (name == "--rods" ? o.rods : o.points) = static_cast<int>(n);
        } else if (name == "--steps") {
            if (!readInteger(value, stepCountRange.low, stepCountRange.high, n)) {
                return "--steps: expected an integer in [1, " + std::to_string(stepCountRange.high) + "]";
            }
            o.steps = n;
        } else if (name == "--every") {
            // The lower bound of 1 matters beyond the message: runWorldScene takes the step modulo
            // this number, and 0 would divide by zero.
            if (!readInteger(value, 1, stepCountRange.high, n)) {
                return "--every: expected a positive integer";
            }
            o.every = n;
        } else if (name == "--threads") {
            if (!readInteger(value, threadCountRange.low, threadCountRange.high, n)) {
                return "--threads: expected an integer in [0, " + std::to_string(threadCountRange.high) + "]";
            }
            o.threads = static_cast<int>(n);
        } else if (name == "--seed") {
            if (!readInteger(value, randomSeedRange.low, randomSeedRange.high, n)) {
                return "--seed: expected an integer in [0, " + std::to_string(randomSeedRange.high) + "]";
            }
            o.seed = static_cast<unsigned long long>(n);
        } else if (name == "--solver") {
            if (text != "iterative" && text != "direct") {
                return "--solver: expected iterative or direct";
            }
            o.solver = text == "direct" ? RodSolver::Direct : RodSolver::Iterative;
        } else if (name == "--summary") {
            if (text != "table" && text != "json") {
                return "--summary: expected table or json";
            }
            o.json = text == "json";
        } else {
            // Only --output can get here, because the list of names above lets nothing else
            // through. A new option needs an entry in that list and a branch of its own, or its
            // value would be taken as the output name.
            if (text.empty()) {
                return "--output: expected a file name or -";
            }
            o.output = text;
        }
    }
    // 0 means the option was not given. Counts of 1 to 3 pass the range shared with --rods and are
    // turned away here.
    if (o.points != 0 && o.points < 4) {
        return "--points: expected at least 4 in a scene of many rods";
    }
    return "";
}

std::string worldRunUsage()
{
    // The scene numbers and defaults are plain text, tied to nothing in the code, so a change to
    // either has to be made here as well.
    return "Scenes of many rods: strandora-batch --scene pile|twisted-pair|hair (or 8, 9, 10) [options]\n"
           "  --rods N        rods (the twisted pair always two); default the scene's: 20, 2, 1000\n"
           "  --points N      points per rod, at least 4; default the scene's: 99, 50, 32\n"
           "  --steps N       time steps of 1/30 s; default 300\n"
           "  --solver S      iterative or direct; default iterative\n"
           "  --threads N     threads that step the rods, 0 for every core; default 0 (the result is the\n"
           "                  same whatever the count)\n"
           "  --seed N        seed of the jitter of a degenerate frame; default 1\n"
           "  --output FILE   CSV state: step,time,rod,point,x,y,z (s, m); - for standard output\n"
           "  --every N       write the state every N steps; default 1\n"
           "  --summary F     table or json; default table\n"
           "The summary: steps, time per step (ms), the smallest gap between rods over the run (a fraction\n"
           "of the sum of their radii), crossings caught and left, the last step's contacts between rods\n"
           "and with colliders, the deepest entry into a collider (m) and the kinetic energy (J).\n";
}

// Runs the scene and returns 0 when all steps were taken, 1 when the output could not be opened or
// completed, and 130 when a run without an output was stopped early. The summary goes to out,
// messages to err. A null stop means the run cannot be interrupted.
int runWorldScene(const WorldRunOptions& o, std::FILE* out, std::FILE* err, int standardOutput,
                  const volatile std::sig_atomic_t* stop)
{
    World world;
    world.settings.solver = o.solver;
    world.settings.threads = o.threads;
    world.settings.seed = o.seed;
    buildWorldScene(world, o.scene, WorldSceneSize{o.rods, o.points});

    OutputFile file;
    std::string error;
    const bool writing = !o.output.empty();
    // Opened before the first step, so that an output that cannot be opened ends the run before
    // time is spent on stepping.
    if (writing && !openOutputFile(file, o.output, standardOutput, error, stop)) {
        std::fprintf(err, "strandora-batch: --output %s: %s\n", o.output.c_str(), error.c_str());
        return 1;
    }
    std::string text;
    if (writing) {
        // The state before any step goes out as step 0, under the header.
        text = "step,time,rod,point,x,y,z\n";
        appendState(text, world, 0);
        writeOutput(file, text);
    }
    // -1 stands for no gap measured yet. The first gap of zero or more replaces it outright, since
    // a plain minimum would stay at -1 for good.
    double smallestGap = -1.0;
    int mostContacts = 0;
    double deepest = 0.0;
    long long taken = 0;
    double stepping = 0.0;
    for (long long s = 1; s <= o.steps; ++s) {
        // Looked at only between steps, so a step once begun is finished and the world is left
        // whole for the summary.
        if (stop != nullptr && *stop != 0) {
            break;
        }
        // The clock runs around the step alone; formatting and writing the state do not count
        // towards the time per step.
        const auto before = std::chrono::steady_clock::now();
        world.step();
        stepping += std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
        ++taken;
        if (world.between.smallestGap >= 0.0) {
            smallestGap =
                smallestGap < 0.0 ? world.between.smallestGap : std::min(smallestGap, world.between.smallestGap);
        }
        mostContacts = std::max(mostContacts, world.between.contacts);
        deepest = std::max(deepest, world.between.deepestEntry);
        // The last step is written only when it is a multiple of every: 300 steps with every at
        // 100 give states 0, 100, 200 and 300, but with every at 7 the last one is 294.
        if (writing && s % o.every == 0) {
            text.clear();
            appendState(text, world, s);
            if (!writeOutput(file, text)) {
                break;
            }
        }
    }
    if (writing) {
        // The order of the two tests matters: a run cut short never reaches the commit, and its
        // output is discarded. This path returns before the summary is printed.
        if (taken < o.steps || !commitOutputFile(file, error)) {
            discardOutputFile(file);
            std::fprintf(err, "strandora-batch: --output %s: %s\n", o.output.c_str(),
                         taken < o.steps ? "the run was stopped" : error.c_str());
            return 1;
        }
    }
    std::size_t points = 0;
    for (const Rod& rod : world.rods) {
        points += static_cast<std::size_t>(rod.pointCount);
    }
    // Seconds to milliseconds, averaged over the steps taken: 1.5 s over 300 steps is 5 ms. A run
    // stopped before its first step gives 0 and not a division by zero.
    const double perStep = taken > 0 ? 1000.0 * stepping / static_cast<double>(taken) : 0.0;
    // Holds the contact state as the last step left it, while smallestGap, mostContacts and
    // deepest were gathered over the whole run.
    const WorldContactState& c = world.between;
    const double energy = kineticEnergy(world);
    // Both forms take the same arguments in the same order, so a value added to one has to be
    // added to the other, with its format in the matching place.
    if (o.json) {
        std::fprintf(out,
                     "{\"scene\": \"%s\", \"rods\": %zu, \"points\": %zu, \"threads\": %d, \"steps\": %lld, "
                     "\"ms_per_step\": %.6g, \"smallest_gap\": %.6g, \"crossings_caught\": %llu, "
                     "\"crossings_left\": %llu, \"contacts\": %d, \"most_contacts\": %d, \"collider_contacts\": %d, "
                     "\"deepest_entry_m\": %.6g, \"kinetic_energy_J\": %.6g}\n",
                     worldSceneName(o.scene), world.rods.size(), points, rodThreadCount(o.threads), taken, perStep,
                     smallestGap, c.crossingsCaught, c.crossingsLeft, c.contacts, mostContacts, c.colliderContacts,
                     deepest, energy);
    } else {
        std::fprintf(out,
                     "scene             %s\nrods              %zu\npoints            %zu\nthreads           %d\n"
                     "steps             %lld\ntime per step     %.4g ms\nsmallest gap      %.4g of the contact "
                     "distance (-1: no pairs)\ncrossings caught  %llu\ncrossings left    %llu\ncontacts          %d "
                     "(most %d)\ncollider contacts %d\ndeepest entry     %.4g m\nkinetic energy    %.4g J\n",
                     worldSceneName(o.scene), world.rods.size(), points, rodThreadCount(o.threads), taken, perStep,
                     smallestGap, c.crossingsCaught, c.crossingsLeft, c.contacts, mostContacts, c.colliderContacts,
                     deepest, energy);
    }
    // Fewer steps than asked can reach this line only when no output was being written; with one,
    // the run has already returned 1.
    return taken < o.steps ? 130 : 0;
}
