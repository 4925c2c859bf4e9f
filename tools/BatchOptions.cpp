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

// An argument as it may appear in a one-line message: control bytes and bytes beyond ASCII are
// escaped, so a stray newline or terminal escape cannot break or hijack the line, and long values
// are cut short.
std::string quotedArgument(const char* text, std::size_t limit)
{
    std::string out = "'";
    std::size_t shown = 0;
    for (const char* c = text; *c != '\0'; ++c, ++shown) {
        if (shown == limit) {
            out += "...";
            break;
        }
        const unsigned char b = static_cast<unsigned char>(*c);
        if (b < 0x20 || b >= 0x7f || b == '\'' || b == '\\') {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", b);
            out += hex;
        } else {
            out += static_cast<char>(b);
        }
    }
    return out + "'";
}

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

std::string integerRange(long long low, long long high)
{
    return "an integer in [" + std::to_string(low) + ", " + std::to_string(high) + "]";
}

std::string realRange(RealRange range)
{
    char text[96];
    std::snprintf(text, sizeof text, "a number in [%g, %g]", range.low, range.high);
    return text;
}

const char* const knownOptions[] = {
    "--scene",
    "--points",
    "--steps",
    "--bend-u",
    "--bend-v",
    "--twist",
    "--ground",
    "--iterations",
    "--damping",
    "--stretch-stiffness",
    "--ghost-distance-stiffness",
    "--bisector-stiffness",
    "--bend-twist-form",
    "--solver",
    "--newton-iterations",
    "--time-step",
    "--young",
    "--shear",
    "--poisson",
    "--radius",
    "--density",
    "--end-turns",
    "--end-distance",
    "--length",
    "--gravity",
    "--output",
    "--format",
    "--every",
    "--summary",
    "--contact",
    "--contact-friction",
    "--load",
    "--move-end",
    "--turn-end",
    "--help",
};

// Edits (insertions, deletions, substitutions) that turn a into b, given up beyond limit.
std::size_t editDistance(const std::string& a, const std::string& b, std::size_t limit)
{
    if (a.size() > b.size() + limit || b.size() > a.size() + limit) {
        return limit + 1;
    }
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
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

// Decimal or scientific notation and nothing else: an optional sign, digits with an optional
// decimal point (a digit on at least one side), an optional exponent. No blanks, no base prefix,
// no "inf" or "nan", no trailing junk; strtod alone would take "0x10" as 16.
bool decimalNotation(const char* text)
{
    const char* c = text;
    if (*c == '-' || *c == '+') {
        ++c;
    }
    int digits = 0;
    for (; *c >= '0' && *c <= '9'; ++c) {
        ++digits;
    }
    if (*c == '.') {
        for (++c; *c >= '0' && *c <= '9'; ++c) {
            ++digits;
        }
    }
    if (digits == 0) {
        return false;
    }
    if (*c == 'e' || *c == 'E') {
        ++c;
        if (*c == '-' || *c == '+') {
            ++c;
        }
        if (*c < '0' || *c > '9') {
            return false;
        }
        while (*c >= '0' && *c <= '9') {
            ++c;
        }
    }
    return *c == '\0';
}

// A finite number in decimal notation, as strtod reads it in the C locale.
bool parseReal(const char* text, double& value, bool& notation)
{
    notation = decimalNotation(text);
    if (!notation) {
        return false;
    }
    errno = 0;
    const double v = std::strtod(text, nullptr);
    if (!std::isfinite(v)) {
        return false;
    }
    value = v;
    return true;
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

    bool integer(const std::string& name, const char* inlineValue, long long low, long long high, long long& out)
    {
        const std::string accepts = integerRange(low, high);
        const char* text = nullptr;
        if (!value(name, inlineValue, accepts, text)) {
            return false;
        }
        if (!parseInteger(text, low, high, out)) {
            return fail(name + ": expected " + accepts + ", got " + quoted(text));
        }
        return true;
    }

    bool integer(const std::string& name, const char* inlineValue, long long low, long long high, int& out)
    {
        long long v = 0;
        if (!integer(name, inlineValue, low, high, v)) {
            return false;
        }
        out = static_cast<int>(v);
        return true;
    }

    bool real(const std::string& name, const char* inlineValue, RealRange range, double& out)
    {
        const std::string accepts = realRange(range);
        const char* text = nullptr;
        if (!value(name, inlineValue, accepts, text)) {
            return false;
        }
        double v = 0.0;
        bool notation = false;
        if (!parseReal(text, v, notation) || !withinRange(v, range)) {
            return fail(name + ": expected " + accepts + ", got " + quoted(text) +
                        (notation ? "" : ", which is not a decimal number (write 16, 1.6e1 or 2.5E-3)"));
        }
        out = v;
        return true;
    }

    bool restValue(const std::string& name, const char* inlineValue, double& out)
    {
        return real(name, inlineValue, {-batchRestLimit, batchRestLimit}, out);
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
        const std::string accepts = "a scene number, 0 to " + std::to_string(batchMaxScene) + ", or its name";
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
            bool notation = false;
            if (!parseReal(piece.c_str(), v, notation) || !(std::fabs(v) <= limit)) {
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
        if (std::find(std::begin(knownOptions), std::end(knownOptions), name) != std::end(knownOptions) &&
            !repeatable(name)) {
            given.push_back(name);
        }

        if (name == "--scene") {
            return scene(name, inlineValue, o.scene);
        }
        if (name == "--points") {
            o.given |= settingBit(SceneSetting::PointCount);
            return integer(name, inlineValue, batchMinPoints, batchMaxPoints, o.points);
        }
        if (name == "--steps") {
            return integer(name, inlineValue, batchMinSteps, batchMaxSteps, o.steps);
        }
        if (name == "--bend-u") {
            o.restGiven = true;
            o.given |= settingBit(SceneSetting::RestValues);
            return restValue(name, inlineValue, o.bend_u);
        }
        if (name == "--bend-v") {
            o.restGiven = true;
            o.given |= settingBit(SceneSetting::RestValues);
            return restValue(name, inlineValue, o.bend_v);
        }
        if (name == "--twist") {
            o.restGiven = true;
            o.given |= settingBit(SceneSetting::RestValues);
            return restValue(name, inlineValue, o.twist);
        }
        if (name == "--ground") {
            o.given |= settingBit(SceneSetting::Ground);
            return real(name, inlineValue, groundHeightRange, o.ground);
        }
        if (name == "--iterations") {
            return integer(name, inlineValue, iterationCountRange.low, iterationCountRange.high, o.iterations);
        }
        if (name == "--damping") {
            o.given |= settingBit(SceneSetting::Damping);
            return real(name, inlineValue, dampingRange, o.damping);
        }
        if (name == "--stretch-stiffness") {
            return real(name, inlineValue, stretchStiffnessRange, o.stretchStiffness);
        }
        if (name == "--ghost-distance-stiffness") {
            return real(name, inlineValue, ghostDistanceStiffnessRange, o.ghostDistanceStiffness);
        }
        if (name == "--bisector-stiffness") {
            return real(name, inlineValue, bisectorStiffnessRange, o.bisectorStiffness);
        }
        if (name == "--gravity") {
            o.given |= settingBit(SceneSetting::Gravity);
            bool on = false;
            if (!choice(name, inlineValue, "off", "on", on)) {
                return false;
            }
            o.gravity = on ? GravitySetting::On : GravitySetting::Off;
            return true;
        }
        if (name == "--bend-twist-form") {
            bool world = false;
            if (!choice(name, inlineValue, "constraint", "world", world)) {
                return false;
            }
            if (world && !worldBendTwistFormSelectable) {
                return fail(name + ": expected constraint, got 'world' (the world form tears the rod)");
            }
            o.bendTwistForm = world ? BendTwistForm::World : BendTwistForm::Constraint;
            return true;
        }
        if (name == "--solver") {
            o.given |= settingBit(SceneSetting::Solver);
            bool direct = false;
            if (!choice(name, inlineValue, "iterative", "direct", direct)) {
                return false;
            }
            o.solver = direct ? RodSolver::Direct : RodSolver::Iterative;
            return true;
        }
        if (name == "--newton-iterations") {
            return integer(name, inlineValue, materialRange::minNewtonIterations, materialRange::maxNewtonIterations,
                           o.newtonIterations);
        }
        if (name == "--time-step") {
            return real(name, inlineValue, {materialRange::minTimeStep, materialRange::maxTimeStep}, o.timeStep);
        }
        if (name == "--young") {
            o.youngGiven = o.moduliGiven = true;
            o.given |= settingBit(SceneSetting::YoungModulus);
            return real(name, inlineValue, {materialRange::minYoungModulus, materialRange::maxModulus}, o.youngModulus);
        }
        if (name == "--shear") {
            o.shearGiven = o.moduliGiven = true;
            o.given |= settingBit(SceneSetting::ShearModulus);
            return real(name, inlineValue, {materialRange::minModulus, materialRange::maxModulus}, o.shearModulus);
        }
        if (name == "--poisson") {
            o.poissonGiven = o.moduliGiven = true;
            o.given |= settingBit(SceneSetting::ShearModulus);
            return real(name, inlineValue, {materialRange::minPoisson, materialRange::maxPoisson}, o.poissonRatio);
        }
        if (name == "--radius") {
            o.given |= settingBit(SceneSetting::Radius);
            return real(name, inlineValue, {materialRange::minRadius, materialRange::maxRadius}, o.radius);
        }
        if (name == "--density") {
            o.given |= settingBit(SceneSetting::Density);
            return real(name, inlineValue, {materialRange::minDensity, materialRange::maxDensity}, o.density);
        }
        if (name == "--end-turns") {
            o.endTurnsGiven = true;
            return real(name, inlineValue, {-batchMaxEndTurns, batchMaxEndTurns}, o.endTurns);
        }
        if (name == "--end-distance") {
            return real(name, inlineValue, plectonemeEndDistanceRange, o.endDistance);
        }
        if (name == "--length") {
            o.lengthGiven = true;
            return real(name, inlineValue, rodLengthRange, o.length);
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
        if (name == "--every") {
            everyGiven = true;
            return integer(name, inlineValue, 1, batchMaxEvery, o.every);
        }
        if (name == "--summary") {
            bool json = false;
            if (!choice(name, inlineValue, "table", "json", json)) {
                return false;
            }
            o.summary = json ? SummaryFormat::Json : SummaryFormat::Table;
            return true;
        }
        if (name == "--contact") {
            o.given |= settingBit(SceneSetting::Contact);
            bool on = false;
            if (!choice(name, inlineValue, "off", "on", on)) {
                return false;
            }
            o.contact = on ? 1 : 0;
            return true;
        }
        if (name == "--contact-friction") {
            return real(name, inlineValue, RealRange{0.0, batchMaxFriction}, o.contactFriction);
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

std::string nearestOption(const std::string& name)
{
    // One edit in a short name, two in a longer one: more would suggest options nobody meant.
    const std::string bare = name.substr(0, std::min<std::size_t>(name.size(), 64));
    const std::size_t limit = bare.size() <= 6 ? 1 : 2;
    std::string best;
    std::size_t bestDistance = limit + 1;
    for (const char* option : knownOptions) {
        const std::string known = option;
        std::size_t d = editDistance(bare, known, limit);
        // A cut-short name ("--stretch") is as good as a near one, when it fits one option only.
        if (d > limit && bare.size() >= 4 && known.compare(0, bare.size(), bare) == 0) {
            d = limit;
        }
        if (d < bestDistance) {
            bestDistance = d;
            best = known;
        } else if (d == bestDistance && d <= limit) {
            best.clear(); // two options as near: no guess
        }
    }
    return bestDistance <= limit ? best : std::string();
}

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

void applySceneDefaults(BatchOptions& o)
{
    const SceneInfo* info = sceneInfo(o.scene);
    if (info == nullptr) {
        return;
    }
    const SceneSettingValues& d = info->defaults;
    auto missing = [&o](SceneSetting s) { return (o.given & settingBit(s)) == 0; };
    if (missing(SceneSetting::PointCount)) {
        o.points = static_cast<int>(d.pointCount);
    }
    if (missing(SceneSetting::Solver)) {
        o.solver = d.solver;
    }
    if (missing(SceneSetting::RestValues)) {
        o.bend_u = d.bend_u;
        o.bend_v = d.bend_v;
        o.twist = d.twist;
    }
    if (missing(SceneSetting::Ground)) {
        o.ground = d.ground;
    }
    if (missing(SceneSetting::Gravity)) {
        o.gravity = d.gravity ? GravitySetting::On : GravitySetting::Off;
    }
    if (missing(SceneSetting::Contact)) {
        o.contact = d.contact ? 1 : 0;
    }
    if (missing(SceneSetting::YoungModulus)) {
        o.youngModulus = d.youngModulus;
    }
    if (missing(SceneSetting::ShearModulus)) {
        o.shearModulus = d.shearModulus;
        o.poissonGiven = false;
    }
    if (missing(SceneSetting::Radius)) {
        o.radius = d.radius;
    }
    if (missing(SceneSetting::Density)) {
        o.density = d.density;
    }
    if (missing(SceneSetting::Damping)) {
        o.damping = d.damping;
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

// The help of --load, --move-end and --turn-end.
std::string loadOptionsText()
{
    char text[1024];
    std::snprintf(text, sizeof text,
                  "  Point loads and the held end's motion, SI units, each for the whole run:\n"
                  "  --load P,FX,FY,FZ  a constant force (N, each component within %g) on rod point P,\n"
                  "                   a movable one; give --load once for each load\n"
                  "  --move-end VX,VY,VZ  the scene's held end moves at this velocity (m/s, each within %g):\n"
                  "                   its last clamped edge, else its last fixed point (none in the free scenes)\n"
                  "  --turn-end W     the scene's last clamped edge turns about its axis at W rad/s\n"
                  "                   (right-handed along the rod, within %g, at most a quarter turn a step)\n",
                  batchMaxLoad, batchMaxEndSpeed, batchMaxEndTurnRate);
    return text;
}

} // namespace

std::string batchUsage()
{
    const RodModel d;
    char text[16384];
    std::snprintf(text, sizeof text,
                  "usage: strandora-batch [options]\n"
                  "Runs one rod scene without a window and prints a summary of the run.\n"
                  "Lengths are in metres, times in seconds; the rest values are per joint, without a unit.\n"
                  "\n"
                  "  --scene N|NAME   scene by number, 0 to %d, or by name (default 0); number N is the\n"
                  "                   window's key F(N+1). Each scene has its own defaults (below), which\n"
                  "                   every option not given takes; an option given wins.\n"
                  "  --points N       rod points, %d to %d, at least the scene's minimum (default: the scene's)\n"
                  "  --steps N        time steps (of 1/%g s unless --time-step), %lld to %lld (default %lld)\n"
                  "  --bend-u X       rest bend about the first axis, %g to %g (default: the scene's)\n"
                  "  --bend-v X       rest bend about the second axis, %g to %g (default: the scene's)\n"
                  "  --twist X        rest twist, %g to %g (default: the scene's)\n"
                  "  --ground H       ground height in m, %g to %g, not above a pinned point nor more\n"
                  "                   than %g m above the rod (default: the scene's)\n"
                  "  --iterations N   solver passes per step, %d to %d (default %d)\n"
                  "  --damping X      factor on every velocity per step, %g to %g (default: the scene's)\n"
                  "  --stretch-stiffness X         edge-length stiffness, %g to %g (default %g)\n"
                  "  --ghost-distance-stiffness X  ghost-point distance stiffness, %g to %g (default %g)\n"
                  "  --bisector-stiffness X        ghost-point bisector stiffness, %g to %g (default %g)\n"
                  "                   (stiffness: the share of a constraint's error removed per step, no unit)\n"
                  "  --gravity G      on or off (default: the scene's own; on is %g m/s^2 downwards)\n"
                  "  --bend-twist-form F  constraint (the default; the world form tears the rod)\n"
                  "  --solver S       iterative or direct (default: the scene's)\n"
                  "  --time-step H    step length in s, %g to %g (default 1/30)\n"
                  "  The direct solver and its material, SI units:\n"
                  "  --newton-iterations N  Newton iterations per step, %d to %d (default %d)\n"
                  "  --young E        Young's modulus in Pa, %g to %g (default: the scene's)\n"
                  "  --shear G        shear modulus in Pa, %g to %g (default: the scene's; G follows a\n"
                  "                   given E: G = E / (2 (1 + NU)); --shear keeps E)\n"
                  "  --poisson NU     Poisson's ratio (no unit), %g to %g (default 0.5): sets\n"
                  "                   G = E / (2 (1 + NU)); not together with --shear\n"
                  "  --radius R       rod radius in m, %g to %g (default: the scene's), and at most half the\n"
                  "                   point spacing (the scene's own, 0.3 m and 0.15 m in scene 7, or --length's)\n"
                  "  --density RHO    density in kg/m^3, %g to %g (default: the scene's)\n"
                  "  --end-turns T    whole turns of the clamped end over the run, -%g to %g (default 0),\n"
                  "                   at most a quarter turn a step (with the plectoneme's own turning);\n"
                  "                   only in a scene with a clamped end (cantilever, plectoneme)\n"
                  "  --end-distance F scene 6's clamped ends apart as a fraction of the rod's length\n"
                  "                   (no unit), %g to %g (default %g)\n"
                  "  --length L       the rod's length in m, %g to %g, its points L / (N - 1) apart and at\n"
                  "                   least %g m; in the cantilever the whole rod's, the beam from the middle\n"
                  "                   of the clamped first edge half a spacing shorter (default: the scene's\n"
                  "                   own spacing, 0.3 m, 0.15 m in scene 7, so the length follows --points);\n"
                  "                   the knot ties tight with a radius about a third of the spacing\n"
                  "  --output FILE    write the state of every point and ghost point to FILE,\n"
                  "                   - for standard output (positions in m, velocities in m/s),\n"
                  "                   with the rod's kinetic, gravitational and elastic energy (J) at\n"
                  "                   each step written, under a record of every setting of the run\n"
                  "  --format F       state format, csv, json or vtk (default csv); vtk with\n"
                  "                   --output PATH.pvd writes a series ParaView opens: PATH.pvd\n"
                  "                   and one PATH_000000.vtp per step written, beside it\n"
                  "  --every K        write the state at step 0, every K-th step and the last step,\n"
                  "                   1 to %lld (default 1)\n"
                  "  --summary S      summary as a table or as one json object (default table)\n"
                  "  --contact on|off contact between the rod's edges (default: the scene's)\n"
                  "  --contact-friction X  friction coefficient of contact, 0 to 10 (default %g)\n"
                  "%s"
                  "  -h, --help       show this text\n"
                  "\n"
                  "Scenes (number, name, key and title in the window: what it shows) and their defaults:\n"
                  "%s"
                  "\n"
                  "Numbers are written in decimal or scientific notation (1e9, -0.4, 2.5E-3); each\n"
                  "option but --load is given at most once. The summary also records every setting of the run.\n"
                  "The summary goes to standard output, or to standard error when the state does;\n"
                  "the model's own console lines always go to standard error.\n"
                  "Exit status: 0 done, 1 output could not be written, 2 bad arguments, 130 interrupted.\n",
                  batchMaxScene, batchMinPoints, batchMaxPoints, 1.0 / d.initialTimeStep, batchMinSteps, batchMaxSteps,
                  BatchOptions().steps, -batchRestLimit, batchRestLimit, -batchRestLimit, batchRestLimit,
                  -batchRestLimit, batchRestLimit, groundHeightRange.low, groundHeightRange.high, groundRiseLimit,
                  iterationCountRange.low, iterationCountRange.high, d.iterationCount, dampingRange.low,
                  dampingRange.high, stretchStiffnessRange.low, stretchStiffnessRange.high, d.stretchStiffness,
                  ghostDistanceStiffnessRange.low, ghostDistanceStiffnessRange.high, d.ghostDistanceStiffness,
                  bisectorStiffnessRange.low, bisectorStiffnessRange.high, d.bisectorStiffness, -sceneGravity.y,
                  materialRange::minTimeStep, materialRange::maxTimeStep, materialRange::minNewtonIterations,
                  materialRange::maxNewtonIterations, d.newtonIterations, materialRange::minYoungModulus,
                  materialRange::maxModulus, materialRange::minModulus, materialRange::maxModulus,
                  materialRange::minPoisson, materialRange::maxPoisson, materialRange::minRadius,
                  materialRange::maxRadius, materialRange::minDensity, materialRange::maxDensity, batchMaxEndTurns,
                  batchMaxEndTurns, plectonemeEndDistanceRange.low, plectonemeEndDistanceRange.high,
                  RodModel().plectonemeEndDistance, rodLengthRange.low, rodLengthRange.high, minPointSpacing,
                  batchMaxEvery, d.contactFriction, loadOptionsText().c_str(), sceneListText().c_str());
    return text;
}
