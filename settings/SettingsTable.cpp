/*
 * Builds one table that gives a user-settable field of Settings its key, command-line option,
 * range, accessors and, where a model holds the value, a function that writes it there. The table
 * is made once, on first use, and lookup, parsing, bounding, printing and name suggestions read
 * it. Values travel as doubles: text is parsed and checked against an entry, the entry's setter
 * stores it in a Settings, and toModel carries it from there into a RodModel. Text out of range is
 * refused with a message, while a live change is pulled into range instead. Scene defaults and a
 * model's present state are also turned into Settings here, so they can pass through the same
 * entries.
 */
#include "settings/SettingsTable.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>
#include <utility>

#include "rod/Scenes.h"
#include "rod/SettingRanges.h"

namespace {

// A field of Settings as a double and back: integers exactly, bools 0 or 1, enums their index.
template <auto Member> double getField(const Settings& s)
{
    const auto value = s.*Member;
    using T = std::decay_t<decltype(value)>;
    if constexpr (std::is_enum_v<T>) {
        return static_cast<double>(static_cast<int>(value));
    } else {
        return static_cast<double>(value);
    }
}

// The decay matters here: decltype(s.*Member) is a reference, and with the reference left on, none
// of the type tests below would match and an enum or bool would fall through to the plain
// assignment.
template <auto Member> void setField(Settings& s, double v)
{
    using T = std::decay_t<decltype(s.*Member)>;
    // Tested before the integral branch because bool is an integral type too. There 0.3 would
    // round to 0 and become false; here anything but zero is true.
    if constexpr (std::is_same_v<T, bool>) {
        s.*Member = v != 0.0;
    } else if constexpr (std::is_enum_v<T>) {
        // The cast to int drops a fraction, so callers pass a whole index: setSettingFromText
        // passes the position in choices, and settingBounded has rounded already.
        s.*Member = static_cast<T>(static_cast<int>(v));
    } else if constexpr (std::is_integral_v<T>) {
        // Rounds to the nearest integer rather than truncating, so a double a hair under 99 still
        // gives 99.
        s.*Member = static_cast<T>(std::llround(v));
    } else {
        s.*Member = v;
    }
}

// The texts of one row, filled by position in makeTable: an empty string holds the place of a unit
// or detail that a row does not have. These are views, and made() passes them on as views, so they
// must point at string literals or other text that outlives the static table.
struct Names {
    std::string_view key, option, valueName, label, unit, help, detail;
};

// Fills SettingEntry by position, so this list must follow the order of its declaration. It starts
// a row with zeroUnsets false, no choices, no refused choice (-1) and no way into a model;
// choice(), makeTable and putIntoModels fill these in afterwards where a row needs them.
SettingEntry made(const Names& n, SettingType type, double low, double high, SettingApplies applies, SceneSetting scene,
                  double (*get)(const Settings&), void (*set)(Settings&, double))
{
    return SettingEntry{n.key, n.option, n.valueName, n.label, n.unit,  n.help, n.detail, type, low,    high,
                        false, {},       -1,          {},      applies, scene,  get,      set,  nullptr};
}

// The integer bounds become doubles here, so that settingAccepts and settingBounded can use one
// comparison whatever the type.
SettingEntry integer(const Names& n, IntegerRange range, SettingApplies applies, SceneSetting scene,
                     double (*get)(const Settings&), void (*set)(Settings&, double))
{
    return made(n, SettingType::Integer, range.low, range.high, applies, scene, get, set);
}

SettingEntry real(const Names& n, RealRange range, SettingApplies applies, SceneSetting scene,
                  double (*get)(const Settings&), void (*set)(Settings&, double))
{
    return made(n, SettingType::Real, range.low, range.high, applies, scene, get, set);
}

// The value of a choice is its index in names, so the order of names must match the enumerators'
// values: getField and setField cast straight between the two. The range follows from the count:
// two names give [0, 1].
SettingEntry choice(const Names& n, std::vector<std::string_view> names, SettingApplies applies, SceneSetting scene,
                    double (*get)(const Settings&), void (*set)(Settings&, double))
{
    // Exactly "off" then "on" makes a Flag, in that order because index 0 must store false and
    // index 1 true. Apart from the type, a Flag is parsed and printed as a Choice is.
    const bool flag = names.size() == 2 && names[0] == "off" && names[1] == "on";
    SettingEntry e = made(n, flag ? SettingType::Flag : SettingType::Choice, 0.0,
                          static_cast<double>(names.size()) - 1.0, applies, scene, get, set);
    e.choices = std::move(names);
    return e;
}

constexpr SettingApplies atOnce = SettingApplies::AtOnce;
constexpr SettingApplies nextBuild = SettingApplies::NextBuild;
// Marks the rows whose field withSceneValues leaves alone, such as the time step or the iteration
// count.
constexpr SceneSetting noScene = SceneSetting::Count;

// Each model-held entry's way into a model.
void putIntoModels(std::vector<SettingEntry>& table)
{
    using Put = void (*)(const Settings&, RodModel&);
    // The lambdas capture nothing, so they convert to plain function pointers that an entry can
    // keep after this array is gone. Rows without a line here, such as points, run.steps,
    // material.poisson_ratio and random.seed, keep a null toModel, and the functions that apply
    // settings pass over them.
    const std::pair<std::string_view, Put> puts[] = {
        {"rest.bend_u", [](const Settings& s, RodModel& m) { m.bend_u = s.bend_u; }},
        {"rest.bend_v", [](const Settings& s, RodModel& m) { m.bend_v = s.bend_v; }},
        {"rest.twist", [](const Settings& s, RodModel& m) { m.twist = s.twist; }},
        {"ground.height", [](const Settings& s, RodModel& m) { m.ground_height = boundedGroundHeight(m, s.ground); }},
        {"solver.iterations", [](const Settings& s, RodModel& m) { m.iterationCount = s.iterations; }},
        {"solver.damping", [](const Settings& s, RodModel& m) { m.damping = s.damping; }},
        {"solver.stretch_stiffness", [](const Settings& s, RodModel& m) { m.stretchStiffness = s.stretchStiffness; }},
        {"solver.ghost_distance_stiffness",
         [](const Settings& s, RodModel& m) { m.ghostDistanceStiffness = s.ghostDistanceStiffness; }},
        {"solver.bisector_stiffness",
         [](const Settings& s, RodModel& m) { m.bisectorStiffness = s.bisectorStiffness; }},
        {"gravity", [](const Settings& s, RodModel& m) { m.gravity = s.gravity ? sceneGravity : Vector3(); }},
        {"solver.bend_twist_form", [](const Settings& s, RodModel& m) { m.bendTwistForm = s.bendTwistForm; }},
        {"solver.type", [](const Settings& s, RodModel& m) { m.solver = s.solver; }},
        // The step in use and the one every build starts from.
        {"solver.time_step",
         [](const Settings& s, RodModel& m) {
             m.timeStep = s.timeStep;
             m.initialTimeStep = s.timeStep;
         }},
        {"solver.newton_iterations", [](const Settings& s, RodModel& m) { m.newtonIterations = s.newtonIterations; }},
        {"material.young_modulus", [](const Settings& s, RodModel& m) { m.material.youngModulus = s.youngModulus; }},
        {"material.shear_modulus", [](const Settings& s, RodModel& m) { m.material.shearModulus = s.shearModulus; }},
        {"material.radius",
         [](const Settings& s, RodModel& m) { m.material.radius = boundedContactRadius(m, s.radius); }},
        {"material.density", [](const Settings& s, RodModel& m) { m.material.density = s.density; }},
        {"drive.end_distance", [](const Settings& s, RodModel& m) { m.plectonemeEndDistance = s.endDistance; }},
        {"length", [](const Settings& s, RodModel& m) { m.rodLength = s.length; }},
        {"contact.enabled", [](const Settings& s, RodModel& m) { m.contactEnabled = s.contact; }},
        {"contact.friction", [](const Settings& s, RodModel& m) { m.contactFriction = s.contactFriction; }},
        {"threads", [](const Settings& s, RodModel& m) { m.threads = s.threads; }},
    };
    // Rows and functions are joined by key text alone. A key spelt differently here and in
    // makeTable raises no error: the row just keeps its null toModel, and setLiveSetting then
    // returns false for it.
    for (SettingEntry& e : table) {
        for (const auto& [key, put] : puts) {
            if (e.key == key) {
                e.toModel = put;
            }
        }
    }
}

// The order of the rows is the order in which applyLiveSettings and applyBuildSettings write to a
// model. The ground height and the radius are bounded against the model as it stands at that
// moment, so moving rows can change what those two see.
std::vector<SettingEntry> makeTable()
{
    using namespace materialRange;
    std::vector<SettingEntry> t;
    t.push_back(integer({"points", "--points", "N", "points", "", "rod points", "at least the scene's minimum"},
                        pointCountRange, nextBuild, SceneSetting::PointCount, getField<&Settings::points>,
                        setField<&Settings::points>));
    t.push_back(integer({"run.steps", "--steps", "N", "steps", "", "time steps (of --time-step each)", ""},
                        stepCountRange, nextBuild, noScene, getField<&Settings::steps>, setField<&Settings::steps>));
    t.push_back(real({"rest.bend_u", "--bend-u", "X", "bend_u", "", "rest bend about the first axis", ""},
                     restValueRange, atOnce, SceneSetting::RestValues, getField<&Settings::bend_u>,
                     setField<&Settings::bend_u>));
    t.push_back(real({"rest.bend_v", "--bend-v", "X", "bend_v", "", "rest bend about the second axis", ""},
                     restValueRange, atOnce, SceneSetting::RestValues, getField<&Settings::bend_v>,
                     setField<&Settings::bend_v>));
    t.push_back(real({"rest.twist", "--twist", "X", "twist", "", "rest twist", ""}, restValueRange, atOnce,
                     SceneSetting::RestValues, getField<&Settings::twist>, setField<&Settings::twist>));
    t.push_back(real({"ground.height", "--ground", "H", "ground", "m", "ground height",
                      "never above a pinned point nor more than 0.05 m above the rod"},
                     groundHeightRange, atOnce, SceneSetting::Ground, getField<&Settings::ground>,
                     setField<&Settings::ground>));
    t.push_back(integer({"solver.iterations", "--iterations", "N", "iterations", "", "solver passes per step", ""},
                        iterationCountRange, atOnce, noScene, getField<&Settings::iterations>,
                        setField<&Settings::iterations>));
    t.push_back(real({"solver.damping", "--damping", "X", "damping", "", "factor on every velocity per step", ""},
                     dampingRange, atOnce, SceneSetting::Damping, getField<&Settings::damping>,
                     setField<&Settings::damping>));
    t.push_back(
        real({"solver.stretch_stiffness", "--stretch-stiffness", "X", "stretch", "", "edge-length stiffness", ""},
             stretchStiffnessRange, nextBuild, noScene, getField<&Settings::stretchStiffness>,
             setField<&Settings::stretchStiffness>));
    t.push_back(real({"solver.ghost_distance_stiffness", "--ghost-distance-stiffness", "X", "ghost distance", "",
                      "ghost-point distance stiffness", ""},
                     ghostDistanceStiffnessRange, nextBuild, noScene, getField<&Settings::ghostDistanceStiffness>,
                     setField<&Settings::ghostDistanceStiffness>));
    t.push_back(real({"solver.bisector_stiffness", "--bisector-stiffness", "X", "bisector", "",
                      "ghost-point bisector stiffness",
                      "a stiffness is the share of a constraint's error removed per step, no unit"},
                     bisectorStiffnessRange, nextBuild, noScene, getField<&Settings::bisectorStiffness>,
                     setField<&Settings::bisectorStiffness>));
    t.push_back(choice({"gravity", "--gravity", "G", "gravity", "", "the scenes' gravity, 0.0981 m/s^2 downwards", ""},
                       {"off", "on"}, atOnce, SceneSetting::Gravity, getField<&Settings::gravity>,
                       setField<&Settings::gravity>));
    SettingEntry form = choice({"solver.bend_twist_form", "--bend-twist-form", "F", "bend-twist form", "",
                                "the bend-and-twist step's form", ""},
                               {"constraint", "world"}, atOnce, noScene, getField<&Settings::bendTwistForm>,
                               setField<&Settings::bendTwistForm>);
    // The refused form stays in choices so that its name is still recognised and answered with
    // this reason, not as an unknown word. The 1 is the index of "world" in the list above and
    // must move with it.
    if (!worldBendTwistFormSelectable) {
        form.refusedChoice = 1;
        form.refusedReason = "the world form tears the rod";
    }
    t.push_back(form);
    t.push_back(choice({"solver.type", "--solver", "S", "solver", "", "the solver", ""}, {"iterative", "direct"},
                       atOnce, SceneSetting::Solver, getField<&Settings::solver>, setField<&Settings::solver>));
    t.push_back(real({"solver.time_step", "--time-step", "H", "time step", "s", "step length", ""},
                     {minTimeStep, maxTimeStep}, atOnce, noScene, getField<&Settings::timeStep>,
                     setField<&Settings::timeStep>));
    t.push_back(integer({"solver.newton_iterations", "--newton-iterations", "N", "Newton iterations", "",
                         "the direct solver's Newton iterations per step", ""},
                        {minNewtonIterations, maxNewtonIterations}, atOnce, noScene,
                        getField<&Settings::newtonIterations>, setField<&Settings::newtonIterations>));
    t.push_back(real({"material.young_modulus", "--young", "E", "E", "Pa", "Young's modulus", ""},
                     {minYoungModulus, maxModulus}, atOnce, SceneSetting::YoungModulus,
                     getField<&Settings::youngModulus>, setField<&Settings::youngModulus>));
    t.push_back(real({"material.shear_modulus", "--shear", "G", "G", "Pa", "shear modulus",
                      "G follows a given E: G = E / (2 (1 + NU)); --shear keeps E"},
                     {minModulus, maxModulus}, atOnce, SceneSetting::ShearModulus, getField<&Settings::shearModulus>,
                     setField<&Settings::shearModulus>));
    // This row only reaches the poissonRatio field: it has no line in putIntoModels, so applying
    // settings carries the shear modulus into a model but not the ratio.
    t.push_back(real({"material.poisson_ratio", "--poisson", "NU", "Poisson ratio", "", "Poisson's ratio",
                      "sets G = E / (2 (1 + NU)); not together with --shear"},
                     {minPoisson, maxPoisson}, atOnce, SceneSetting::ShearModulus, getField<&Settings::poissonRatio>,
                     setField<&Settings::poissonRatio>));
    t.push_back(real({"material.radius", "--radius", "R", "radius", "m", "rod radius",
                      "at most half the point spacing (the scene's own, 0.3 m and 0.15 m in the knot, or --length's)"},
                     {minRadius, maxRadius}, atOnce, SceneSetting::Radius, getField<&Settings::radius>,
                     setField<&Settings::radius>));
    t.push_back(real({"material.density", "--density", "RHO", "density", "kg/m^3", "density", ""},
                     {minDensity, maxDensity}, atOnce, SceneSetting::Density, getField<&Settings::density>,
                     setField<&Settings::density>));
    t.push_back(real({"drive.end_turns", "--end-turns", "T", "end turns", "turns",
                      "whole turns of the clamped end over the run",
                      "at most a quarter turn a step (with the plectoneme's own turning); only in a scene with a "
                      "clamped end (cantilever, plectoneme)"},
                     endTurnsRange, nextBuild, noScene, getField<&Settings::endTurns>, setField<&Settings::endTurns>));
    t.push_back(real({"drive.end_distance", "--end-distance", "F", "end distance", "",
                      "the plectoneme's clamped ends apart as a fraction of the rod's length", ""},
                     plectonemeEndDistanceRange, nextBuild, noScene, getField<&Settings::endDistance>,
                     setField<&Settings::endDistance>));
    SettingEntry length =
        real({"length", "--length", "L", "rod length", "m", "the rod's length",
              "its points L / (N - 1) apart and at least 0.15 m; in the cantilever the whole rod's, the beam from "
              "the middle of the clamped first edge half a spacing shorter; 0: the scene's own spacing, 0.3 m, "
              "0.15 m in the knot, so the length follows the points; the knot ties tight with a radius about a "
              "third of the spacing"},
             rodLengthRange, nextBuild, noScene, getField<&Settings::length>, setField<&Settings::length>);
    // Lets 0 through as "unset" even where the range starts above it. It must be set before the
    // push_back, which stores a copy.
    length.zeroUnsets = true;
    t.push_back(length);
    // The range starts at 1, so an interval of zero steps is refused, and it ends where the step
    // count's own range ends.
    t.push_back(integer({"run.every", "--every", "K", "every", "",
                         "write the state at step 0, every K-th step and "
                         "the last step",
                         ""},
                        {1, stepCountRange.high}, nextBuild, noScene, getField<&Settings::every>,
                        setField<&Settings::every>));
    t.push_back(choice({"contact.enabled", "--contact", "on|off", "contact", "", "contact between the rod's edges", ""},
                       {"off", "on"}, atOnce, SceneSetting::Contact, getField<&Settings::contact>,
                       setField<&Settings::contact>));
    t.push_back(real(
        {"contact.friction", "--contact-friction", "X", "contact friction", "", "friction coefficient of contact", ""},
        contactFrictionRange, atOnce, noScene, getField<&Settings::contactFriction>,
        setField<&Settings::contactFriction>));
    t.push_back(
        integer({"random.seed", "--seed", "N", "random seed", "", "seed of the jitter of a degenerate frame", ""},
                randomSeedRange, nextBuild, noScene, getField<&Settings::seed>, setField<&Settings::seed>));
    t.push_back(integer({"threads", "--threads", "N", "threads", "",
                         "threads that step the rods of a world of many; 0 for every core",
                         "the result is the same whatever the count"},
                        threadCountRange, atOnce, noScene, getField<&Settings::threads>, setField<&Settings::threads>));
    // Must come after the last push_back, since it only fills rows already in the table; a row
    // added later would never reach a model.
    putIntoModels(t);
    return t;
}

// Decimal digits with an optional sign and nothing else: no blanks, no base prefix, no trailing
// junk. Values beyond any bound, however large, stay beyond it, never wrapped.
bool parseInteger(std::string_view text, long long& value)
{
    std::size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) {
        negative = text[at] == '-';
        ++at;
    }
    // Catches both an empty text and a lone sign, which have no digit to read.
    if (at == text.size()) {
        return false;
    }
    long long magnitude = 0;
    // Digits stop counting once the value is far beyond every bound, well before it could overflow.
    constexpr long long cap = 100000000000000000LL;
    for (; at < text.size(); ++at) {
        if (text[at] < '0' || text[at] > '9') {
            return false;
        }
        // Below the cap the value is at most 10^17 - 1, so one more digit gives at most 10^18 - 1,
        // which a long long holds. After that further digits are still checked but no longer
        // counted: a 30-digit number stays between 10^17 and 10^18 and then fails the range check.
        if (magnitude < cap) {
            magnitude = magnitude * 10 + (text[at] - '0');
        }
    }
    value = negative ? -magnitude : magnitude;
    return true;
}

// Decimal or scientific notation and nothing else: an optional sign, digits with an optional
// decimal point (a digit on at least one side), an optional exponent. No blanks, no base prefix,
// no "inf" or "nan", no trailing junk; strtod alone would take "0x10" as 16.
bool decimalNotation(std::string_view text)
{
    std::size_t at = 0;
    // Gives '\0' past the end, which matches none of the characters looked for, so the steps below
    // need no bounds checks. A '\0' inside the text stops the scan the same way, and the final
    // length comparison then refuses it.
    auto here = [&text, &at] { return at < text.size() ? text[at] : '\0'; };
    auto digit = [&here] { return here() >= '0' && here() <= '9'; };
    if (here() == '-' || here() == '+') {
        ++at;
    }
    int digits = 0;
    for (; digit(); ++at) {
        ++digits;
    }
    if (here() == '.') {
        for (++at; digit(); ++at) {
            ++digits;
        }
    }
    // Counts the digits on both sides of the point together: "5." and ".5" have one each and pass,
    // while "." and "-" have none and fail.
    if (digits == 0) {
        return false;
    }
    if (here() == 'e' || here() == 'E') {
        ++at;
        if (here() == '-' || here() == '+') {
            ++at;
        }
        // An exponent mark needs at least one digit after its optional sign, so "1e" and "1e+" are
        // refused.
        if (!digit()) {
            return false;
        }
        while (digit()) {
            ++at;
        }
    }
    return at == text.size();
}

// Six significant digits at most, for messages only: 1e9 / 3 reads 3.33333e+08. settingText is the
// one that keeps the exact value.
std::string numberText(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

} // namespace

// The local static is built on the first call, and the language makes that initialisation happen
// once even when threads race for it. The table is const and lives to the program's end, so
// pointers to its entries stay valid.
const std::vector<SettingEntry>& settingsTable()
{
    static const std::vector<SettingEntry> table = makeTable();
    return table;
}

// Compares the whole key exactly, case included, and gives null when no entry has it, so callers
// must test the result.
const SettingEntry* findSetting(std::string_view key)
{
    for (const SettingEntry& e : settingsTable()) {
        if (e.key == key) {
            return &e;
        }
    }
    return nullptr;
}

const SettingEntry* findSettingByOption(std::string_view option)
{
    // Without this an empty argument would match an entry that has no option of its own.
    if (option.empty()) {
        return nullptr;
    }
    for (const SettingEntry& e : settingsTable()) {
        if (e.option == option) {
            return &e;
        }
    }
    return nullptr;
}

// Reads the value from a fresh Settings, so this is the general default and not a scene's: the
// points give 99 here whatever sceneSettings would say.
double settingDefault(const SettingEntry& entry) { return entry.get(Settings()); }

// The strict check, used on text input: it changes nothing and only answers yes or no. Both ends
// of the range are included, and an infinity fails at the last comparison.
bool settingAccepts(const SettingEntry& entry, double value)
{
    if (std::isnan(value)) {
        return false;
    }
    // Comes before the range check because 0 may lie below low; other values under low are still
    // refused.
    if (entry.type == SettingType::Real && entry.zeroUnsets && value == 0.0) {
        return true;
    }
    // Integers, flags and choices are held as doubles too, so a fraction such as 1.5 has to be
    // turned away here.
    if (entry.type != SettingType::Real && value != std::floor(value)) {
        return false;
    }
    if (entry.refusedChoice >= 0 && value == entry.refusedChoice) {
        return false;
    }
    return value >= entry.low && value <= entry.high;
}

// The lenient counterpart of settingAccepts, used for live changes: it gives back a usable value
// instead of refusing. NaN becomes the low end, since it cannot be ordered against the bounds.
double settingBounded(const SettingEntry& entry, double value)
{
    if (std::isnan(value)) {
        return entry.low;
    }
    // Where zero means unset, zero and anything below it unset the value, while a positive value
    // under low is raised to low.
    if (entry.type == SettingType::Real && entry.zeroUnsets && value <= 0.0) {
        return 0.0;
    }
    // Clamping comes before rounding, so an infinity is already finite when it is rounded. A
    // choice of two names has the range [0, 1]: 7 becomes 1, and 0.6 also rounds to 1.
    double v = std::max(entry.low, std::min(value, entry.high));
    if (entry.type != SettingType::Real) {
        v = std::round(v);
    }
    // Falls back to the first choice. With the world form refused, a value of 1 becomes 0, the
    // constraint form.
    if (entry.refusedChoice >= 0 && v == entry.refusedChoice) {
        return 0.0;
    }
    return v;
}

// Words what setSettingFromText would take, to follow "expected" in its messages. For flags and
// choices the refused one is left out, so a message does not offer what would be turned down.
std::string acceptedText(const SettingEntry& entry)
{
    switch (entry.type) {
    case SettingType::Integer: {
        char text[96];
        std::snprintf(text, sizeof text, "an integer in [%lld, %lld]", static_cast<long long>(entry.low),
                      static_cast<long long>(entry.high));
        return text;
    }
    case SettingType::Real:
        return "a number in [" + numberText(entry.low) + ", " + numberText(entry.high) + "]";
    case SettingType::Flag:
    case SettingType::Choice:
        break;
    }
    std::vector<std::string_view> open;
    for (std::size_t i = 0; i < entry.choices.size(); ++i) {
        if (static_cast<int>(i) != entry.refusedChoice) {
            open.push_back(entry.choices[i]);
        }
    }
    std::string text;
    for (std::size_t i = 0; i < open.size(); ++i) {
        // The last name is joined with " or " and those between with a comma: three names read "a,
        // b or c", two read "off or on", and a single one stands alone because the test for the
        // first comes first.
        text += std::string(i == 0 ? "" : i + 1 == open.size() ? " or " : ", ") + std::string(open[i]);
    }
    return text;
}

// Makes user text fit for a one-line message: control characters, non-ASCII bytes, quotes and
// backslashes are written as \x and two hex digits, so a newline becomes \x0a and cannot break the
// line.
std::string quotedSettingText(std::string_view text, std::size_t limit)
{
    std::string out = "'";
    std::size_t shown = 0;
    for (const char c : text) {
        if (c == '\0') {
            break;
        }
        // The limit counts bytes of the input, not of the output, where an escaped byte takes four
        // characters. With a limit of 3, "abc" is shown whole and "abcd" becomes 'abc...'.
        if (shown++ == limit) {
            out += "...";
            break;
        }
        // Goes through unsigned char because plain char may be signed: a byte such as 0xc3 would
        // then be negative and print as a long run of f digits.
        const unsigned char b = static_cast<unsigned char>(c);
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

// Returns an empty string on success and a message otherwise, and calls the setter only after the
// checks have passed, so a refused text leaves settings as they were. A given name replaces the
// key in the message, which lets a caller name the option the user typed. For gravity and "yes"
// the message is: gravity: expected off or on, got 'yes'.
std::string setSettingFromText(Settings& settings, const SettingEntry& entry, std::string_view text,
                               std::string_view name)
{
    const std::string prefix = std::string(name.empty() ? entry.key : name) + ": expected ";
    const std::string got = ", got " + quotedSettingText(text);
    switch (entry.type) {
    case SettingType::Integer: {
        long long v = 0;
        if (!parseInteger(text, v) || !settingAccepts(entry, static_cast<double>(v))) {
            return prefix + acceptedText(entry) + got;
        }
        entry.set(settings, static_cast<double>(v));
        return {};
    }
    case SettingType::Real: {
        // Kept apart from the parse so that the message can tell two failures apart: "0x10" is not
        // decimal notation and gets the hint on how to write a number, while a well-written value
        // outside the range gets only the range.
        const bool notation = isDecimalNotation(text);
        double v = 0.0;
        if (!parseDecimalNumber(text, v) || !settingAccepts(entry, v)) {
            return prefix + acceptedText(entry) + got +
                   (notation ? "" : ", which is not a decimal number (write 16, 1.6e1 or 2.5E-3)") +
                   (entry.zeroUnsets ? "; 0 leaves it unset" : "");
        }
        entry.set(settings, v);
        return {};
    }
    case SettingType::Flag:
    case SettingType::Choice:
        break;
    }
    for (std::size_t i = 0; i < entry.choices.size(); ++i) {
        if (entry.choices[i] != text) {
            continue;
        }
        // The name was recognised but is closed, so the message adds the reason; an unknown name
        // falls out of the loop to the plain message below.
        if (static_cast<int>(i) == entry.refusedChoice) {
            return prefix + acceptedText(entry) + got + " (" + std::string(entry.refusedReason) + ")";
        }
        entry.set(settings, static_cast<double>(i));
        return {};
    }
    return prefix + acceptedText(entry) + got;
}

bool isDecimalNotation(std::string_view text) { return decimalNotation(text); }

// Checks the notation first and only then converts, so strtod sees nothing but plain decimal text.
// Returns false without touching value when the text is malformed or too large for a double.
bool parseDecimalNumber(std::string_view text, double& value)
{
    if (!decimalNotation(text)) {
        return false;
    }
    // strtod needs the text to end; the notation check has bounded it already.
    const std::string bounded(text);
    errno = 0;
    const double v = std::strtod(bounded.c_str(), nullptr);
    // A number such as 1e999 has valid notation but overflows to infinity in strtod, and is
    // refused here.
    if (!std::isfinite(v)) {
        return false;
    }
    value = v;
    return true;
}

// The inverse of setSettingFromText for a value the entry accepts: numbers come out as text that
// parses back to the same value, flags and choices as their names.
std::string settingText(const Settings& settings, const SettingEntry& entry)
{
    const double v = entry.get(settings);
    switch (entry.type) {
    case SettingType::Integer:
        return std::to_string(static_cast<long long>(v));
    case SettingType::Real: {
        // The fewest digits that read back as the same double.
        char text[40];
        // Tries one digit more at a time and stops at the first text that reads back equal: -0.05
        // is done after one digit, 0.999 after three. Seventeen digits are enough for any finite
        // double, so the loop needs no other ending.
        for (int digits = 1; digits <= 17; ++digits) {
            std::snprintf(text, sizeof text, "%.*g", digits, v);
            if (std::strtod(text, nullptr) == v) {
                break;
            }
        }
        return text;
    }
    case SettingType::Flag:
    case SettingType::Choice:
        break;
    }
    const std::size_t index = static_cast<std::size_t>(v);
    // An index beyond the list gives an empty string rather than reading outside it.
    return index < entry.choices.size() ? std::string(entry.choices[index]) : std::string();
}

// Counts the insertions, deletions, replacements and swaps of neighbours that turn a into b. The
// limit only saves work on hopeless pairs: the result can still exceed it, so callers must
// compare.
std::size_t editDistance(std::string_view a, std::string_view b, std::size_t limit)
{
    // Each edit changes the length by at most one, so lengths further apart than limit cannot be
    // within it. Written as sums because a difference of unsigned sizes would wrap around.
    if (a.size() > b.size() + limit || b.size() > a.size() + limit) {
        return limit + 1;
    }
    // Two rows back as well: two neighbours swapped ("--setps") are one slip, not two.
    std::vector<std::size_t> before(b.size() + 1);
    std::vector<std::size_t> last(b.size() + 1);
    std::vector<std::size_t> row(b.size() + 1);
    // The row for an empty prefix of a: reaching the first j characters of b takes j insertions.
    for (std::size_t j = 0; j <= b.size(); ++j) {
        last[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            // Takes "--setps" to "--steps" in one edit: at i = j = 5 the pairs "et" and "te"
            // cross, and before[3] is 0 because "--s" matches, so the cell becomes 1 where two
            // replacements would give 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                row[j] = std::min(row[j], before[j - 2] + 1);
            }
        }
        // Turns the three buffers round without copying: before takes the row that was last, last
        // takes the row just filled, and row gets the oldest one, whose cells are overwritten next
        // time. Exchanging these two lines would mix up the rows.
        before.swap(last);
        last.swap(row);
    }
    return last[b.size()];
}

// Gives the one candidate that is clearly nearest, or an empty string when none is near enough or
// several are equally near. A name listed twice in candidates ties with itself, so candidates
// should hold no duplicates. The input is cut to 64 characters, which bounds the work on a very
// long argument.
std::string nearestName(std::string_view name, const std::vector<std::string_view>& candidates)
{
    // One edit in a short name, two in a longer one: more would suggest names nobody meant.
    const std::string_view bare = name.substr(0, std::min<std::size_t>(name.size(), 64));
    const std::size_t limit = bare.size() <= 6 ? 1 : 2;
    std::string_view best;
    std::size_t bestDistance = limit + 1;
    for (const std::string_view known : candidates) {
        std::size_t d = editDistance(bare, known, limit);
        // A cut-short name ("--stretch") is as good as a near one, when it fits one name only.
        if (d > limit && bare.size() >= 4 && known.compare(0, bare.size(), bare) == 0) {
            d = limit;
        }
        if (d < bestDistance) {
            bestDistance = d;
            best = known;
        } else if (d == bestDistance && d <= limit) {
            // Only the name is dropped and bestDistance stays, so a later candidate that is
            // strictly nearer can still win, while another at the same distance leaves the answer
            // empty.
            best = {}; // two names as near: no guess
        }
    }
    return bestDistance <= limit ? std::string(best) : std::string();
}

// "rest.twst" gives "rest.twist", one edit away. "solver" gives nothing, because it is the start
// of several keys and they tie.
std::string nearestSettingKey(std::string_view key)
{
    std::vector<std::string_view> keys;
    for (const SettingEntry& e : settingsTable()) {
        keys.push_back(e.key);
    }
    return nearestName(key, keys);
}

// Lays a scene's values over s, which is taken by value, so the caller's copy stays as it was.
// Fields without a line here, such as timeStep, iterations and poissonRatio, keep what s had.
Settings withSceneValues(Settings s, const SceneSettingValues& v)
{
    s.points = static_cast<int>(v.pointCount);
    s.solver = v.solver;
    s.bend_u = v.bend_u;
    s.bend_v = v.bend_v;
    s.twist = v.twist;
    s.ground = v.ground;
    s.gravity = v.gravity;
    s.contact = v.contact;
    s.youngModulus = v.youngModulus;
    s.shearModulus = v.shearModulus;
    s.radius = v.radius;
    s.density = v.density;
    s.damping = v.damping;
    return s;
}

// The reverse of withSceneValues. A field added to one needs its line in the other, or it is lost
// on the way there and back.
SceneSettingValues sceneValuesOf(const Settings& s)
{
    SceneSettingValues v;
    // The scene's count is unsigned, so a negative one is raised to 0 first; converted as it is,
    // -1 would become a huge count.
    v.pointCount = static_cast<unsigned int>(std::max(s.points, 0));
    v.solver = s.solver;
    v.bend_u = s.bend_u;
    v.bend_v = s.bend_v;
    v.twist = s.twist;
    v.ground = s.ground;
    v.gravity = s.gravity;
    v.contact = s.contact;
    v.youngModulus = s.youngModulus;
    v.shearModulus = s.shearModulus;
    v.radius = s.radius;
    v.density = s.density;
    v.damping = s.damping;
    return v;
}

// A scene number that sceneInfo does not know gives the plain defaults instead of an error.
Settings sceneSettings(int scene)
{
    const SceneInfo* info = sceneInfo(scene);
    return info == nullptr ? Settings() : withSceneValues(Settings(), info->defaults);
}

// Reads a model back into Settings. A model is not asked for poissonRatio, endTurns, steps, every
// or seed, so these hold their defaults in the result and say nothing about the model.
Settings settingsOf(const RodModel& model)
{
    Settings s;
    s.points = model.pointCount;
    s.length = model.rodLength;
    s.bend_u = model.bend_u;
    s.bend_v = model.bend_v;
    s.twist = model.twist;
    s.solver = model.solver;
    // Taken from initialTimeStep, the step a build starts from, and not from timeStep, the one in
    // use; the solver.time_step entry writes both.
    s.timeStep = model.initialTimeStep;
    s.iterations = model.iterationCount;
    s.newtonIterations = model.newtonIterations;
    s.damping = model.damping;
    s.stretchStiffness = model.stretchStiffness;
    s.ghostDistanceStiffness = model.ghostDistanceStiffness;
    s.bisectorStiffness = model.bisectorStiffness;
    s.bendTwistForm = model.bendTwistForm;
    s.youngModulus = model.material.youngModulus;
    s.shearModulus = model.material.shearModulus;
    s.radius = model.material.radius;
    s.density = model.material.density;
    // Only whether there is gravity survives: a vector other than zero reads as true, and writing
    // it back puts sceneGravity in its place.
    s.gravity = model.gravity != Vector3();
    s.ground = model.ground_height;
    s.contact = model.contactEnabled;
    s.contactFriction = model.contactFriction;
    s.endDistance = model.plectonemeEndDistance;
    s.threads = model.threads;
    return s;
}

// Skips the entries that wait for the next build, such as length and the three constraint
// stiffnesses, so those can differ between s and the model afterwards. The values go in as they
// are in s; of the ranges, nothing is checked here.
void applyLiveSettings(const Settings& s, RodModel& model)
{
    for (const SettingEntry& e : settingsTable()) {
        if (e.applies == SettingApplies::AtOnce && e.toModel != nullptr) {
            e.toModel(s, model);
        }
    }
}

// Writes the live entries as well as those for the next build. The point count and the random seed
// have no toModel, so this does not carry them over.
void applyBuildSettings(const Settings& s, RodModel& model)
{
    for (const SettingEntry& e : settingsTable()) {
        if (e.toModel != nullptr) {
            e.toModel(s, model);
        }
    }
}

// Changes one value of a model and leaves the others alone. True means the value was taken,
// perhaps after settingBounded moved it into range, so a caller that shows it should read it back.
bool setLiveSetting(RodModel& model, const SettingEntry& entry, double value)
{
    if (std::isnan(value) || entry.toModel == nullptr) {
        return false;
    }
    // The entry's functions work on a whole Settings, so one is read from the model first. Only
    // this entry's toModel runs afterwards: a new Young's modulus, for example, leaves the model's
    // shear modulus as it was.
    Settings s = settingsOf(model);
    entry.set(s, settingBounded(entry, value));
    entry.toModel(s, model);
    return true;
}
