/*
 * Turns a command line that names a scene file into batch options, by layering three sources: the
 * file's description, then the --set changes, then the other options. Those other options first go
 * through parseBatchArguments with a scene number put in for the file, and the settings they name
 * are then copied over the description. The merged description is checked as a whole before
 * optionsFromDescription writes it into the options, which also carry the description itself.
 * describeOptions goes the other way, from options back into a description. The usage texts at the
 * end take the list of setting keys from the same settings table that the conversion walks.
 */
#include "tools/BatchSceneFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "rod/SceneTable.h"
#include "scene/SceneReader.h"
#include "settings/SettingsTable.h"

namespace {

ParsedArguments failed(const std::string& message)
{
    ParsedArguments p;
    p.action = ParsedArguments::Fail;
    p.error = message;
    return p;
}

// Matches the bare name or the name followed by '=', so a longer option that merely starts with
// the name is refused at its next character. On a match inlineValue is null when the value must
// come from the next argument; on false it is left untouched, which lets a caller try several
// names with one variable.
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
    // A path of exactly 200 bytes is shown whole; one of 201 shows its first 200 and the dots.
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
    o.scene = d.shape == SceneShape::BuiltIn ? d.builtIn : 0;
    // Every setting as if given, the moduli as the description gives them: G as given, else
    // following E through the ratio.
    for (const SettingEntry& e : settingsTable()) {
        setBatchSetting(o, d.settings, e);
    }
    // Set after the loop, so these flags replace whatever setBatchSetting left in them.
    o.youngGiven = d.given.count("material.young_modulus") != 0;
    o.shearGiven = d.given.count("material.shear_modulus") != 0;
    o.poissonGiven = d.given.count("material.poisson_ratio") != 0;
    o.moduliGiven = o.youngGiven || o.shearGiven || o.poissonGiven;
    // Zero turns count as not given, even when the description states the key.
    o.endTurnsGiven = d.settings.endTurns != 0.0;
    if (d.shape == SceneShape::Points) {
        // Comes after the loop because the list of points, not the points setting, decides how
        // many there are.
        o.points = static_cast<int>(d.shapePoints.size());
    }
}

void describeOptions(SceneDescription& d, const BatchOptions& o)
{
    d.settings = batchSettings(o);
    if (o.gravity == GravitySetting::Scene || o.contact < 0) {
        // The scene's own, which the description holds already.
        const Settings own = d.shape == SceneShape::BuiltIn ? sceneSettings(d.builtIn) : Settings();
        // Gravity and contact are replaced separately, so a gravity that was given stays when only
        // contact is left to the scene.
        d.settings.gravity = o.gravity == GravitySetting::Scene ? own.gravity : d.settings.gravity;
        d.settings.contact = o.contact < 0 ? own.contact : d.settings.contact;
    }
    const auto mark = [&d](const char* key, bool on) {
        if (on) {
            // emplace keeps the number already stored with a key that is present; only a newly
            // marked key gets 0.
            d.given.emplace(key, 0);
        } else {
            d.given.erase(key);
        }
    };
    mark("material.young_modulus", o.youngGiven);
    mark("material.shear_modulus", o.shearGiven);
    mark("material.poisson_ratio", o.poissonGiven);
}

ParsedArguments parseBatchCommandLine(int argc, const char* const argv[])
{
    std::string file;
    // Kept apart from the path because "--scene-file=" gives an empty path and must still count as
    // a file given.
    bool fileGiven = false;
    std::vector<std::pair<std::string, std::string>> sets;
    // The program name stays at index 0, so rest is laid out like argv and the loops over it start
    // at 1.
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
            // A following argument that starts with "--" is taken as the next option, not as the
            // value. A path that starts that way has to be given inline, after '='.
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
        // Splits at the first '=', so the value may itself hold more of them. "--set=points=61"
        // arrives here as "points=61" and gives the key "points" and the value "61". An empty key
        // is refused here, while an empty value goes on to setSceneKey.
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
        // Looked for before the file is read, so a file that cannot be read does not keep the help
        // from showing.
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
    // Applied in the order given, each to the description the earlier ones left; the first that
    // fails ends the parse.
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
    // The names were cut at '=', so "--scene=3" is caught too. This must come before the argument
    // list below is built, which adds a --scene of its own.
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
    // For a file's rod without clamped edges, "--scene-file a.toml --gravity V" is parsed as
    // "--scene 0 --gravity V".
    ParsedArguments parsed = parseBatchArguments(static_cast<int>(args.size()), args.data());
    if (parsed.action != ParsedArguments::Run) {
        return parsed;
    }
    // Each option given beside the file takes the place of the file's key.
    SceneDescription merged = d;
    // Holds a value for every setting, including those nobody gave. Only the entries named on the
    // command line are copied below, or the parser's defaults would overwrite the file's values.
    const Settings besides = batchSettings(parsed.options);
    for (const std::string& name : names) {
        const SettingEntry* entry = findSettingByOption(name);
        // Options that are no entry of the settings table are not merged; their values stay in the
        // parsed options, which the result starts from.
        if (entry == nullptr) {
            continue;
        }
        entry->set(merged.settings, entry->get(besides));
        merged.given[std::string(entry->key)] = 0;
        // Either sets G: the file's other way of setting it gives way.
        if (entry->key == "material.shear_modulus") {
            merged.given.erase("material.poisson_ratio");
        } else if (entry->key == "material.poisson_ratio") {
            merged.given.erase("material.shear_modulus");
        }
    }
    // Checked after merging, so that values which only clash in combination, one from the file and
    // one from an option, are found too.
    const std::string problem = checkSceneDescription(merged);
    if (!problem.empty()) {
        return failed(locatedInSceneFile(file, problem));
    }
    // A whole turn in one step leaves the end where it was; past a quarter the frame cannot follow.
    if (std::fabs(merged.settings.endTurns) > batchMaxEndTurnPerStep * static_cast<double>(merged.settings.steps)) {
        // The parser saw only the turns given as an option, so the file's are held to the limit
        // here, against the merged step count and in either direction. At a quarter turn a step,
        // 100 steps allow 25 turns, and exactly 25 passes.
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
    // Also replaces the scene number used for the parser's checks: a clamped rod parsed as scene 5
    // ends up as scene 0.
    optionsFromDescription(o, merged);
    o.sceneFile.path = file;
    // Stores the merged description rather than the one read, so the --set changes and the options
    // are in it.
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
    for (const SettingEntry& e : settingsTable()) {
        // A long key on a line of its own, its text under the others'.
        std::string key(e.key);
        // The text starts in column 19 either way: "points" is padded from 6 to 17 characters
        // after the two leading spaces, while "material.young_modulus", with 22, is followed by a
        // new line and 19 spaces. A key of 15 characters still leaves two spaces before its text.
        // The fixed lines above use the same column.
        key = key.size() < 16 ? key + std::string(17 - key.size(), ' ') : key + "\n" + std::string(19, ' ');
        const std::string unit = e.unit.empty() ? "" : " (" + std::string(e.unit) + ")";
        const std::string accepts = e.type == SettingType::Flag ? "true or false" : acceptedText(e);
        text += "  " + key + accepts + unit + "\n";
    }
    return text;
}
