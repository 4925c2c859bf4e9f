#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "rod/RodModel.h"
#include "rod/SceneTable.h"
#include "settings/Settings.h"

// One entry per user setting: what the panel, the keys, the batch tool, the scene files and the
// output metadata know of it. Adding a setting is adding an entry (and its field in Settings); the
// bounds themselves stay in rod/SettingRanges.h and rod/Material.h with their reasons.

enum class SettingType {
    Integer,
    Real,
    Flag,   // the words "off" and "on"
    Choice, // one of the entry's choice names
};

// When a changed value takes effect in a live model: at once (applyLiveSettings pushes it), or at
// the next build of the scene (or run).
enum class SettingApplies { AtOnce, NextBuild };

struct SettingEntry {
    std::string_view key;       // the scene files', --set's and scripts' name: "material.young_modulus"
    std::string_view option;    // the batch tool's option, "--young"; empty for none
    std::string_view valueName; // the option's value in --help: "E", "N", "X"
    std::string_view label;     // the panel's label
    std::string_view unit;      // "Pa", "m", "s", "kg/m^3"; empty for none
    std::string_view help;      // --help's text, which the range and default follow
    std::string_view detail;    // --help's text after the default; empty for none
    SettingType type;
    // The accepted values, both ends included: integers and reals; a flag or choice by its index.
    double low;
    double high;
    // Real settings only: 0 is taken as well, meaning "unset" (the rod's length).
    bool zeroUnsets;
    // Choice names, in index order (a flag's are "off", "on"); empty for numbers.
    std::vector<std::string_view> choices;
    // Choices a user may not take, with the reason the refusal gives: index and text.
    int refusedChoice;
    std::string_view refusedReason;
    SettingApplies applies;
    // The scene setting whose default a scene gives this one; SceneSetting::Count for none.
    SceneSetting sceneSetting;
    // The value as a double: integers exactly, a flag 0 or 1, a choice its index.
    double (*get)(const Settings&);
    void (*set)(Settings&, double);
    // Puts the value into a model, through the core's own rule where it has one (the ground's
    // ceiling, the radius the rod can carry); nullptr for a setting no model holds (the run's, and
    // the Poisson ratio, which a front end turns into G).
    void (*toModel)(const Settings&, RodModel&);
};

// Every entry, in the order --help and the metadata list them.
const std::vector<SettingEntry>& settingsTable();
// The entry of a key or of a batch option ("--young"); nullptr for none.
const SettingEntry* findSetting(std::string_view key);
const SettingEntry* findSettingByOption(std::string_view option);

// The default of an entry: its value in a default Settings.
double settingDefault(const SettingEntry& entry);
// Whether value lies in the entry's range (for a real, 0 too when zeroUnsets). NaN never does.
bool settingAccepts(const SettingEntry& entry, double value);
// value held to the entry's range, rounded to a whole number for integers, flags and choices; NaN
// gives the low bound, so that no setting can be made undefined. A refused choice gives choice 0.
double settingBounded(const SettingEntry& entry, double value);

// What the entry accepts, as the messages say it (a real that zero unsets says so after the text): "an integer in [4,
// 256]", "a number in [0.9, 1]", "off or on", "iterative or direct".
std::string acceptedText(const SettingEntry& entry);

// Sets the entry from text as the batch tool reads it: decimal integers, decimal or scientific
// reals (no hex, inf or nan), the choice names. Returns an empty string when set; otherwise the
// refusal, "NAME: expected a number in [0.9, 1], got '2'", with NAME the given name (the key when
// empty), and settings unchanged.
std::string setSettingFromText(Settings& settings, const SettingEntry& entry, std::string_view text,
                               std::string_view name = {});

// Decimal or scientific notation and nothing else: an optional sign, digits with an optional
// decimal point (a digit on at least one side), an optional exponent; no blanks, no base prefix,
// no "inf" or "nan". And the finite number such text stands for, false for any other text.
bool isDecimalNotation(std::string_view text);
bool parseDecimalNumber(std::string_view text, double& value);

// The value as text that setSettingFromText reads back to the same value: a real in its shortest
// exact form, a flag or choice by its name.
std::string settingText(const Settings& settings, const SettingEntry& entry);

// text in quotes, safe for a one-line message: control and non-ASCII bytes escaped, text past
// limit bytes cut.
std::string quotedSettingText(std::string_view text, std::size_t limit = 40);

// Edits (insertions, deletions, substitutions, swaps of two neighbours) that turn a into b, given
// up beyond limit.
std::size_t editDistance(std::string_view a, std::string_view b, std::size_t limit);
// The name among candidates nearest to a mistyped one ("solver.dampng" gives "solver.damping"):
// within one edit in a short name, two in a longer one, or a unique start of at least four
// characters; empty when none or two are as near.
std::string nearestName(std::string_view name, const std::vector<std::string_view>& candidates);
// The key nearest to a mistyped one.
std::string nearestSettingKey(std::string_view key);

// A scene's defaults: the default settings with the scene's own values in (rod/SceneTable.h); the
// plain defaults for a number with no scene.
Settings sceneSettings(int scene);
// Settings from and into the scene table's values (the point count and the other scene settings).
Settings withSceneValues(Settings settings, const SceneSettingValues& values);
SceneSettingValues sceneValuesOf(const Settings& settings);

// The settings a live model holds, and the at-once ones pushed into it by each entry's toModel.
// settingsOf leaves the fields a model does not hold (the run's, the Poisson ratio) at the
// defaults, the point count at the model's, and gravity as on whenever the model has any.
Settings settingsOf(const RodModel& model);
void applyLiveSettings(const Settings& settings, RodModel& model);
// Every setting a model holds put into it, for a front end that builds next: the at-once ones and
// those a build takes (the stiffnesses, the end distance and the length).
void applyBuildSettings(const Settings& settings, RodModel& model);

// One setting put into a live model as a panel or key sets it: held to the entry's range
// (settingBounded) and then to the core's own rule; a NaN changes nothing. False for a NaN and for
// a setting no model holds.
bool setLiveSetting(RodModel& model, const SettingEntry& entry, double value);
