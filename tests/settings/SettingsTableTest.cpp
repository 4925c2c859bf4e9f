#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "rod/RodModel.h"
#include "rod/SceneTable.h"
#include "rod/Scenes.h"
#include "rod/SettingRanges.h"
#include "settings/SettingsTable.h"

// Keys and options name one entry each, and each entry is complete enough for every front end.
TEST(SettingsTable, KeysAndOptionsAreUniqueAndEntriesComplete)
{
    std::set<std::string_view> keys, options;
    for (const SettingEntry& e : settingsTable()) {
        SCOPED_TRACE(std::string(e.key));
        EXPECT_TRUE(keys.insert(e.key).second);
        if (!e.option.empty()) {
            EXPECT_TRUE(options.insert(e.option).second);
            EXPECT_EQ(findSettingByOption(e.option), &e);
            EXPECT_FALSE(e.valueName.empty());
        }
        EXPECT_EQ(findSetting(e.key), &e);
        EXPECT_FALSE(e.label.empty());
        EXPECT_FALSE(e.help.empty());
        EXPECT_LE(e.low, e.high);
        const bool named = e.type == SettingType::Flag || e.type == SettingType::Choice;
        EXPECT_EQ(named, !e.choices.empty());
    }
    EXPECT_EQ(findSetting("no.such"), nullptr);
    EXPECT_EQ(findSettingByOption(""), nullptr);
}

// The names other tools write into scene files and scripts.
TEST(SettingsTable, HasEveryNamedKey)
{
    for (const char* key : {"points",
                            "length",
                            "rest.bend_u",
                            "rest.bend_v",
                            "rest.twist",
                            "solver.type",
                            "solver.time_step",
                            "solver.iterations",
                            "solver.newton_iterations",
                            "solver.damping",
                            "solver.stretch_stiffness",
                            "solver.ghost_distance_stiffness",
                            "solver.bisector_stiffness",
                            "solver.bend_twist_form",
                            "material.young_modulus",
                            "material.shear_modulus",
                            "material.poisson_ratio",
                            "material.radius",
                            "material.density",
                            "gravity",
                            "ground.height",
                            "contact.enabled",
                            "contact.friction",
                            "drive.end_turns",
                            "drive.end_distance",
                            "run.steps",
                            "run.every",
                            "random.seed"}) {
        EXPECT_NE(findSetting(key), nullptr) << key;
    }
}

// The defaults are today's: the model's own, and inside every range.
TEST(SettingsTable, DefaultsAreTheModelsAndInsideTheirRanges)
{
    for (const SettingEntry& e : settingsTable()) {
        EXPECT_TRUE(settingAccepts(e, settingDefault(e))) << e.key;
    }
    const RodModel m;
    const Settings s;
    EXPECT_EQ(s.iterations, m.iterationCount);
    EXPECT_EQ(s.timeStep, m.initialTimeStep);
    EXPECT_EQ(s.damping, m.damping);
    EXPECT_EQ(s.bend_u, m.bend_u);
    EXPECT_EQ(s.bend_v, m.bend_v);
    EXPECT_EQ(s.twist, m.twist);
    EXPECT_EQ(s.ground, m.ground_height);
    EXPECT_EQ(s.gravity, m.gravity != Vector3());
    EXPECT_EQ(s.newtonIterations, m.newtonIterations);
    EXPECT_EQ(s.youngModulus, m.material.youngModulus);
    EXPECT_EQ(s.shearModulus, m.material.shearModulus);
    EXPECT_EQ(s.radius, m.material.radius);
    EXPECT_EQ(s.density, m.material.density);
    EXPECT_EQ(s.contact, m.contactEnabled);
    EXPECT_EQ(s.contactFriction, m.contactFriction);
    EXPECT_EQ(s.endDistance, m.plectonemeEndDistance);
    EXPECT_EQ(s.length, m.rodLength);
    EXPECT_EQ(s.solver, m.solver);
    EXPECT_EQ(s.bendTwistForm, m.bendTwistForm);
    // Each scene's defaults are a Settings with the scene's own values, the rest as above.
    for (int n = 0; n < sceneCount; ++n) {
        const Settings d = sceneSettings(n);
        EXPECT_EQ(static_cast<unsigned int>(d.points), sceneInfo(n)->defaults.pointCount);
        EXPECT_EQ(d.damping, sceneInfo(n)->defaults.damping);
        EXPECT_EQ(d.iterations, s.iterations);
        for (const SettingEntry& e : settingsTable()) {
            EXPECT_TRUE(settingAccepts(e, e.get(d))) << n << " " << e.key;
        }
    }
}

// Text is read as the batch tool reads it, and a refusal names the setting, the range and the text,
// leaving the settings as they were.
TEST(SettingsTable, TextSetterAcceptsTheRangeAndRefusesTheRest)
{
    const struct {
        const char* key;
        const char* text;
        const char* error; // empty: accepted
    } cases[] = {
        {"solver.damping", "0.95", ""},
        {"solver.damping", "1", ""},
        {"solver.damping", "1.01", "solver.damping: expected a number in [0.9, 1], got '1.01'"},
        {"solver.damping", "0x1",
         "solver.damping: expected a number in [0.9, 1], got '0x1', which is not a decimal number (write 16, 1.6e1 "
         "or 2.5E-3)"},
        {"solver.damping", "nan", "which is not a decimal number"},
        {"solver.damping", "inf", "which is not a decimal number"},
        {"material.young_modulus", "1e400", "material.young_modulus: expected a number in [1e+06, 1e+12], got"},
        {"solver.iterations", "4", ""},
        {"solver.iterations", "3", "solver.iterations: expected an integer in [4, 256], got '3'"},
        {"solver.iterations", "32.0", "expected an integer in [4, 256], got '32.0'"},
        {"solver.iterations", "99999999999999999999999", "expected an integer in [4, 256]"},
        {"run.steps", "10000000", ""},
        {"solver.type", "direct", ""},
        {"solver.type", "Direct", "solver.type: expected iterative or direct, got 'Direct'"},
        {"solver.bend_twist_form", "world",
         "solver.bend_twist_form: expected constraint, got 'world' (the world form tears the rod)"},
        {"gravity", "off", ""},
        {"gravity", "yes", "gravity: expected off or on, got 'yes'"},
        {"length", "0", ""},
        {"length", "0.1", "length: expected a number in [0.15, 10000], got '0.1'; 0 leaves it unset"},
        {"contact.friction", "10", ""},
        {"contact.friction", "-0.1", "contact.friction: expected a number in [0, 10]"},
        {"random.seed", "-1", "random.seed: expected an integer in [0, 2147483647], got '-1'"},
        {"rest.twist", "1\n", "got '1\\x0a'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.text);
        const SettingEntry* e = findSetting(c.key);
        ASSERT_NE(e, nullptr);
        Settings s;
        const std::string error = setSettingFromText(s, *e, c.text);
        if (*c.error == '\0') {
            EXPECT_EQ(error, "");
            Settings back;
            EXPECT_EQ(setSettingFromText(back, *e, settingText(s, *e)), "");
            EXPECT_EQ(e->get(back), e->get(s));
        } else {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            EXPECT_EQ(e->get(s), settingDefault(*e));
        }
    }
    // The name a caller gives leads the message in place of the key.
    Settings s;
    EXPECT_EQ(setSettingFromText(s, *findSetting("solver.damping"), "2", "--damping"),
              "--damping: expected a number in [0.9, 1], got '2'");
}

// Every value reads back from its own text exactly, the shortest text that does.
TEST(SettingsTable, TextRoundTripsEveryDefault)
{
    Settings s;
    s.timeStep = 1.0 / 30.0;
    s.youngModulus = 2.5e9;
    for (const SettingEntry& e : settingsTable()) {
        Settings back;
        back.timeStep = 0.05;
        ASSERT_EQ(setSettingFromText(back, e, settingText(s, e)), "") << e.key;
        EXPECT_EQ(e.get(back), e.get(s)) << e.key;
    }
    EXPECT_EQ(settingText(s, *findSetting("material.young_modulus")), "2.5e+09");
}

TEST(SettingsTable, NearestKeyForATypo)
{
    EXPECT_EQ(nearestSettingKey("solver.dampng"), "solver.damping");
    EXPECT_EQ(nearestSettingKey("material.young"), "material.young_modulus");
    EXPECT_EQ(nearestSettingKey("rest.bend_w"), ""); // as near to bend_u as to bend_v
    EXPECT_EQ(nearestSettingKey("colour"), "");
}

// A live model takes the at-once settings through the core's own rules, and gives them back.
TEST(SettingsTable, LiveSettingsRoundTripThroughAModel)
{
    RodModel model;
    model.buildPinnedRod(9, true, false);
    Settings s = settingsOf(model);
    s.damping = 0.95;
    s.contactFriction = 5.0;
    s.gravity = false;
    s.radius = 10.0; // beyond what the rod carries: held to its ceiling
    s.ground = 9.0;  // above the rod: held to the ground's ceiling
    applyLiveSettings(s, model);
    EXPECT_EQ(model.damping, 0.95);
    EXPECT_EQ(model.contactFriction, 5.0);
    EXPECT_EQ(model.gravity, Vector3());
    EXPECT_EQ(model.material.radius, contactRadiusCeiling(model));
    EXPECT_EQ(model.ground_height, groundCeiling(model));
    const Settings back = settingsOf(model);
    EXPECT_EQ(back.damping, 0.95);
    EXPECT_FALSE(back.gravity);
    EXPECT_EQ(back.points, 9);
}

// Every entry a model holds goes into it and back out unchanged: a value at each end of its range
// (or a flag or choice at each open word), each into a fresh model without a rod, whose only bounds
// are the ranges.
TEST(SettingsTable, EveryModelHeldEntryReachesTheModel)
{
    for (const SettingEntry& e : settingsTable()) {
        if (e.toModel == nullptr) {
            continue;
        }
        for (const double v : {e.low, e.high}) {
            if (!settingAccepts(e, v)) {
                continue; // a refused choice
            }
            SCOPED_TRACE(std::string(e.key) + " = " + std::to_string(v));
            Settings s;
            e.set(s, v);
            RodModel model;
            applyBuildSettings(s, model);
            EXPECT_EQ(e.get(settingsOf(model)), v);
            RodModel live;
            EXPECT_TRUE(setLiveSetting(live, e, v));
            EXPECT_EQ(e.get(settingsOf(live)), v);
        }
    }
    RodModel model;
    EXPECT_FALSE(setLiveSetting(model, *findSetting("solver.damping"), std::nan("")));
    EXPECT_EQ(model.damping, RodModel().damping);
    EXPECT_FALSE(setLiveSetting(model, *findSetting("run.steps"), 5));
}
