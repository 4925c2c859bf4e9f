/*
 * Tests the batch program's command line for world scenes and then one real run. Word lists are
 * turned into argument arrays and handed to the two parsing functions, which decide whether the
 * world's path applies and either fill the options or return a reason. The last test skips
 * parsing: it sets the options by hand, runs the scene into temporary files, then reads back the
 * JSON summary and the CSV state to check that both agree with those options.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "TestSupport.h"
#include "tools/WorldRun.h"

namespace {

struct Parsed {
    WorldRunOptions options;
    std::string error;
    bool help = false;
};

Parsed parse(std::vector<std::string> words)
{
    // The program name takes slot 0, as in main. It goes in before any pointer is taken, because
    // the insertion can move the strings and leave earlier pointers dangling.
    words.insert(words.begin(), "strandora-batch");
    std::vector<char*> argv;
    // Iterates by reference: the pointers must lead into the strings of words itself, which stay
    // alive until the call returns.
    for (std::string& w : words) {
        argv.push_back(w.data());
    }
    Parsed p;
    p.error = parseWorldRunArguments(static_cast<int>(argv.size()), argv.data(), p.options, p.help);
    return p;
}

bool asks(std::vector<std::string> words)
{
    words.insert(words.begin(), "strandora-batch");
    std::vector<char*> argv;
    for (std::string& w : words) {
        argv.push_back(w.data());
    }
    return asksForWorldScene(static_cast<int>(argv.size()), argv.data());
}

} // namespace

// Only a scene of many rods takes the world's path; its options are read or refused with a reason.
TEST(WorldRun, ChoosesThePathAndReadsItsOptions)
{
    EXPECT_TRUE(asks({"--scene", "pile"}));
    EXPECT_TRUE(asks({"--scene=hair"}));
    // A scene can be given by number as well as by name, and need not come first; 9 takes this
    // path while 7 does not.
    EXPECT_TRUE(asks({"--steps", "3", "--scene", "9"}));
    EXPECT_FALSE(asks({"--scene", "knot"}));
    EXPECT_FALSE(asks({"--scene", "7"}));
    EXPECT_FALSE(asks({"--points", "9"}));

    const Parsed p = parse({"--scene", "twisted-pair", "--threads=3", "--solver", "direct", "--steps", "7"});
    EXPECT_EQ(p.error, "");
    EXPECT_EQ(p.options.scene, 9);
    EXPECT_EQ(p.options.threads, 3);
    EXPECT_EQ(p.options.solver, RodSolver::Direct);
    EXPECT_EQ(p.options.steps, 7);

    // Every row starts with the same valid scene, so the refusal has to come from what follows: a
    // value out of range, trailing characters, an unknown solver, an option not accepted here, or
    // a missing value.
    for (const auto& bad : std::vector<std::vector<std::string>>{{"--scene", "pile", "--threads", "-1"},
                                                                 {"--scene", "pile", "--threads", "257"},
                                                                 {"--scene", "pile", "--points", "3"},
                                                                 {"--scene", "pile", "--steps", "0"},
                                                                 {"--scene", "pile", "--steps", "2x"},
                                                                 {"--scene", "pile", "--solver", "fast"},
                                                                 {"--scene", "pile", "--young", "1e9"},
                                                                 {"--scene", "pile", "--rods"}}) {
        // The third word is the option under test, so a failure names it.
        EXPECT_NE(parse(bad).error, "") << bad[2];
    }
    EXPECT_TRUE(parse({"--scene", "pile", "--help"}).help);
}

// A run writes every rod's points with its rod number, and its summary as one JSON object.
TEST(WorldRun, StateCarriesTheRodNumber)
{
    const std::string path = testing::TempDir() + "world_run_state.csv";
    WorldRunOptions o;
    o.scene = 8;
    o.rods = 3;
    o.points = 6;
    o.steps = 4;
    o.every = 2;
    o.json = true;
    o.threads = 2;
    o.output = path;
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    std::string summary;
    capturedConsole([&] { EXPECT_EQ(runWorldScene(o, out, err, -1, nullptr), 0); });
    // The stream was just written, so it must go back to its start before it can be read.
    std::rewind(out);
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, out) != nullptr) {
        summary += buffer;
    }
    std::fclose(out);
    std::fclose(err);
    const nlohmann::json j = nlohmann::json::parse(summary);
    EXPECT_EQ(j["scene"], "pile");
    EXPECT_EQ(j["rods"], 3);
    EXPECT_EQ(j["steps"], 4);
    EXPECT_EQ(j["threads"], 2);

    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    EXPECT_EQ(line, "step,time,rod,point,x,y,z");
    std::set<std::pair<int, int>> seen; // (step, rod)
    int rows = 0;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string step, time, rod;
        std::getline(fields, step, ',');
        std::getline(fields, time, ',');
        std::getline(fields, rod, ',');
        seen.insert({std::stoi(step), std::stoi(rod)});
        ++rows;
    }
    EXPECT_EQ(rows, 3 * 3 * 6); // steps 0, 2 and 4, three rods of six points
    // Three written steps times three rods give nine distinct pairs; the set drops the repeats
    // from the six points of each rod.
    EXPECT_EQ(seen.size(), 9u);
    std::remove(path.c_str());
}
