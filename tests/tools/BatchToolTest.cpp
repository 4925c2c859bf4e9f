// The tool as people and scripts run it: a separate process, its exit status, its streams, its files.
#include "Quiet.h"
#include "TestSupport.h"
#include "io/XmlCheck.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <spawn.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "rod/SceneTable.h"
#include "tools/BatchRun.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        out.push_back(line);
    }
    return out;
}

// A CSV state file's rows: the header line and the data, without the comment lines above them.
std::vector<std::string> csvRows(const std::string& text)
{
    std::vector<std::string> out;
    for (const std::string& line : lines(text)) {
        if (line.rfind("#", 0) != 0) {
            out.push_back(line);
        }
    }
    return out;
}

const char* const stateHeader =
    "step,time,slot,kind,x,y,z,vx,vy,vz,kinetic_energy_J,gravitational_energy_J,elastic_energy_J";
constexpr std::size_t stateColumns = 13;

std::vector<std::string> fields(const std::string& line)
{
    std::vector<std::string> out;
    std::istringstream in(line);
    std::string field;
    while (std::getline(in, field, ',')) {
        out.push_back(field);
    }
    return out;
}

struct ToolRun {
    int status = -1; // exit status; 128 + n when killed by signal n
    std::string out;
    std::string err;
};

class BatchTool : public testing::Test {
  protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/strandora-batch-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    // Starts the tool with stdout and stderr sent to files in the test directory (or stdout to
    // stdoutPath when given); returns its pid.
    pid_t start(const std::vector<std::string>& args, const std::string& stdoutPath = "")
    {
        std::vector<std::string> all = {STRANDORA_BATCH_TOOL};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        const std::string outPath = stdoutPath.empty() ? (dir / "stdout").string() : stdoutPath;
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, (dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = -1;
        const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(rc, 0);
        return pid;
    }

    ToolRun finish(pid_t pid)
    {
        ToolRun run;
        int status = 0;
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        run.out = readFile(dir / "stdout");
        run.err = readFile(dir / "stderr");
        fs::remove(dir / "stdout");
        fs::remove(dir / "stderr");
        return run;
    }

    ToolRun tool(const std::vector<std::string>& args, const std::string& stdoutPath = "")
    {
        return finish(start(args, stdoutPath));
    }

    // Everything in the test directory but the captured streams.
    std::vector<std::string> leftovers() const
    {
        std::vector<std::string> names;
        for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
            const std::string name = e.path().filename().string();
            if (name != "stdout" && name != "stderr") {
                names.push_back(name);
            }
        }
        return names;
    }

    std::string path(const char* name) const { return (dir / name).string(); }

    fs::path dir;
};

// count copies of an argument, then a last one.
std::vector<std::string> repeated(const std::string& arg, int count, const std::string& last)
{
    std::vector<std::string> args(static_cast<std::size_t>(count), arg);
    args.push_back(last);
    return args;
}

// The model as the tool leaves it after steps, computed here for comparison.
RodModel simulated(int scene, int points, int steps)
{
    BatchOptions o;
    o.scene = scene;
    o.points = points;
    RodModel m;
    quietly([&] {
        setUpBatchScene(m, o);
        for (int s = 0; s < steps; ++s) {
            m.SimulationStep();
        }
    });
    return m;
}

} // namespace

TEST_F(BatchTool, BadInputGetsOneLineNamingTheArgumentThenUsageAndStatus2)
{
    const std::string out = path("out.csv");
    fs::create_directory(dir / "sub");
    struct Case {
        std::vector<std::string> args;
        const char* message; // expected in the first line of standard error
    };
    const Case cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"--point", "5"}, "unknown option '--point'; did you mean --points?"},
        {{"--points=5", "stray"}, "unexpected argument 'stray'"},
        {{"--points"}, "--points: missing value; expected an integer in [2, 100000]"},
        {{"--points", "--steps", "5"}, "--points: missing value"},
        {{"--points", "1"}, "--points: expected an integer in [2, 100000], got '1'"},
        {{"--points", "100001"}, "--points: expected an integer in [2, 100000]"},
        {{"--points", "12x"}, "--points: expected an integer in [2, 100000], got '12x'"},
        {{"--points", " 12"}, "--points: expected an integer"},
        {{"--points", "0x10"}, "--points: expected an integer"},
        {{"--points", "99999999999999999999999999"}, "--points: expected an integer in [2, 100000]"},
        {{"--points", "-99999999999999999999999999"}, "--points: expected an integer in [2, 100000]"},
        {{"--scene", "11"}, "--scene: expected a scene number, 0 to 7 (8 to 10: many rods), or its name"},
        {{"--scene", "1.0"}, "--scene: expected a scene number, 0 to 7 (8 to 10: many rods), or its name"},
        {{"--steps", "0"}, "--steps: expected an integer in [1, 10000000]"},
        {{"--steps="}, "--steps: expected an integer in [1, 10000000], got ''"},
        {{"--iterations", "3"}, "--iterations: expected an integer in [4, 256]"},
        {{"--iterations", "257"}, "--iterations: expected an integer in [4, 256]"},
        {{"--damping", "0.89"}, "--damping: expected a number in [0.9, 1], got '0.89'"},
        {{"--damping", "1.001"}, "--damping: expected a number in [0.9, 1]"},
        {{"--stretch-stiffness", "0.99"}, "--stretch-stiffness: expected a number in [1, 1], got '0.99'"},
        {{"--ghost-distance-stiffness", "1.5"}, "--ghost-distance-stiffness: expected a number in [0.5, 1]"},
        {{"--ghost-distance-stiffness", "0.49"}, "--ghost-distance-stiffness: expected a number in [0.5, 1]"},
        {{"--bisector-stiffness", "nan"}, "--bisector-stiffness: expected a number in [1, 1]"},
        {{"--bisector-stiffness", "0.5"}, "--bisector-stiffness: expected a number in [1, 1], got '0.5'"},
        {{"--gravity", "yes"}, "--gravity: expected off or on, got 'yes'"},
        {{"--solver", "implicit"}, "--solver: expected iterative or direct, got 'implicit'"},
        {{"--time-step", "0.2"}, "--time-step: expected a number in [0.0001, 0.1], got '0.2'"},
        {{"--radius", "0.2"}, "--radius: expected a number in [0.001, 0.15]"},
        {{"--scene", "7", "--radius", "0.08"},
         "--radius: expected at most 0.075 m in scene 7 (half its point spacing of 0.15 m, so that edges two "
         "apart stay clear at rest), got 0.08"},
        {{"--radius", "0.0751", "--scene=7"}, "--radius: expected at most 0.075 m in scene 7"},
        {{"--end-distance", "0.29"}, "--end-distance: expected a number in [0.3, 0.95], got '0.29'"},
        {{"--end-distance=1"}, "--end-distance: expected a number in [0.3, 0.95]"},
        {{"--end-distanse", "0.5"}, "unknown option '--end-distanse'; did you mean --end-distance?"},
        {{"--poisson", "-1"}, "--poisson: expected a number in [-0.999, 0.5]"},
        {{"--newton-iterations", "65"}, "--newton-iterations: expected an integer in [1, 64]"},
        {{"--solvr", "direct"}, "unknown option '--solvr'; did you mean --solver?"},
        {{"--ground", "50.5"}, "--ground: expected a number in [-10, 10], got '50.5'"},
        {{"--ground", "4.5"},
         "--ground: expected at most 4 in scene 0 (not above a pinned point, nor 0.05 above the rod), got 4.5"},
        {{"--scene", "3", "--ground", "4.2"}, "--ground: expected at most 4.05 in scene 3"},
        {{"--scene", "2", "--ground", "5"}, "--ground: expected at most 4 in scene 2"},
        // The knot's held ends start lower the longer its rod: its lower end at 61 points.
        {{"--scene", "knot", "--ground", "3"}, "--ground: expected at most 1.68954 in scene 7"},
        {{"--bend-u", "2.5"}, "--bend-u: expected a number in [-0.9, 0.9], got '2.5'"},
        {{"--bend-twist-form", "world"},
         "--bend-twist-form: expected constraint, got 'world' (the world form tears the rod)"},
        {{"--bend-v", "nan"}, "--bend-v: expected a number in [-0.9, 0.9], got 'nan'"},
        {{"--twist", "-inf"}, "--twist: expected a number in [-0.9, 0.9]"},
        {{"--twist", "0.5m"}, "--twist: expected a number in [-0.9, 0.9]"},
        {{"--ground", "1e400"}, "--ground: expected a number in [-10, 10], got '1e400'"},
        {{"--ground", "-10.5"}, "--ground: expected a number in [-10, 10]"},
        {{"--ground", "infinity"}, "--ground: expected a number in [-10, 10]"},
        {{"--ground"}, "--ground: missing value; expected a number in [-10, 10]"},
        {{"--summary", "yaml"}, "--summary: expected table or json, got 'yaml'"},
        {{"--output", out, "--format", "xml"}, "--format: expected csv, json or vtk, got 'xml'"},
        {{"--output", out, "--format", "vtk"},
         "--format vtk: expected --output PATH.pvd (the step files go beside it)"},
        {{"--output", "-", "--format", "vtk"}, "--format vtk: expected --output PATH.pvd"},
        {{"--output", path("missing/run.pvd"), "--format", "vtk"},
         "...': No such file or directory; expected a writable file path ending in .pvd"},
        {{"--output", out, "--every", "0"}, "--every: expected an integer in [1, 10000000]"},
        {{"--every", "5"}, "--every: only used with --output FILE"},
        {{"--format", "json"}, "--format: only used with --output FILE"},
        {{"--output"}, "--output: missing value; expected a file path, or - for standard output"},
        {{"--output="}, "--output: expected a file path, or - for standard output, got ''"},
        {{"--output", dir.string()}, "--output: cannot write to"},
        {{"--output", path("sub") + "/"}, "--output: cannot write to"},
        {{"--output", "/proc/strandora-batch-test.csv"}, "its directory takes no new files"},
        {{"--output", path("missing/out.csv")}, "...': No such file or directory"},
        // Settings that contradict each other or that the run would drop without a word.
        {{"--young", "1e9", "--poisson", "0.3", "--shear", "1e8"}, "--shear and --poisson: give one or the other"},
        {{"--poisson=0.3", "--shear=1e8"}, "--shear and --poisson: give one or the other"},
        {{"--points", "5", "--points", "6"}, "--points: given twice; give each option once"},
        {{"--young=1e9", "--young", "1e9"}, "--young: given twice"},
        {{"--end-turns", "5"}, "--end-turns: scene 0 (first-end-fixed) has no clamped end to turn"},
        {{"--scene", "7", "--end-turns", "2"}, "--end-turns: scene 7 (knot) has no clamped end"},
        {{"--scene", "6", "--points", "4", "--end-turns", "1"},
         "--points: expected at least 9 in scene 6 (plectoneme), got 4"},
        {{"--scene", "5", "--end-turns", "1000", "--steps", "1"},
         "--end-turns: at most a quarter turn a step, so at most 0.25 turns over 1 steps, got 1000"},
        {{"--scene", "5", "--end-turns", "-2", "--steps", "7"}, "--end-turns: at most a quarter turn a step"},
        {{"--scene", "6", "--end-turns", "75", "--steps", "300"},
         "--end-turns: 75 turns over 300 steps, with the scene's own 0.0166667 turns a step, turn the end more "
         "than a quarter turn a step"},
        // Numbers in decimal or scientific notation only.
        {{"--density", "0x10"}, "--density: expected a number in [1, 30000], got '0x10', which is not a decimal"},
        {{"--young", "inf"}, "--young: expected a number in [1e+06, 1e+12], got 'inf', which is not a decimal"},
        {{"--young", "nan"}, "got 'nan', which is not a decimal number"},
        {{"--young", "1e9x"}, "got '1e9x', which is not a decimal number"},
        {{"--young="}, "--young: expected a number in [1e+06, 1e+12], got '', which is not a decimal number"},
        {{"--radius", "1e"}, "got '1e', which is not a decimal number"},
        {{"--radius", "."}, "got '.', which is not a decimal number"},
        {{"--radius", "0x1p-4"}, "got '0x1p-4', which is not a decimal number"},
        {{"--time-step", "1,5e-3"}, "got '1,5e-3', which is not a decimal number"},
        // Hostile: lengths near the system's limit for one argument, bytes that are no text,
        // numbers beyond every type, thousands of repetitions, empty words.
        {{"--" + std::string(100000, 'x')}, "unknown option '--xxxxxxxx"},
        {{"--points", std::string(100000, '9')}, "--points: expected an integer in [2, 100000], got '999"},
        {{"--output", path(std::string(100000, 'o').c_str())}, "--output: cannot write to"},
        {{"--output", path((std::string(300, 'd') + "/out.csv").c_str())}, "--output: cannot write to"},
        {{"--\x01\xff\xfe=3"}, "unknown option '--\\x01\\xff\\xfe'"},
        {{"--twist", "\x80\x81\x1b[31m"}, "--twist: expected a number in [-0.9, 0.9], got '\\x80\\x81\\x1b[31m'"},
        {{"--scene", "\t1"}, "--scene: expected a scene number, 0 to 7 (8 to 10: many rods), or its name"},
        {{"--twist", "1e308"}, "--twist: expected a number in [-0.9, 0.9], got '1e308'"},
        {{"--ground", "1" + std::string(400, '0')}, "--ground: expected a number in [-10, 10]"},
        {{"--iterations", "18446744073709551617"}, "--iterations: expected an integer in [4, 256]"},
        {{"--steps", "-9223372036854775809"}, "--steps: expected an integer in [1, 10000000]"},
        {repeated("--points=9", 20000, "--steps=0"), "--points: given twice; give each option once"},
        {{""}, "unexpected argument ''"},
        {{"--points", ""}, "--points: expected an integer in [2, 100000], got ''"},
        {{"--"}, "unknown option '--'"},
        {{"--=5"}, "unknown option '--'"},
        {{"-"}, "unexpected argument '-'"},
    };
    for (const Case& c : cases) {
        const ToolRun run = tool(c.args);
        std::string shown;
        for (const std::string& a : c.args) {
            shown += a + " ";
        }
        SCOPED_TRACE(shown);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        const std::vector<std::string> err = lines(run.err);
        ASSERT_GE(err.size(), 3u);
        EXPECT_EQ(err[0].rfind("strandora-batch: ", 0), 0u) << err[0];
        // One short line of plain text, whatever the argument held.
        EXPECT_LT(err[0].size(), 300u);
        EXPECT_TRUE(std::all_of(err[0].begin(), err[0].end(), [](char ch) { return ch >= 0x20 && ch < 0x7f; }))
            << err[0];
        EXPECT_NE(err[0].find(c.message), std::string::npos) << err[0];
        EXPECT_EQ(err[2], "usage: strandora-batch [options]");
        EXPECT_EQ(leftovers(), std::vector<std::string>{"sub"});
    }
}

// Arguments are judged before the output is touched: a bad one leaves an existing file as it was,
// and a directory that cannot be written gets nothing.
TEST_F(BatchTool, BadArgumentsLeaveTheOutputAlone)
{
    const std::string out = path("state.csv");
    std::ofstream(out) << "previous\n";
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--output", out, "--steps", "0"},
                                                 {"--output", out, "--every", "x"},
                                                 {"--points", "9", "--output", out, "--bogus"}}) {
        EXPECT_EQ(tool(args).status, 2) << args.back();
        EXPECT_EQ(readFile(out), "previous\n");
        EXPECT_EQ(leftovers(), std::vector<std::string>{"state.csv"});
    }

    // The superuser writes anywhere, so only an ordinary user can meet a read-only directory.
    if (geteuid() != 0) {
        fs::create_directory(dir / "locked");
        fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
        const ToolRun run = tool({"--steps", "1", "--output", path("locked/state.csv")});
        fs::permissions(dir / "locked", fs::perms::owner_all);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find("--output: cannot write to"), std::string::npos) << run.err;
        EXPECT_TRUE(fs::is_empty(dir / "locked"));
    }
}

// A file that exists but cannot be written is said to be so, not to be missing: the reason names
// the target, never the temporary file beside it.
TEST_F(BatchTool, OutputErrorsNameTheRealCause)
{
    const ToolRun run = tool({"--steps", "1", "--output", "/proc/version"});
    EXPECT_EQ(run.status, 2);
    const std::string first = lines(run.err).at(0);
    EXPECT_EQ(first.find("No such file"), std::string::npos) << first;
    // The superuser passes the permission check and meets the file's mode instead.
    EXPECT_TRUE(first.find("the file is read-only (mode 0444)") != std::string::npos ||
                first.find("Permission denied") != std::string::npos)
        << first;
}

// A disk that fills up mid-run: the run fails, and the file it would have replaced stays whole.
TEST_F(BatchTool, FullDiskLeavesThePreviousFileWhole)
{
    const fs::path small = dir / "small";
    fs::create_directory(small);
    // A tiny file system of its own; only a process allowed to mount one can run this.
    if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "cannot mount a small file system here";
    }
    struct Unmount {
        const fs::path& at;
        ~Unmount() { umount(at.c_str()); }
    } unmount{small};
    const std::string out = (small / "state.csv").string();
    std::ofstream(out) << "previous\n";

    const ToolRun run = tool({"--points", "99", "--steps", "50", "--output", out});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("--output: writing"), std::string::npos) << run.err;
    EXPECT_EQ(readFile(out), "previous\n");
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(small)) {
        names.push_back(e.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"state.csv"});
}

TEST_F(BatchTool, HelpGoesToStandardOutput)
{
    const ToolRun run = tool({"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, batchUsage());
    EXPECT_EQ(run.err, "");
}

namespace {

// A state file's record of its run, key to value as text: the CSV's "# key = value unit" lines or
// the JSON run block (numbers as the library writes them, words bare).
std::map<std::string, std::string> recordOf(const std::string& text, bool json)
{
    std::map<std::string, std::string> record;
    if (json) {
        const nlohmann::json doc = nlohmann::json::parse(text);
        for (const auto& [key, value] : doc.at("run").items()) {
            if (key != "units") {
                record[key] = value.is_string() ? value.get<std::string>() : value.dump();
            }
        }
        return record;
    }
    for (const std::string& line : lines(text)) {
        const std::size_t equals = line.find(" = ");
        if (line.rfind("# ", 0) == 0 && equals != std::string::npos) {
            const std::string value = line.substr(equals + 3);
            record[line.substr(2, equals - 2)] = value.substr(0, value.find(' '));
        }
    }
    return record;
}

// The tool's arguments for the run a record describes, from the record alone.
std::vector<std::string> argumentsOf(const std::map<std::string, std::string>& r)
{
    std::vector<std::string> args;
    args.insert(args.end(), {"--scene", r.at("scene")});
    for (const SettingEntry& e : settingsTable()) {
        // The record's G wins over its ratio, and turns are refused where no end can turn.
        if (e.option.empty() || e.key == "material.poisson_ratio" ||
            (e.key == "drive.end_turns" && std::stod(r.at(std::string(e.key))) == 0.0)) {
            continue;
        }
        args.insert(args.end(), {std::string(e.option), r.at(std::string(e.key))});
    }
    return args;
}

} // namespace

// Each state file and summary records every setting of its run as the run used it (the plectoneme
// and the knot their straight rest shape, the knot its cord's E under --shear): a run rebuilt from
// the record alone writes the same states, bit for bit, and the same energies.
TEST_F(BatchTool, StateFilesAndSummariesRecordTheRunSoThatItCanBeRebuilt)
{
    struct Case {
        std::vector<std::string> args;
        bool json;
    };
    const Case cases[] = {
        {{"--scene",
          "6",
          "--points",
          "21",
          "--steps",
          "30",
          "--end-turns",
          "1",
          "--end-distance",
          "0.7",
          "--solver",
          "direct",
          "--newton-iterations",
          "6",
          "--young",
          "5e6",
          "--poisson",
          "0.3",
          "--density",
          "1200",
          "--radius",
          "0.04",
          "--time-step",
          "0.02",
          "--contact-friction",
          "0.2"},
         true},
        {{"--scene", "7", "--points", "41", "--steps", "12", "--shear", "1e5", "--solver", "direct"}, false},
        {{"--scene", "5", "--points", "17", "--steps", "10", "--length", "2.5"}, true},
        {{"--scene",
          "0",
          "--points",
          "9",
          "--steps",
          "25",
          "--twist",
          "0.3",
          "--bend-u",
          "0.2",
          "--ground",
          "-1",
          "--iterations",
          "12",
          "--damping",
          "0.99",
          "--ghost-distance-stiffness",
          "0.5",
          "--gravity",
          "off",
          "--bend-twist-form",
          "constraint"},
         false},
        {{"--scene", "5", "--points", "12", "--steps", "40", "--end-turns", "-3", "--solver", "direct", "--young",
          "1e7", "--contact", "on", "--every", "7"},
         true},
        {{"--scene", "3", "--points", "7", "--steps", "15", "--contact", "on", "--contact-friction", "0.6",
          "--time-step", "0.05"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        const std::string format = c.json ? "json" : "csv";
        std::vector<std::string> first = c.args;
        first.insert(first.end(), {"--format", format, "--output", path("first"), "--summary", "json"});
        const ToolRun run = tool(first);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string states = readFile(path("first"));
        const std::map<std::string, std::string> record = recordOf(states, c.json);

        const int scene = std::stoi(record.at("scene"));
        EXPECT_EQ(scene, std::stoi(c.args[1]));
        EXPECT_EQ(record.at("scene_name"), sceneInfo(scene)->name);
        EXPECT_EQ(record.at("program"), "strandora-batch");
        EXPECT_EQ(record.at("version"), batchVersion());
        if (scene >= 6) {
            EXPECT_EQ(std::stod(record.at("rest.bend_u")), 0.0);
            EXPECT_EQ(std::stod(record.at("rest.twist")), 0.0);
        }
        if (scene == 7) {
            EXPECT_EQ(std::stod(record.at("material.young_modulus")), knotCordYoungModulus);
            EXPECT_EQ(std::stod(record.at("material.shear_modulus")), 1e5);
        }

        // The summary says the same, bar what only the states have.
        const nlohmann::json summary = nlohmann::json::parse(run.out);
        std::map<std::string, std::string> said;
        for (const auto& [key, value] : summary.at("run").items()) {
            said[key] = value.is_string() ? value.get<std::string>() : value.dump();
        }
        std::map<std::string, std::string> expected =
            recordOf(c.json ? states : std::string("{\"run\":") + summary.at("run").dump() + "}", true);
        EXPECT_EQ(said, expected);
        for (const char* key : {"kinetic_energy_J", "gravitational_energy_J", "elastic_energy_J"}) {
            EXPECT_TRUE(summary.at(key).is_number()) << key;
        }

        std::vector<std::string> again = argumentsOf(record);
        again.insert(again.end(), {"--format", format, "--output", path("again")});
        const ToolRun rebuilt = tool(again);
        ASSERT_EQ(rebuilt.status, 0) << rebuilt.err;
        const std::string statesAgain = readFile(path("again"));
        EXPECT_EQ(recordOf(statesAgain, c.json), record);
        if (c.json) {
            const nlohmann::json a = nlohmann::json::parse(states);
            const nlohmann::json b = nlohmann::json::parse(statesAgain);
            EXPECT_EQ(a.at("frames"), b.at("frames"));
            EXPECT_TRUE(a.at("frames").back().at("elastic_energy_J").is_number());
        } else {
            EXPECT_EQ(csvRows(states), csvRows(statesAgain));
        }
    }
}

// CSV and JSON carry the same state, which is the state the simulation reaches.
TEST_F(BatchTool, StateFilesParseBackAndAgree)
{
    const int points = 5;
    const int slotsWritten = 2 * points - 1; // the placeholder slot is left out
    const ToolRun csvRun =
        tool({"--scene", "3", "--points", "5", "--steps", "7", "--every", "3", "--output", path("state.csv")});
    ASSERT_EQ(csvRun.status, 0) << csvRun.err;
    const ToolRun jsonRun = tool({"--scene", "3", "--points", "5", "--steps", "7", "--every=3", "--format", "json",
                                  "--end-distance=0.7", "--output", path("state.json")});
    ASSERT_EQ(jsonRun.status, 0) << jsonRun.err;
    EXPECT_NE(csvRun.out.find("steps run"), std::string::npos);
    // The table starts with the run's settings and ends with its energies.
    EXPECT_EQ(csvRun.out.rfind("program ", 0), 0u) << csvRun.out;
    for (const char* row :
         {"\nscene_name ", " free\n", "\nmaterial.young_modulus (Pa) ", "\nelastic energy at the end (J) "}) {
        EXPECT_NE(csvRun.out.find(row), std::string::npos) << row;
    }

    const std::vector<std::string> rows = csvRows(readFile(path("state.csv")));
    ASSERT_EQ(rows.size(), 1u + 4u * slotsWritten); // steps 0, 3, 6 and the last, 7
    EXPECT_EQ(rows[0], stateHeader);
    const nlohmann::json doc = nlohmann::json::parse(readFile(path("state.json")));
    EXPECT_EQ(doc.at("run").at("points"), points);
    EXPECT_EQ(doc.at("run").at("run.every"), 3);
    EXPECT_EQ(doc.at("run").at("drive.end_distance"), 0.7);
    const nlohmann::json& frames = doc.at("frames");
    ASSERT_EQ(frames.size(), 4u);

    const RodModel end = simulated(3, points, 7);
    const int steps[] = {0, 3, 6, 7};
    for (int f = 0; f < 4; ++f) {
        SCOPED_TRACE(f);
        EXPECT_EQ(frames[f].at("step"), steps[f]);
        const nlohmann::json& slots = frames[f].at("slots");
        ASSERT_EQ(slots.size(), static_cast<std::size_t>(slotsWritten));
        for (int r = 0; r < slotsWritten; ++r) {
            const std::vector<std::string> row = fields(rows[1 + f * slotsWritten + r]);
            ASSERT_EQ(row.size(), stateColumns);
            const nlohmann::json& s = slots[r];
            const int slot = r < points ? r : r + 1;
            EXPECT_EQ(std::stoi(row[0]), steps[f]);
            EXPECT_EQ(std::stod(row[1]), frames[f].at("time").get<double>());
            EXPECT_EQ(std::stoi(row[2]), slot);
            EXPECT_EQ(s.at("slot"), slot);
            EXPECT_EQ(row[3], r < points ? "point" : "ghost");
            EXPECT_EQ(s.at("kind"), row[3]);
            const char* keys[] = {"x", "y", "z", "vx", "vy", "vz"};
            for (int k = 0; k < 6; ++k) {
                EXPECT_EQ(std::stod(row[4 + k]), s.at(keys[k]).get<double>()) << keys[k];
            }
            if (f == 3) {
                const auto at = [&](const char* key) { return s.at(key).get<double>(); };
                const Vector3 x(at("x"), at("y"), at("z"));
                const Vector3 v(at("vx"), at("vy"), at("vz"));
                EXPECT_EQ(x, end.positions[slot]);
                EXPECT_EQ(v, end.velocities[slot]);
            }
        }
    }
    EXPECT_DOUBLE_EQ(frames[3].at("time").get<double>(), end.time);
    // The energies of each written step are the rod's (rodEnergies), in both formats.
    const RodEnergies energies = rodEnergies(end);
    const std::vector<std::string> lastRow = fields(rows.back());
    EXPECT_EQ(frames[3].at("kinetic_energy_J").get<double>(), energies.kinetic);
    EXPECT_EQ(frames[3].at("gravitational_energy_J").get<double>(), energies.gravitational);
    EXPECT_EQ(frames[3].at("elastic_energy_J").get<double>(), energies.elastic);
    EXPECT_EQ(std::stod(lastRow[10]), energies.kinetic);
    EXPECT_EQ(std::stod(lastRow[11]), energies.gravitational);
    EXPECT_EQ(std::stod(lastRow[12]), energies.elastic);
    EXPECT_GT(energies.kinetic, 0.0);

    // A new file gets the ordinary permissions, not the temporary file's private ones.
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(fs::status(path("state.csv")).permissions(), static_cast<fs::perms>(0666 & ~mask));
    EXPECT_EQ(leftovers().size(), 2u);
}

// On standard output the data must stay clean: the model's own console lines go to standard
// error, and so does the summary.
TEST_F(BatchTool, StandardOutputCarriesOnlyTheData)
{
    const ToolRun csv = tool({"--points", "9", "--steps", "4", "--output", "-"});
    ASSERT_EQ(csv.status, 0) << csv.err;
    const std::vector<std::string> rows = csvRows(csv.out);
    ASSERT_EQ(rows.size(), 1u + 5u * 17u);
    EXPECT_EQ(rows[0], stateHeader);
    for (std::size_t r = 1; r < rows.size(); ++r) {
        ASSERT_EQ(fields(rows[r]).size(), stateColumns) << rows[r];
    }
    EXPECT_NE(csv.err.find(" Edges: 8 "), std::string::npos);
    EXPECT_NE(csv.err.find("steps run"), std::string::npos);

    const ToolRun json = tool({"--points", "9", "--steps", "4", "--output", "-", "--format", "json"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(nlohmann::json::parse(json.out).at("frames").size(), 5u);

    // Without state output, the JSON summary is all that standard output holds.
    const ToolRun summary = tool({"--points", "9", "--steps", "4", "--summary", "json"});
    ASSERT_EQ(summary.status, 0) << summary.err;
    const nlohmann::json j = nlohmann::json::parse(summary.out);
    EXPECT_EQ(j.at("steps"), 4);
    EXPECT_NE(summary.err.find(" Edges: 8 "), std::string::npos);
}

// The plectoneme's summary says how its turns went: one turn made every 2 s at the clamped end,
// and twist plus writhe (of the rod closed far away, a whole number: the closed ribbon's linking
// number) the turns made, at a whole turn, while no strand passes another; a scene that turns
// nothing has no such figures.
TEST_F(BatchTool, SummaryGivesThePlectonemesTwistAndWrithe)
{
    const ToolRun run =
        tool({"--scene", "6", "--points", "21", "--steps", "120", "--solver", "direct", "--summary", "json"});
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json j = nlohmann::json::parse(run.out);
    EXPECT_NEAR(j.at("end_turns").get<double>(), 2.0, 1e-9);
    EXPECT_NEAR(j.at("twist_turns").get<double>() + j.at("writhe_turns").get<double>(), 2.0, 1e-6);
    EXPECT_EQ(j.at("direct_twist_turns_lost"), 0);

    const ToolRun other = tool({"--points", "9", "--steps", "4", "--summary", "json"});
    ASSERT_EQ(other.status, 0) << other.err;
    EXPECT_TRUE(nlohmann::json::parse(other.out).at("writhe_turns").is_null());
}

TEST_F(BatchTool, WriteFailuresAreReportedNotPassedOffAsSuccess)
{
    const ToolRun data = tool({"--points", "9", "--steps", "4", "--output", "-"}, "/dev/full");
    EXPECT_EQ(data.status, 1);
    EXPECT_NE(data.err.find("--output: writing '-' failed"), std::string::npos) << data.err;
    const ToolRun summary = tool({"--points", "9", "--steps", "4"}, "/dev/full");
    EXPECT_EQ(summary.status, 1);
    EXPECT_NE(summary.err.find("standard output"), std::string::npos) << summary.err;
}

// Interrupted mid-run by any of the three signals: the previous file stays as it was and no
// temporary file is left over.
TEST_F(BatchTool, InterruptedRunLeavesThePreviousFileAlone)
{
    const std::string out = path("state.csv");
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        std::ofstream(out) << "previous\n";
        const pid_t pid = start({"--points", "99", "--steps", "10000000", "--output", out});
        // Wait until the run has its temporary file and has begun writing it.
        bool writing = false;
        for (int i = 0; i < 1000 && !writing; ++i) {
            for (const std::string& name : leftovers()) {
                writing = writing || (name != "state.csv" && fs::file_size(dir / name) > 0);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(writing);
        kill(pid, signal);
        const ToolRun run = finish(pid);
        EXPECT_EQ(run.status, 130);
        EXPECT_NE(run.err.find("; no output written, '"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("' left as it was\n"), std::string::npos) << run.err;
        EXPECT_EQ(readFile(out), "previous\n");
        EXPECT_EQ(leftovers(), std::vector<std::string>{"state.csv"});
    }
}

// A series stopped mid-run, or one whose disk fills up, is still a valid series: the collection
// lists only step files that are there whole, and the message says which steps those are.
TEST_F(BatchTool, SeriesCutShortStayValid)
{
    const auto expectValid = [&](const fs::path& folder, const std::string& err) {
        const std::string index = readFile(folder / "run.pvd");
        EXPECT_EQ(xmlProblem(index), "") << index;
        const std::vector<std::string> files = collectionFiles(index);
        ASSERT_FALSE(files.empty());
        for (const std::string& file : files) {
            EXPECT_EQ(xmlProblem(readFile(folder / file)), "") << file;
        }
        const std::string last = files.back().substr(4, files.back().size() - 8); // run_NNNNNN.vtp
        EXPECT_NE(err.find("lists the steps up to step " + std::to_string(std::stoll(last))), std::string::npos) << err;
        for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
            EXPECT_NE(e.path().filename().string().rfind(".strandora-", 0), 0u) << "temporary file left";
        }
    };
    {
        SCOPED_TRACE("interrupted");
        const pid_t pid =
            start({"--points", "99", "--steps", "10000000", "--format", "vtk", "--output", path("run.pvd")});
        bool writing = false;
        for (int i = 0; i < 1000 && !writing; ++i) {
            writing = fs::exists(dir / "run_000003.vtp");
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(writing);
        kill(pid, SIGINT);
        const ToolRun run = finish(pid);
        EXPECT_EQ(run.status, 130);
        expectValid(dir, run.err);
    }
    const fs::path small = dir / "small";
    fs::create_directory(small);
    if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "cannot mount a small file system here";
    }
    struct Unmount {
        const fs::path& at;
        ~Unmount() { umount(at.c_str()); }
    } unmount{small};
    SCOPED_TRACE("disk full");
    const ToolRun run =
        tool({"--points", "99", "--steps", "50", "--format", "vtk", "--output", (small / "run.pvd").string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("--output: writing '"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << run.err;
    const std::vector<std::string> files = collectionFiles(readFile(small / "run.pvd"));
    EXPECT_EQ(xmlProblem(readFile(small / "run.pvd")), "");
    for (const std::string& file : files) {
        EXPECT_EQ(xmlProblem(readFile(small / file)), "") << file;
    }
}

// Blocked on a pipe nobody reads, the run still stops at once, and says truthfully what the reader
// has: the bytes written, the states up to the last whole one.
TEST_F(BatchTool, SignalsStopARunBlockedOnAFullPipe)
{
    const std::string fifo = path("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        const pid_t pid = start({"--points", "99", "--steps", "10000000", "--output", "-"}, fifo);
        // Until the pipe is full and the tool waits for it: what it holds stops growing.
        int queued = 0;
        int before = -1;
        for (int i = 0; i < 100 && (queued < 32768 || queued != before); ++i) {
            before = queued;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ASSERT_EQ(ioctl(reader, FIONREAD, &queued), 0);
        }
        ASSERT_GE(queued, 32768);
        const auto signalled = std::chrono::steady_clock::now();
        kill(pid, signal);
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0 &&
               std::chrono::steady_clock::now() - signalled < std::chrono::seconds(5)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
        ASSERT_TRUE(WIFEXITED(status)) << "still running after " << seconds << " s";
        EXPECT_EQ(WEXITSTATUS(status), 130);
        EXPECT_LT(seconds, 1.0);

        std::string data;
        char buffer[65536];
        for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) > 0;) {
            data.append(buffer, static_cast<std::size_t>(n));
        }
        close(reader);
        const std::string err = readFile(dir / "stderr");
        const std::string said =
            "standard output got " + std::to_string(data.size()) + " bytes: the states up to step ";
        const std::size_t at = err.find(said);
        ASSERT_NE(at, std::string::npos) << err;
        const long long lastWhole = std::stoll(err.substr(at + said.size()));
        // Every row of the states up to that step is there, whole; no row of a later step is whole.
        const std::vector<std::string> rows = csvRows(data);
        const std::size_t slots = 2 * 99 - 1;
        ASSERT_GE(lastWhole, 0);
        ASSERT_GE(rows.size(), 1 + (lastWhole + 1) * slots);
        EXPECT_EQ(rows[0], stateHeader);
        const std::vector<std::string> last = fields(rows[(lastWhole + 1) * slots]);
        ASSERT_EQ(last.size(), stateColumns);
        EXPECT_EQ(last[0], std::to_string(lastWhole));
        EXPECT_EQ(last[2], std::to_string(slots)); // the last slot written, ghost n - 1
        EXPECT_LT(rows.size(), 1 + (lastWhole + 2) * slots);
        fs::remove(dir / "stdout");
        fs::remove(dir / "stderr");
    }
}

// The temporary name does not grow with the target's: names up to the file system's limit work.
TEST_F(BatchTool, FileNamesUpToTheLimitAreWritten)
{
    for (const std::size_t length : {std::size_t(244), std::size_t(255)}) {
        const std::string out = (dir / std::string(length, 'n')).string();
        const ToolRun run = tool({"--points", "3", "--steps", "1", "--output", out});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(csvRows(readFile(out)).size(), 1u + 2u * 5u);
        fs::remove(out);
    }
}

// A link keeps pointing at the file it names, and a pipe is written into, not replaced.
TEST_F(BatchTool, LinksAndPipesAreWrittenThroughNotReplaced)
{
    const std::string target = path("target.csv");
    const std::string link = path("link.csv");
    std::ofstream(target) << "previous\n";
    fs::create_symlink(target, link);
    ASSERT_EQ(tool({"--points", "3", "--steps", "1", "--output", link}).status, 0);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(csvRows(readFile(target)).size(), 1u + 2u * 5u);

    const std::string fifo = path("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = readFile(fifo); });
    const ToolRun run = tool({"--points", "3", "--steps", "1", "--output", fifo});
    // Should the tool never have opened the pipe, release the reader instead of hanging.
    const int unblock = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (unblock >= 0) {
        close(unblock);
    }
    reader.join();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(csvRows(received).size(), 1u + 2u * 5u);
}

// The summary times the stages of the solver that ran, and no other's, in both formats.
TEST_F(BatchTool, SummaryTimesTheStagesOfTheSolverThatRan)
{
    struct Case {
        const char* solver;
        const char* ownStage;
        const char* otherStage;
    };
    for (const Case c : {Case{"iterative", "bend and twist", "Newton iterations"},
                         Case{"direct", "Newton iterations", "bend and twist"}}) {
        const ToolRun json = tool({"--points", "9", "--steps", "4", "--solver", c.solver, "--summary", "json"});
        ASSERT_EQ(json.status, 0) << json.err;
        const nlohmann::json stages = nlohmann::json::parse(json.out).at("stage_ms_per_step");
        ASSERT_TRUE(stages.contains(c.ownStage)) << stages.dump();
        EXPECT_FALSE(stages.contains(c.otherStage)) << stages.dump();
        EXPECT_TRUE(stages.contains("drive"));
        for (const auto& stage : stages.items()) {
            EXPECT_GE(stage.value().get<double>(), 0.0) << stage.key();
        }
        const ToolRun table = tool({"--points", "9", "--steps", "4", "--solver", c.solver});
        ASSERT_EQ(table.status, 0) << table.err;
        EXPECT_NE(table.out.find(std::string("stage ") + c.ownStage + ", wall time per step (ms)"), std::string::npos)
            << table.out;
    }
}

namespace {

// A scene file: its run block sets the steps and the spacing of the states written (the last step
// always among them); a bad file is refused with one line naming the file, line and key, exit
// status 2, and nothing written.
TEST_F(BatchTool, SceneFileRunsItsRunBlockAndABadOneRunsNothing)
{
    const std::string scene = path("bent.toml");
    std::ofstream(scene) << "format = 1\nshape = \"free-weightless\"\npoints = 9\n[run]\nsteps = 7\nevery = 3\n";
    const ToolRun run = tool({"--scene-file", scene, "--output", path("states.csv")});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> steps;
    for (const std::string& row : csvRows(readFile(path("states.csv")))) {
        const std::string step = fields(row)[0];
        if (steps.empty() || steps.back() != step) {
            steps.push_back(step);
        }
    }
    EXPECT_EQ(steps, (std::vector<std::string>{"step", "0", "3", "6", "7"}));

    std::ofstream(scene) << "format = 1\npoints = 9\n[contact]\nfriction = -1\n";
    const ToolRun bad = tool({"--scene-file", scene, "--output", path("bad.csv")});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(lines(bad.err).at(0).rfind("strandora-batch: " + scene + ":4: contact.friction: expected", 0), 0u)
        << bad.err;
    EXPECT_FALSE(fs::exists(path("bad.csv")));
    EXPECT_TRUE(bad.out.empty());
}

} // namespace
