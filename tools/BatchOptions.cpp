#include "tools/BatchOptions.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "rod/RodModel.h"
#include "rod/Scenes.h"
#include "rod/WorldScenes.h"
#include "tools/BatchSceneFile.h"

// An argument as it may appear in a one-line message: control bytes and bytes beyond ASCII are
// escaped, so a stray newline or terminal escape cannot break or hijack the line, and long values
// are cut short.
std::string quotedArgument(const char* text, std::size_t limit) { return quotedSettingText(text, limit); }

namespace {

std::string quoted(const char* text) { return quotedArgument(text); }

std::string sceneNames()
{
    std::string names;
    for (int n = 0; n < sceneCount; ++n) {
        names += (n == 0 ? "" : ", ") + std::string(sceneInfo(n)->name);
    }
    return names;
}

std::string shortNumber(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// The options that are no setting of the run's: what it runs and where it writes.
const char* const runOptions[] = {"--scene",    "--output",   "--format",     "--summary", "--load",
                                  "--move-end", "--turn-end", "--scene-file", "--set",     "--help"};

// Every option the tool takes: the settings table's and the run's own.
const std::vector<std::string_view>& knownOptions()
{
    static const std::vector<std::string_view> options = [] {
        std::vector<std::string_view> all(std::begin(runOptions), std::end(runOptions));
        for (const SettingEntry& e : settingsTable()) {
            if (!e.option.empty()) {
                all.push_back(e.option);
            }
        }
        return all;
    }();
    return options;
}

// Decimal digits with an optional sign and nothing else: no blanks, no base prefix, no trailing
// junk. Values beyond the range, however large, are reported as out of range, never wrapped.
bool parseInteger(const char* text, long long low, long long high, long long& value)
{
    const char* c = text;
    bool negative = false;
    if (*c == '-' || *c == '+') {
        negative = *c == '-';
        ++c;
    }
    if (*c == '\0') {
        return false;
    }
    long long magnitude = 0;
    // Digits stop counting once the value is far beyond every bound, well before it could overflow.
    constexpr long long cap = 100000000000000000LL;
    for (; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') {
            return false;
        }
        if (magnitude < cap) {
            magnitude = magnitude * 10 + (*c - '0');
        }
    }
    value = negative ? -magnitude : magnitude;
    return value >= low && value <= high;
}

struct Parser {
    int argc;
    const char* const* argv;
    int next = 1;
    ParsedArguments result;
    std::vector<std::string> given; // the options met so far

    bool fail(const std::string& message)
    {
        result.action = ParsedArguments::Fail;
        result.error = message;
        return false;
    }

    // The value of option name: the text after '=' when given inline, else the next argument. An
    // argument that starts with "--" is taken for the next option rather than for a value.
    bool value(const std::string& name, const char* inlineValue, const std::string& accepts, const char*& text)
    {
        if (inlineValue != nullptr) {
            text = inlineValue;
            return true;
        }
        if (next >= argc || std::strncmp(argv[next], "--", 2) == 0) {
            return fail(name + ": missing value; expected " + accepts);
        }
        text = argv[next++];
        return true;
    }

    // A setting of the table's, read as every front end reads it (settings/SettingsTable.h).
    bool setting(const SettingEntry& entry, const std::string& name, const char* inlineValue)
    {
        const char* text = nullptr;
        if (!value(name, inlineValue, acceptedText(entry), text)) {
            return false;
        }
        Settings s = batchSettings(result.options);
        const std::string error = setSettingFromText(s, entry, text, name);
        if (!error.empty()) {
            return fail(error);
        }
        setBatchSetting(result.options, s, entry);
        return true;
    }

    // A finite number in decimal notation within range, for the options no table entry has.
    bool real(const std::string& name, const char* inlineValue, RealRange range, double& out)
    {
        const std::string accepts = "a number in [" + shortNumber(range.low) + ", " + shortNumber(range.high) + "]";
        const char* text = nullptr;
        if (!value(name, inlineValue, accepts, text)) {
            return false;
        }
        double v = 0.0;
        const bool notation = isDecimalNotation(text);
        if (!parseDecimalNumber(text, v) || !withinRange(v, range)) {
            return fail(name + ": expected " + accepts + ", got " + quoted(text) +
                        (notation ? "" : ", which is not a decimal number (write 16, 1.6e1 or 2.5E-3)"));
        }
        out = v;
        return true;
    }

    // One of two words, naming the first or the second.
    bool choice(const std::string& name, const char* inlineValue, const char* first, const char* second, bool& isSecond)
    {
        const std::string accepts = std::string(first) + " or " + second;
        const char* text = nullptr;
        if (!value(name, inlineValue, accepts, text)) {
            return false;
        }
        if (std::strcmp(text, first) != 0 && std::strcmp(text, second) != 0) {
            return fail(name + ": expected " + accepts + ", got " + quoted(text));
        }
        isSecond = std::strcmp(text, second) == 0;
        return true;
    }

    // A scene by its number or its name (rod/SceneTable.h).
    bool scene(const std::string& name, const char* inlineValue, int& out)
    {
        // The scenes of many rods run apart from this parser (tools/WorldRun.h); say they exist.
        const std::string accepts = "a scene number, 0 to " + std::to_string(batchMaxScene) + " (" +
                                    std::to_string(firstWorldScene) + " to " + std::to_string(lastWorldScene) +
                                    ": many rods), or its name";
        const char* text = nullptr;
        if (!value(name, inlineValue, accepts, text)) {
            return false;
        }
        long long number = 0;
        if (parseInteger(text, 0, batchMaxScene, number)) {
            out = static_cast<int>(number);
            return true;
        }
        const int named = sceneNumberByName(text);
        if (named < 0) {
            // With the names beside it, the text given is cut shorter, so that the line stays short.
            return fail(name + ": expected " + accepts + " (" + sceneNames() + "), got " + quotedArgument(text, 24));
        }
        out = named;
        return true;
    }

    bool path(const std::string& name, const char* inlineValue, std::string& out)
    {
        const std::string accepts = "a file path, or - for standard output";
        const char* text = nullptr;
        if (!value(name, inlineValue, accepts, text)) {
            return false;
        }
        if (*text == '\0') {
            return fail(name + ": expected " + accepts + ", got ''");
        }
        out = text;
        return true;
    }

    // ---- Point loads and the held end's motion ----

    // Each --load adds a load; every other option is given once.
    static bool repeatable(const std::string& name) { return name == "--load"; }

    // count numbers separated by commas, in decimal notation, each within limit either way; the
    // first an integer point number when point is not null.
    bool commaList(const std::string& name, const char* inlineValue, const char* shape, int count, double limit,
                   int* point, double* numbers)
    {
        char accepts[160];
        std::snprintf(accepts, sizeof accepts, "%s, each number within %g either way", shape, limit);
        const char* text = nullptr;
        if (!value(name, inlineValue, accepts, text)) {
            return false;
        }
        const std::string all = text;
        std::size_t from = 0;
        for (int k = 0; k < count; ++k) {
            const std::size_t comma = all.find(',', from);
            if ((comma == std::string::npos) != (k == count - 1)) {
                return fail(name + ": expected " + accepts + ", got " + quoted(text));
            }
            const std::string piece = all.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
            from = comma + 1;
            if (k == 0 && point != nullptr) {
                long long p = 0;
                if (!parseInteger(piece.c_str(), 0, batchMaxPoints - 1, p)) {
                    return fail(name + ": expected " + accepts + ", got " + quoted(text));
                }
                *point = static_cast<int>(p);
                continue;
            }
            double v = 0.0;
            if (!parseDecimalNumber(piece, v) || !(std::fabs(v) <= limit)) {
                return fail(name + ": expected " + accepts + ", got " + quoted(text));
            }
            numbers[point != nullptr ? k - 1 : k] = v;
        }
        return true;
    }

    // --load, --move-end and --turn-end; handled says whether name is one of them.
    bool loadOrMotion(const std::string& name, const char* inlineValue, bool& handled)
    {
        BatchOptions& o = result.options;
        handled = true;
        double v[3] = {0.0, 0.0, 0.0};
        if (name == "--load") {
            PointLoad load;
            if (!commaList(name, inlineValue, "POINT,FX,FY,FZ (a rod point and a force in N)", 4, batchMaxLoad,
                           &load.point, v)) {
                return false;
            }
            load.force = Vector3(v[0], v[1], v[2]);
            o.loads.push_back(load);
            return true;
        }
        if (name == "--move-end") {
            o.endMotionGiven = true;
            if (!commaList(name, inlineValue, "VX,VY,VZ (a velocity in m/s)", 3, batchMaxEndSpeed, nullptr, v)) {
                return false;
            }
            o.endVelocity = Vector3(v[0], v[1], v[2]);
            return true;
        }
        if (name == "--turn-end") {
            o.endMotionGiven = true;
            return real(name, inlineValue, {-batchMaxEndTurnRate, batchMaxEndTurnRate}, o.endTurnRate);
        }
        handled = false;
        return false;
    }

    // Parses one argument; false when parsing is over (an error or --help).
    bool argument(bool& formatGiven, bool& everyGiven)
    {
        const char* arg = argv[next++];
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            result.action = ParsedArguments::ShowHelp;
            return false;
        }
        if (std::strncmp(arg, "--", 2) != 0) {
            return fail("unexpected argument " + quoted(arg) + "; options start with --");
        }
        const char* equals = std::strchr(arg, '=');
        const std::string name = equals != nullptr ? std::string(arg, equals) : std::string(arg);
        const char* inlineValue = equals != nullptr ? equals + 1 : nullptr;
        BatchOptions& o = result.options;
        // Given twice, one of the two values would be dropped without a word: refuse instead.
        if (std::find(given.begin(), given.end(), name) != given.end()) {
            return fail(name + ": given twice; give each option once");
        }
        const std::vector<std::string_view>& known = knownOptions();
        if (std::find(known.begin(), known.end(), name) != known.end() && !repeatable(name)) {
            given.push_back(name);
        }

        if (name == "--scene") {
            return scene(name, inlineValue, o.scene);
        }
        if (const SettingEntry* entry = findSettingByOption(name)) {
            if (entry->key == "run.every") {
                everyGiven = true;
            }
            return setting(*entry, name, inlineValue);
        }
        if (name == "--output") {
            return path(name, inlineValue, o.output);
        }
        if (name == "--format") {
            formatGiven = true;
            const char* text = nullptr;
            if (!value(name, inlineValue, "csv, json or vtk", text)) {
                return false;
            }
            if (std::strcmp(text, "csv") == 0) {
                o.format = StateFormat::Csv;
            } else if (std::strcmp(text, "json") == 0) {
                o.format = StateFormat::Json;
            } else if (std::strcmp(text, "vtk") == 0) {
                o.format = StateFormat::Vtk;
            } else {
                return fail(name + ": expected csv, json or vtk, got " + quoted(text));
            }
            return true;
        }
        if (name == "--summary") {
            bool json = false;
            if (!choice(name, inlineValue, "table", "json", json)) {
                return false;
            }
            o.summary = json ? SummaryFormat::Json : SummaryFormat::Table;
            return true;
        }
        bool handled = false;
        const bool parsed = loadOrMotion(name, inlineValue, handled);
        if (handled) {
            return parsed;
        }
        const std::string hint = nearestOption(name);
        return fail("unknown option " + quoted(name.c_str()) + (hint.empty() ? "" : "; did you mean " + hint + "?"));
    }
};

} // namespace

std::string nearestOption(const std::string& name) { return nearestName(name, knownOptions()); }

ParsedArguments parseBatchArguments(int argc, const char* const argv[])
{
    Parser parser{argc, argv, 1, ParsedArguments(), {}};
    const BatchOptions& o = parser.result.options;

    bool formatGiven = false;
    bool everyGiven = false;
    while (parser.next < argc) {
        if (!parser.argument(formatGiven, everyGiven)) {
            return parser.result;
        }
    }
    // Both set G: which one to follow would be a guess.
    if (o.shearGiven && o.poissonGiven) {
        parser.fail("--shear and --poisson: give one or the other (--poisson sets G = E / (2 (1 + NU)))");
        return parser.result;
    }
    // A whole turn in one step leaves the end where it was; past a quarter the frame cannot follow.
    if (std::fabs(o.endTurns) > batchMaxEndTurnPerStep * static_cast<double>(o.steps)) {
        char message[200];
        std::snprintf(message, sizeof message,
                      "--end-turns: at most a quarter turn a step, so at most %g turns over %lld steps, got %g",
                      batchMaxEndTurnPerStep * static_cast<double>(o.steps), o.steps, o.endTurns);
        parser.fail(message);
        return parser.result;
    }
    // Without an output these would be silently ignored; say so instead.
    if (o.output.empty() && (formatGiven || everyGiven)) {
        parser.fail(std::string(formatGiven ? "--format" : "--every") + ": only used with --output FILE");
        return parser.result;
    }
    // A series is many files beside the collection: it needs a file name, and one ParaView knows.
    if (o.format == StateFormat::Vtk &&
        (o.output.size() <= 4 || o.output.compare(o.output.size() - 4, 4, ".pvd") != 0 || o.output.back() == '/' ||
         o.output[o.output.size() - 5] == '/')) {
        parser.fail("--format vtk: expected --output PATH.pvd (the step files go beside it), got " +
                    quoted(o.output.c_str()));
        return parser.result;
    }
    applySceneDefaults(parser.result.options);
    const unsigned int fewest = sceneInfo(o.scene)->minPointCount;
    if (static_cast<unsigned int>(o.points) < fewest) {
        char message[160];
        std::snprintf(message, sizeof message, "--points: expected at least %u in scene %d (%s), got %d", fewest,
                      o.scene, std::string(sceneInfo(o.scene)->name).c_str(), o.points);
        parser.fail(message);
        return parser.result;
    }
    // Turns asked of a scene with no clamped end would do nothing, and the run would not say so.
    if (o.endTurns != 0.0 && !sceneInfo(o.scene)->clampedEnd) {
        std::string withEnds;
        for (int n = 0; n < sceneCount; ++n) {
            if (sceneInfo(n)->clampedEnd) {
                withEnds += (withEnds.empty() ? "" : " and ") + std::string(sceneInfo(n)->name);
            }
        }
        parser.fail("--end-turns: scene " + std::to_string(o.scene) + " (" + std::string(sceneInfo(o.scene)->name) +
                    ") has no clamped end to turn; " + withEnds + " have");
        return parser.result;
    }
    // A length spread over too many points would set them closer than either solver holds.
    const unsigned int points = static_cast<unsigned int>(o.points);
    if (o.lengthGiven && o.length / (points - 1) < minPointSpacing) {
        // The most points the length takes, by the same test, whatever the rounding of the quotient.
        unsigned int most = static_cast<unsigned int>(o.length / minPointSpacing) + 1;
        while (most > 2 && o.length / (most - 1) < minPointSpacing) {
            --most;
        }
        while (o.length / most >= minPointSpacing) {
            ++most;
        }
        char message[240];
        std::snprintf(message, sizeof message,
                      "--length: %g m over %u points sets them %g m apart, closer than %g m (where the rod "
                      "holds at every setting); give at least %g m or at most %u points",
                      o.length, points, o.length / (points - 1), minPointSpacing, minPointSpacing * (points - 1), most);
        parser.fail(message);
        return parser.result;
    }
    // The radius the scene's point spacing can carry (rod/SettingRanges.h), known once the scene and
    // the length are.
    const double spacing = scenePointSpacing(o.scene, points, o.lengthGiven ? o.length : 0.0);
    if (o.radius > contactRadiusCeiling(spacing)) {
        char message[200];
        std::snprintf(message, sizeof message,
                      "--radius: expected at most %g m in scene %d (half its point spacing of %g m, so that "
                      "edges two apart stay clear at rest), got %g",
                      contactRadiusCeiling(spacing), o.scene, spacing, o.radius);
        parser.fail(message);
    }
    return parser.result;
}

Settings batchSettings(const BatchOptions& o)
{
    Settings s;
    s.points = o.points;
    s.length = o.length;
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
    s.bendTwistForm = o.bendTwistForm;
    s.youngModulus = o.youngModulus;
    s.shearModulus = o.shearModulus;
    s.poissonRatio = o.poissonRatio;
    s.radius = o.radius;
    s.density = o.density;
    s.gravity = o.gravity != GravitySetting::Off;
    s.ground = o.ground;
    s.contact = o.contact == 1;
    s.contactFriction = o.contactFriction;
    s.endTurns = o.endTurns;
    s.endDistance = o.endDistance;
    s.steps = o.steps;
    s.every = o.every;
    s.seed = o.seed;
    return s;
}

namespace {

// The settings' values into the options, the given flags untouched; gravity and contact keep their
// third state, the scene's own, which only setting them ends.
void storeBatchSettings(BatchOptions& o, const Settings& s)
{
    o.points = s.points;
    o.length = s.length;
    o.bend_u = s.bend_u;
    o.bend_v = s.bend_v;
    o.twist = s.twist;
    o.solver = s.solver;
    o.timeStep = s.timeStep;
    o.iterations = s.iterations;
    o.newtonIterations = s.newtonIterations;
    o.damping = s.damping;
    o.stretchStiffness = s.stretchStiffness;
    o.ghostDistanceStiffness = s.ghostDistanceStiffness;
    o.bisectorStiffness = s.bisectorStiffness;
    o.bendTwistForm = s.bendTwistForm;
    o.youngModulus = s.youngModulus;
    o.shearModulus = s.shearModulus;
    o.poissonRatio = s.poissonRatio;
    o.radius = s.radius;
    o.density = s.density;
    o.ground = s.ground;
    o.contactFriction = s.contactFriction;
    o.endTurns = s.endTurns;
    o.endDistance = s.endDistance;
    o.steps = s.steps;
    o.every = s.every;
    o.seed = s.seed;
}

} // namespace

void setBatchSetting(BatchOptions& o, const Settings& s, const SettingEntry& entry)
{
    storeBatchSettings(o, s);
    const std::string_view key = entry.key;
    if (key == "gravity") {
        o.gravity = s.gravity ? GravitySetting::On : GravitySetting::Off;
    } else if (key == "contact.enabled") {
        o.contact = s.contact ? 1 : 0;
    }
    if (entry.sceneSetting != SceneSetting::Count) {
        o.given |= settingBit(entry.sceneSetting);
    }
    if (entry.sceneSetting == SceneSetting::RestValues) {
        o.restGiven = true;
    } else if (key == "material.young_modulus") {
        o.youngGiven = o.moduliGiven = true;
    } else if (key == "material.shear_modulus") {
        o.shearGiven = o.moduliGiven = true;
    } else if (key == "material.poisson_ratio") {
        o.poissonGiven = o.moduliGiven = true;
    } else if (key == "drive.end_turns") {
        o.endTurnsGiven = true;
    } else if (key == "length") {
        // 0 leaves the scene its own spacing, as an unset length does.
        o.lengthGiven = s.length > 0.0;
    }
}

void applySceneDefaults(BatchOptions& o)
{
    if (sceneInfo(o.scene) == nullptr) {
        return;
    }
    const Settings defaults = sceneSettings(o.scene);
    Settings s = batchSettings(o);
    const auto missing = [&o](SceneSetting setting) { return (o.given & settingBit(setting)) == 0; };
    for (const SettingEntry& e : settingsTable()) {
        // The ratio is no scene's: it only stands for a G given.
        if (e.sceneSetting != SceneSetting::Count && missing(e.sceneSetting) && e.key != "material.poisson_ratio") {
            e.set(s, e.get(defaults));
        }
    }
    storeBatchSettings(o, s);
    if (missing(SceneSetting::Gravity)) {
        o.gravity = defaults.gravity ? GravitySetting::On : GravitySetting::Off;
    }
    if (missing(SceneSetting::Contact)) {
        o.contact = defaults.contact ? 1 : 0;
    }
    if (missing(SceneSetting::ShearModulus)) {
        o.poissonGiven = false;
    }
}

namespace {

// Every scene's line for --help, from the scene table.
std::string sceneListText()
{
    std::string text;
    for (int n = 0; n < sceneCount; ++n) {
        const SceneInfo& scene = *sceneInfo(n);
        const SceneSettingValues& d = scene.defaults;
        char line[512];
        std::snprintf(line, sizeof line,
                      "  %d %s (F%d, %s): %s\n"
                      "      %u points (at least %u), %s solver, rest bend %g, %g and twist %g, ground %g m,\n"
                      "      gravity %s, contact %s, damping %g, E = %g Pa, G = %g Pa\n",
                      n, std::string(scene.name).c_str(), n + 1, std::string(scene.title).c_str(),
                      std::string(scene.shows).c_str(), d.pointCount, scene.minPointCount,
                      d.solver == RodSolver::Direct ? "direct" : "iterative", d.bend_u, d.bend_v, d.twist, d.ground,
                      d.gravity ? "on" : "off", d.contact ? "on" : "off", d.damping, d.youngModulus, d.shearModulus);
        text += line;
    }
    return text;
}

constexpr std::size_t helpColumn = 19; // where an option's text starts
constexpr std::size_t helpWidth = 100;

// One option's lines: the option and its value's name, then the text wrapped at helpWidth and
// indented to helpColumn.
std::string optionHelp(const std::string& head, const std::string& text)
{
    std::string out = "  " + head;
    out += out.size() + 1 < helpColumn ? std::string(helpColumn - out.size(), ' ') : std::string("  ");
    std::size_t column = out.size();
    std::size_t at = 0;
    bool first = true;
    while (at < text.size()) {
        std::size_t end = text.find(' ', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string word = text.substr(at, end - at);
        if (!first && column + 1 + word.size() > helpWidth) {
            out += "\n" + std::string(helpColumn, ' ');
            column = helpColumn;
        } else if (!first) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        first = false;
        at = end + 1;
    }
    return out + "\n";
}

// A table entry's --help line: what it is, what it accepts, its unit and its default.
std::string entryHelp(const SettingEntry& e)
{
    std::string text(e.help);
    text += ", ";
    switch (e.type) {
    case SettingType::Integer:
        text += std::to_string(static_cast<long long>(e.low)) + " to " + std::to_string(static_cast<long long>(e.high));
        break;
    case SettingType::Real:
        text += shortNumber(e.low) + " to " + shortNumber(e.high);
        break;
    case SettingType::Flag:
    case SettingType::Choice:
        text += acceptedText(e);
        break;
    }
    if (!e.unit.empty()) {
        text += " " + std::string(e.unit);
    }
    // "The scene's" where a scene's own default differs from the rest's.
    bool perScene = false;
    for (int n = 0; n < sceneCount; ++n) {
        perScene = perScene || e.get(sceneSettings(n)) != settingDefault(e);
    }
    if (perScene) {
        text += " (default: the scene's)";
    } else if (e.type == SettingType::Real) {
        text += " (default " + shortNumber(settingDefault(e)) + ")";
    } else {
        text += " (default " + settingText(Settings(), e) + ")";
    }
    if (!e.detail.empty()) {
        text += "; " + std::string(e.detail);
    }
    return optionHelp(std::string(e.option) + " " + std::string(e.valueName), text);
}

} // namespace

std::string batchUsage()
{
    std::string text = "usage: strandora-batch [options]\n"
                       "Runs one rod scene without a window and prints a summary of the run.\n"
                       "SI units: lengths in m, times in s, moduli in Pa, densities in kg/m^3; the rest values are\n"
                       "per joint, without a unit.\n"
                       "\n";
    text += optionHelp("--scene N|NAME", "scene by number, 0 to " + std::to_string(batchMaxScene) +
                                             ", or by name (default 0); number N is the window's key F(N+1). Each "
                                             "scene has its own defaults (below), which every option not given "
                                             "takes; an option given wins.");
    for (const SettingEntry& e : settingsTable()) {
        if (!e.option.empty()) {
            text += entryHelp(e);
        }
    }
    text += "  Point loads and the held end's motion, SI units, each for the whole run:\n";
    text += optionHelp("--load P,FX,FY,FZ", "a constant force (N, each component within " + shortNumber(batchMaxLoad) +
                                                ") on rod point P, a movable one; give --load once for each load");
    text +=
        optionHelp("--move-end VX,VY,VZ",
                   "the scene's held end moves at this velocity (m/s, each within " + shortNumber(batchMaxEndSpeed) +
                       "): its last clamped edge, else its last fixed point (none in the free scenes)");
    text += optionHelp("--turn-end W", "the scene's last clamped edge turns about its axis at W rad/s (right-handed "
                                       "along the rod, within " +
                                           shortNumber(batchMaxEndTurnRate) + ", at most a quarter turn a step)");
    text += optionHelp("--output FILE",
                       "write the state of every point and ghost point to FILE, - for standard output (positions in "
                       "m, velocities in m/s), with the rod's kinetic, gravitational and elastic energy (J) at each "
                       "step written, under a record of every setting of the run");
    text += optionHelp("--format F", "state format, csv, json or vtk (default csv); vtk with --output PATH.pvd writes "
                                     "a series ParaView opens: PATH.pvd and one PATH_000000.vtp per step written, "
                                     "beside it");
    text += optionHelp("--summary S", "summary as a table or as one json object (default table)");
    text += sceneFileOptionsUsage();
    text += optionHelp("-h, --help", "show this text");
    text += "\n"
            "Scenes (number, name, key and title in the window: what it shows) and their defaults:\n";
    text += sceneListText();
    text += "  8 pile, 9 twisted-pair, 10 hair: scenes of many rods, run as a world with options of their\n"
            "      own (--scene pile --help lists them)\n";
    text += "\n" + sceneFileKeysUsage();
    text += "\n"
            "Numbers are written in decimal or scientific notation (1e9, -0.4, 2.5E-3); each\n"
            "option but --load is given at most once. The summary also records every setting of the run.\n"
            "The summary goes to standard output, or to standard error when the state does;\n"
            "the model's own console lines always go to standard error.\n"
            "Exit status: 0 done, 1 output could not be written, 2 bad arguments, 130 interrupted.\n";
    return text;
}
