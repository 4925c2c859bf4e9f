#include <gtest/gtest.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "rod/RodModel.h"
#include "settings/SettingsTable.h"
#include "tools/BatchOptions.h"
#include "tools/BatchRun.h"
#include "viewer/Input.h"
#include "viewer/MainLoop.h"
#include "viewer/PanelControls.h"
#include "viewer/ViewerState.h"

// Every front end that takes a setting takes the same range: a value below, at either end and above
// it, through the batch tool's parser, the text setter of the scene files and scripts, and the
// panel. What one refuses the others refuse (the panel by holding the value to the nearest end),
// and what one takes the others take unchanged.

namespace {

ParsedArguments parse(std::vector<std::string> args)
{
    args.insert(args.begin(), "strandora-batch");
    std::vector<const char*> argv;
    for (const std::string& a : args) {
        argv.push_back(a.c_str());
    }
    return parseBatchArguments(static_cast<int>(argv.size()), argv.data());
}

std::string text(double v)
{
    char t[40];
    std::snprintf(t, sizeof t, "%.17g", v);
    return t;
}

// Whether the batch tool takes the value as far as its range goes: a refusal for any other reason
// (a scene's ground ceiling, its turns a step) does not name the range.
bool batchTakes(const SettingEntry& e, const std::string& value)
{
    std::vector<std::string> args = {std::string(e.option), value};
    // Turns need a clamped end and steps enough for a quarter turn a step; the steps their output.
    if (e.key == "drive.end_turns") {
        args.insert(args.end(), {"--scene", "cantilever", "--steps", "10000"});
    }
    if (e.key == "run.every") {
        args.insert(args.end(), {"--output", "-"});
    }
    const ParsedArguments p = parse(args);
    return p.action == ParsedArguments::Run || p.error.find("expected " + acceptedText(e)) == std::string::npos;
}

// The value the panel leaves in a model without a rod (so that no rod's ceiling applies), and
// whether the panel takes the setting at all.
bool panelResult(const SettingEntry& e, double asked, double& result)
{
    if (e.key == "random.seed") {
        ViewerState state;
        PanelRequests r;
        r.settings.push_back({&e, asked});
        RodModel model;
        applyPanelRequests(state, model, r);
        result = static_cast<double>(state.randomSeed);
        return true;
    }
    if (e.toModel == nullptr && e.key != "material.poisson_ratio") {
        return false; // the run's own settings, which the window has not
    }
    ViewerState state;
    RodModel model;
    PanelRequests r;
    r.settings.push_back({&e, asked});
    capturedStdout([&] { applyPanelRequests(state, model, r); });
    const RodMaterial& m = model.material;
    result =
        e.key == "material.poisson_ratio" ? m.youngModulus / (2.0 * m.shearModulus) - 1.0 : e.get(settingsOf(model));
    return true;
}

} // namespace

TEST(SettingsFrontEnds, EveryNumberTakesOneRangeEverywhere)
{
    for (const SettingEntry& e : settingsTable()) {
        if (e.type != SettingType::Integer && e.type != SettingType::Real) {
            continue;
        }
        const double span = e.high - e.low;
        const double step = e.type == SettingType::Integer ? 1.0 : std::max(span * 1e-3, std::fabs(e.high) * 1e-3);
        std::vector<double> cases = {e.low - step, e.low, e.low + 0.5 * span, e.high, e.high + step};
        if (e.zeroUnsets) {
            cases.push_back(0.0);
        }
        for (double v : cases) {
            if (e.type == SettingType::Integer) {
                v = std::round(v);
            }
            const std::string typed = text(v);
            SCOPED_TRACE(std::string(e.key) + " = " + typed);
            const bool inRange = (v >= e.low && v <= e.high) || (e.zeroUnsets && v == 0.0);
            Settings s;
            EXPECT_EQ(setSettingFromText(s, e, typed).empty(), inRange);
            if (!e.option.empty()) {
                EXPECT_EQ(batchTakes(e, typed), inRange);
            }
            double result = 0.0;
            // The window's point count keeps its own odd counts, inside the table's range.
            if (e.key != "points" && panelResult(e, v, result)) {
                if (inRange) {
                    EXPECT_NEAR(result, v, 1e-12 * std::fabs(v)) << "held by the panel";
                } else {
                    // Held to the nearer end; a length at or below 0 is unset.
                    EXPECT_EQ(result, e.zeroUnsets && v <= 0.0 ? 0.0 : v < e.low ? e.low : e.high);
                }
            }
        }
    }
}

// Flags and choices: each word taken by the tool and the text setter is taken by the panel, and a
// refused one (the world form) is refused by all three.
TEST(SettingsFrontEnds, EveryChoiceIsTakenAlikeEverywhere)
{
    for (const SettingEntry& e : settingsTable()) {
        if (e.type != SettingType::Flag && e.type != SettingType::Choice) {
            continue;
        }
        for (std::size_t i = 0; i < e.choices.size(); ++i) {
            const std::string word(e.choices[i]);
            SCOPED_TRACE(std::string(e.key) + " = " + word);
            const bool open = static_cast<int>(i) != e.refusedChoice;
            Settings s;
            EXPECT_EQ(setSettingFromText(s, e, word).empty(), open);
            EXPECT_EQ(parse({std::string(e.option), word}).action == ParsedArguments::Run, open);
            double result = -1.0;
            if (panelResult(e, static_cast<double>(i), result)) {
                EXPECT_EQ(result == static_cast<double>(i), open);
            }
        }
        Settings s;
        EXPECT_FALSE(setSettingFromText(s, e, "maybe").empty());
        EXPECT_EQ(parse({std::string(e.option), "maybe"}).action, ParsedArguments::Fail);
    }
}

// The keys step the rest values and the ground, and stop at the same ends.
TEST(SettingsFrontEnds, KeysStopAtTheTablesEnds)
{
    struct Key {
        const char* key;
        int up, down;
    };
    const Key keys[] = {{"rest.bend_u", GLFW_KEY_KP_7, GLFW_KEY_KP_4},
                        {"rest.bend_v", GLFW_KEY_KP_8, GLFW_KEY_KP_5},
                        {"rest.twist", GLFW_KEY_KP_9, GLFW_KEY_KP_6},
                        {"ground.height", GLFW_KEY_UP, GLFW_KEY_DOWN}};
    for (const Key& k : keys) {
        SCOPED_TRACE(k.key);
        const SettingEntry& e = *findSetting(k.key);
        ViewerState state;
        RodModel model; // no rod: the ground's range is its only bound
        capturedStdout([&] {
            for (int press = 0; press < 400; ++press) {
                handleKey(state, model, k.up, GLFW_PRESS);
            }
        });
        EXPECT_EQ(e.get(settingsOf(model)), e.high);
        capturedStdout([&] {
            for (int press = 0; press < 800; ++press) {
                handleKey(state, model, k.down, GLFW_PRESS);
            }
        });
        EXPECT_EQ(e.get(settingsOf(model)), e.low);
    }
}

// The seed the panel sets takes effect at the next build, as the batch tool's at its set-up: the
// jitter's draws start again from it, whatever was drawn before.
TEST(SettingsFrontEnds, TheSeedTakesEffectAtTheNextBuild)
{
    std::srand(42);
    const int seeded = std::rand();
    ViewerState state;
    RodModel model;
    PanelRequests r;
    r.settings.push_back({findSetting("random.seed"), 42.0});
    applyPanelRequests(state, model, r);
    capturedStdout([&] { buildSelectedScene(state, model); });
    EXPECT_EQ(std::rand(), seeded);
    WorldRandom fromSeed(42);
    const auto firstDraw = fromSeed();
    EXPECT_EQ(model.random(), firstDraw) << "the jitter's own generator";

    BatchOptions options = parse({"--seed", "42", "--points", "9"}).options;
    RodModel batchModel;
    capturedStdout([&] { setUpBatchScene(batchModel, options); });
    EXPECT_EQ(std::rand(), seeded);
    EXPECT_EQ(batchModel.random(), firstDraw);
}
