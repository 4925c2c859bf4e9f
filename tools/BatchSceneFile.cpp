#include "tools/BatchSceneFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "rod/SceneTable.h"
#include "scene/SceneReader.h"

namespace {

// Each option beside a file and the key it overrides.
struct OptionKey {
    const char* option;
    const char* key;
};
constexpr OptionKey optionKeys[] = {
    {"--points", "points"},
    {"--length", "length"},
    {"--bend-u", "rest.bend_u"},
    {"--bend-v", "rest.bend_v"},
    {"--twist", "rest.twist"},
    {"--solver", "solver.type"},
    {"--time-step", "solver.time_step"},
    {"--iterations", "solver.iterations"},
    {"--newton-iterations", "solver.newton_iterations"},
    {"--damping", "solver.damping"},
    {"--stretch-stiffness", "solver.stretch_stiffness"},
    {"--ghost-distance-stiffness", "solver.ghost_distance_stiffness"},
    {"--bisector-stiffness", "solver.bisector_stiffness"},
    {"--young", "material.young_modulus"},
    {"--shear", "material.shear_modulus"},
    {"--poisson", "material.poisson_ratio"},
    {"--radius", "material.radius"},
    {"--density", "material.density"},
    {"--gravity", "gravity"},
    {"--ground", "ground.height"},
    {"--contact", "contact.enabled"},
    {"--contact-friction", "contact.friction"},
    {"--end-turns", "drive.end_turns"},
    {"--end-distance", "drive.end_distance"},
    {"--steps", "run.steps"},
    {"--every", "run.every"},
};

ParsedArguments failed(const std::string& message)
{
    ParsedArguments p;
    p.action = ParsedArguments::Fail;
    p.error = message;
    return p;
}

bool isOption(const char* arg, const char* name, const char*& inlineValue)
{
    const std::size_t n = std::strlen(name);
    if (std::strncmp(arg, name, n) != 0) {
        return false;
    }
    if (arg[n] == '\0') {
        inlineValue = nullptr;
        return true;
    }
    if (arg[n] == '=') {
        inlineValue = arg + n + 1;
        return true;
    }
    return false;
}

// The option's name alone: up to '=' when given inline.
std::string optionName(const char* arg)
{
    const char* equals = std::strchr(arg, '=');
    return equals != nullptr ? std::string(arg, equals) : std::string(arg);
}

// A path as a one-line message shows it: control and non-ASCII bytes as '?', cut past 200 bytes.
std::string shownPath(const std::string& path)
{
    std::string out;
    for (std::size_t i = 0; i < path.size() && i < 200; ++i) {
        const unsigned char c = static_cast<unsigned char>(path[i]);
        out += c < 0x20 || c >= 0x7f ? '?' : static_cast<char>(c);
    }
    return path.size() > 200 ? out + "..." : out;
}

} // namespace

std::string locatedInSceneFile(const std::string& path, const std::string& problem)
{
    const std::size_t colon = problem.find(": ");
    if (problem.compare(0, 5, "line ") == 0 && colon != std::string::npos) {
        return shownPath(path) + ":" + problem.substr(5, colon - 5) + problem.substr(colon);
    }
    return shownPath(path) + ": " + problem;
}

void optionsFromDescription(BatchOptions& o, const SceneDescription& d)
{
    const SceneSettings& s = d.settings;
    const auto given = [&d](const char* key) { return d.given.count(key) != 0; };
    o.scene = d.shape == SceneShape::BuiltIn ? d.builtIn : 0;
    o.points = d.shape == SceneShape::Points ? static_cast<int>(d.shapePoints.size()) : s.points;
    o.length = s.length;
    o.lengthGiven = s.length > 0.0;
    o.bend_u = s.bend_u;
    o.bend_v = s.bend_v;
    o.twist = s.twist;
    o.restGiven = true;
    o.solver = s.solver;
    o.timeStep = s.timeStep;
    o.iterations = s.iterations;
    o.newtonIterations = s.newtonIterations;
    o.damping = s.damping;
    o.stretchStiffness = s.stretchStiffness;
    o.ghostDistanceStiffness = s.ghostDistanceStiffness;
    o.bisectorStiffness = s.bisectorStiffness;
    o.youngModulus = s.youngModulus;
    o.shearModulus = s.shearModulus;
    o.poissonRatio = s.poissonRatio;
    o.youngGiven = given("material.young_modulus");
    o.shearGiven = given("material.shear_modulus");
    o.poissonGiven = given("material.poisson_ratio");
    o.moduliGiven = o.youngGiven || o.shearGiven || o.poissonGiven;
    o.radius = s.radius;
    o.density = s.density;
    o.gravity = s.gravity ? GravitySetting::On : GravitySetting::Off;
    o.ground = s.ground;
    o.contact = s.contact ? 1 : 0;
    o.contactFriction = s.friction;
    o.endTurns = s.endTurns;
    o.endTurnsGiven = s.endTurns != 0.0;
    o.endDistance = s.endDistance;
    o.steps = s.steps;
    o.every = s.every;
    o.given = allSceneSettings;
}

void describeOptions(SceneDescription& d, const BatchOptions& o)
{
    SceneSettings& s = d.settings;
    const auto mark = [&d](const char* key, bool on) {
        if (on) {
            d.given.emplace(key, 0);
        } else {
            d.given.erase(key);
        }
    };
    s.points = o.points;
    s.length = o.lengthGiven ? o.length : 0.0;
    s.bend_u = o.bend_u;
    s.bend_v = o.bend_v;
    s.twist = o.twist;
    s.solver = o.solver;
    s.timeStep = o.timeStep;
    s.iterations = o.iterations;
    s.newtonIterations = o.newtonIterations;
    s.damping = o.damping;
    s.stretchStiffness = o.stretchStiffness;
    s.ghostDistanceStiffness = o.ghostDistanceStiffness;
    s.bisectorStiffness = o.bisectorStiffness;
    s.youngModulus = o.youngModulus;
    s.shearModulus = o.shearModulus;
    s.poissonRatio = o.poissonRatio;
    mark("material.young_modulus", o.youngGiven);
    mark("material.shear_modulus", o.shearGiven);
    mark("material.poisson_ratio", o.poissonGiven);
    s.radius = o.radius;
    s.density = o.density;
    if (o.gravity != GravitySetting::Scene) {
        s.gravity = o.gravity == GravitySetting::On;
    }
    s.ground = o.ground;
    if (o.contact >= 0) {
        s.contact = o.contact == 1;
    }
    s.friction = o.contactFriction;
    s.endTurns = o.endTurns;
    s.endDistance = o.endDistance;
    s.steps = o.steps;
    s.every = o.every;
}

ParsedArguments parseBatchCommandLine(int argc, const char* const argv[])
{
    std::string file;
    bool fileGiven = false;
    std::vector<std::pair<std::string, std::string>> sets;
    std::vector<const char*> rest = {argc > 0 ? argv[0] : "strandora-batch"};
    for (int i = 1; i < argc; ++i) {
        const char* inlineValue = nullptr;
        const bool fileOption = isOption(argv[i], "--scene-file", inlineValue);
        if (!fileOption && !isOption(argv[i], "--set", inlineValue)) {
            rest.push_back(argv[i]);
            continue;
        }
        const char* name = fileOption ? "--scene-file" : "--set";
        const char* text = inlineValue;
        if (text == nullptr) {
            if (i + 1 >= argc || std::strncmp(argv[i + 1], "--", 2) == 0) {
                return failed(std::string(name) + ": missing value; expected " +
                              (fileOption ? "a scene file, .toml or .json" : "KEY=VALUE"));
            }
            text = argv[++i];
        }
        if (fileOption) {
            if (fileGiven) {
                return failed("--scene-file: given twice; give each option once");
            }
            fileGiven = true;
            file = text;
            continue;
        }
        const char* equals = std::strchr(text, '=');
        if (equals == nullptr || equals == text) {
            return failed("--set: expected KEY=VALUE, got " + quotedArgument(text));
        }
        const std::string key(text, equals);
        for (const auto& set : sets) {
            if (set.first == key) {
                return failed("--set " + quotedArgument(key.c_str()) + ": given twice; set each key once");
            }
        }
        sets.emplace_back(key, std::string(equals + 1));
    }
    if (!fileGiven) {
        if (!sets.empty()) {
            return failed("--set: only with --scene-file FILE, whose keys it sets");
        }
        return parseBatchArguments(argc, argv);
    }
    // Help wins, as without a file.
    for (std::size_t i = 1; i < rest.size(); ++i) {
        if (std::strcmp(rest[i], "--help") == 0 || std::strcmp(rest[i], "-h") == 0) {
            ParsedArguments help;
            help.action = ParsedArguments::ShowHelp;
            return help;
        }
    }

    const SceneReadResult read = readSceneFile(file);
    if (!read.ok) {
        return failed(read.error);
    }
    SceneDescription d = read.description;
    for (const auto& [key, value] : sets) {
        const std::string error = setSceneKey(d, key, value);
        if (!error.empty()) {
            return failed("--set " + error);
        }
    }

    // The other options, checked as without a file: the scene is the file's, so none may name one.
    std::vector<std::string> names;
    for (std::size_t i = 1; i < rest.size(); ++i) {
        if (std::strncmp(rest[i], "--", 2) == 0) {
            names.push_back(optionName(rest[i]));
        }
    }
    if (std::find(names.begin(), names.end(), "--scene") != names.end()) {
        return failed("--scene: the scene file " + quotedArgument(file.c_str(), 60) +
                      " is the scene; give one or the other");
    }
    // The file's own scene, or one of the same kind for the parser's checks of the scene: a clamped
    // rod for end turns.
    const std::string standIn = std::to_string(d.shape == SceneShape::BuiltIn ? d.builtIn
                                               : d.clampedEdges.empty()       ? 0
                                                                              : 5);
    std::vector<const char*> args = {rest[0], "--scene", standIn.c_str()};
    args.insert(args.end(), rest.begin() + 1, rest.end());
    ParsedArguments parsed = parseBatchArguments(static_cast<int>(args.size()), args.data());
    if (parsed.action != ParsedArguments::Run) {
        return parsed;
    }
    // Each option given beside the file takes the place of the file's key.
    SceneDescription merged = d;
    BatchOptions fromFile;
    optionsFromDescription(fromFile, d);
    BatchOptions beside = fromFile;
    const BatchOptions& given = parsed.options;
    for (const std::string& name : names) {
        for (const OptionKey& k : optionKeys) {
            if (name != k.option) {
                continue;
            }
            const std::string key = k.key;
            if (key == "points") {
                beside.points = given.points;
            } else if (key == "length") {
                beside.length = given.length;
                beside.lengthGiven = true;
            } else if (key == "rest.bend_u") {
                beside.bend_u = given.bend_u;
            } else if (key == "rest.bend_v") {
                beside.bend_v = given.bend_v;
            } else if (key == "rest.twist") {
                beside.twist = given.twist;
            } else if (key == "solver.type") {
                beside.solver = given.solver;
            } else if (key == "solver.time_step") {
                beside.timeStep = given.timeStep;
            } else if (key == "solver.iterations") {
                beside.iterations = given.iterations;
            } else if (key == "solver.newton_iterations") {
                beside.newtonIterations = given.newtonIterations;
            } else if (key == "solver.damping") {
                beside.damping = given.damping;
            } else if (key == "solver.stretch_stiffness") {
                beside.stretchStiffness = given.stretchStiffness;
            } else if (key == "solver.ghost_distance_stiffness") {
                beside.ghostDistanceStiffness = given.ghostDistanceStiffness;
            } else if (key == "solver.bisector_stiffness") {
                beside.bisectorStiffness = given.bisectorStiffness;
            } else if (key == "material.young_modulus") {
                beside.youngModulus = given.youngModulus;
                beside.youngGiven = true;
            } else if (key == "material.shear_modulus") {
                // Either sets G: the file's other way of setting it gives way.
                beside.shearModulus = given.shearModulus;
                beside.shearGiven = true;
                beside.poissonGiven = false;
            } else if (key == "material.poisson_ratio") {
                beside.poissonRatio = given.poissonRatio;
                beside.poissonGiven = true;
                beside.shearGiven = false;
            } else if (key == "material.radius") {
                beside.radius = given.radius;
            } else if (key == "material.density") {
                beside.density = given.density;
            } else if (key == "gravity") {
                beside.gravity = given.gravity;
            } else if (key == "ground.height") {
                beside.ground = given.ground;
            } else if (key == "contact.enabled") {
                beside.contact = given.contact;
            } else if (key == "contact.friction") {
                beside.contactFriction = given.contactFriction;
            } else if (key == "drive.end_turns") {
                beside.endTurns = given.endTurns;
            } else if (key == "drive.end_distance") {
                beside.endDistance = given.endDistance;
            } else if (key == "run.steps") {
                beside.steps = given.steps;
            } else if (key == "run.every") {
                beside.every = given.every;
            }
            merged.given[key] = 0;
        }
    }
    describeOptions(merged, beside);
    const std::string problem = checkSceneDescription(merged);
    if (!problem.empty()) {
        return failed(locatedInSceneFile(file, problem));
    }
    // A whole turn in one step leaves the end where it was; past a quarter the frame cannot follow.
    if (std::fabs(merged.settings.endTurns) > batchMaxEndTurnPerStep * static_cast<double>(merged.settings.steps)) {
        return failed(shownPath(file) + ": drive.end_turns: at most a quarter turn a step, so at most " +
                      std::to_string(batchMaxEndTurnPerStep * static_cast<double>(merged.settings.steps)) +
                      " turns over the run");
    }
    const bool clamped =
        merged.shape == SceneShape::BuiltIn ? sceneInfo(merged.builtIn)->clampedEnd : !merged.clampedEdges.empty();
    if (merged.settings.endTurns != 0.0 && !clamped) {
        return failed(shownPath(file) + ": drive.end_turns: the rod has no clamped end to turn");
    }

    ParsedArguments result = parsed;
    BatchOptions& o = result.options;
    optionsFromDescription(o, merged);
    o.sceneFile.path = file;
    o.sceneFile.description = std::make_shared<const SceneDescription>(merged);
    return result;
}

std::string sceneFileOptionsUsage()
{
    return "  --scene-file FILE  run the scene a file describes, TOML (.toml) or JSON (.json);\n"
           "                   every other option given beside it wins over the file's value\n"
           "                   (--scene excepted); scenes/ holds the built-in scenes as files\n"
           "  --set KEY=VALUE  set one key of the scene file (repeatable, each key once), the\n"
           "                   value a number, true or false, a word or a list as the file writes\n"
           "                   it: --set points=61 --set material.young_modulus=2e6\n"
           "                   --set 'fixed_points=[0, 60]'\n";
}

std::string sceneFileKeysUsage()
{
    std::string text = "Scene file keys (format = 1 first; the rod's keys at the top or in one [[rod]] table):\n"
                       "  shape            \"straight\", \"points\" or a built-in scene's name; as a table:\n"
                       "                   kind, start = [x, y, z] (m) and direction for a straight rod,\n"
                       "                   points = [[x, y, z], ...] (m) for a rod through given points\n"
                       "  rest             \"straight\", \"helix\" (the rest values below) or \"as-built\"\n"
                       "                   (every joint, edge and ghost at rest in the shape as built)\n"
                       "  fixed_points     [i, ...] points held in place, 0 to points - 1\n"
                       "  clamped_edges    [e, ...] edges held with their frame, 1 to points - 1 (edge e\n"
                       "                   joins points e - 1 and e)\n"
                       "  [[load]]         point, force = [x, y, z] (N), start, duration (s)\n"
                       "  [[motion]]       edge or point, velocity = [x, y, z] (m/s), turn_rate (rad/s),\n"
                       "                   start, duration (s)\n";
    for (const SceneKeyInfo& k : sceneKeys()) {
        std::string key = k.key;
        key.resize(std::max<std::size_t>(key.size() + 1, 17), ' ');
        text += "  " + key + k.accepts + "\n";
    }
    return text;
}
