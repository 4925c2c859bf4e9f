/*
 * Drives the batch tool's command line from argument text to a built model. A local helper turns a
 * list of words into an argc/argv pair, and the tests then look at the action the parser chose,
 * the options it filled in or the error text it gave. Several tests pass the parsed options on to
 * setUpBatchScene and check the RodModel that comes out, so a value lost between parser and model
 * shows up here. Refusals come at two stages: the parser fails on text it cannot accept, while
 * sceneSettingsError reports well-formed requests that the chosen scene cannot carry out. The
 * usage text is held against the parser and the scene table, so a default changed in one place but
 * not in the other fails a test.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Quiet.h"
#include "TestSupport.h"
#include "rod/RodModel.h"
#include "rod/SceneTable.h"
#include "tools/BatchOptions.h"
#include "tools/BatchRun.h"

namespace {

// Takes the words that follow the program name and supplies that name itself, because a command
// line has it at index 0. The list is taken by value so that the insertion changes only this copy.
ParsedArguments parse(std::vector<std::string> args)
{
    args.insert(args.begin(), "strandora-batch");
    // The pointers are collected only after the insertion: inserting moves the strings, and a
    // c_str() taken earlier could dangle. They point into args, which lives until this function
    // returns.
    std::vector<const char*> argv;
    for (const std::string& a : args) {
        argv.push_back(a.c_str());
    }
    // Unlike the argv of main, this array has no null pointer after its last entry, so the parser
    // has to go by the count.
    return parseBatchArguments(static_cast<int>(argv.size()), argv.data());
}

} // namespace

// Without options: scene 0 with its defaults, which are the model's own.
TEST(BatchOptions, DefaultsAreTheModelsOwn)
{
    const ParsedArguments p = parse({});
    // Stops here if parsing failed, since the checks below mean something only for options of a
    // run.
    ASSERT_EQ(p.action, ParsedArguments::Run);
    const RodModel model;
    EXPECT_EQ(p.options.scene, 0);
    EXPECT_EQ(p.options.points, 99);
    EXPECT_EQ(p.options.steps, 300);
    EXPECT_EQ(p.options.bend_u, model.bend_u);
    EXPECT_EQ(p.options.bend_v, model.bend_v);
    EXPECT_EQ(p.options.twist, model.twist);
    EXPECT_EQ(p.options.ground, model.ground_height);
    EXPECT_EQ(p.options.iterations, model.iterationCount);
    EXPECT_EQ(p.options.damping, model.damping);
    EXPECT_EQ(p.options.stretchStiffness, model.stretchStiffness);
    EXPECT_EQ(p.options.ghostDistanceStiffness, model.ghostDistanceStiffness);
    EXPECT_EQ(p.options.bisectorStiffness, model.bisectorStiffness);
    EXPECT_EQ(p.options.gravity, GravitySetting::On);
    EXPECT_EQ(p.options.solver, model.solver);
    EXPECT_TRUE(p.options.output.empty());
    EXPECT_EQ(p.options.format, StateFormat::Csv);
    EXPECT_EQ(p.options.every, 1);
    EXPECT_EQ(p.options.summary, SummaryFormat::Table);
    // Tells a default apart from a value typed by the user: the moduli hold values here too, but
    // none was asked for.
    EXPECT_FALSE(p.options.moduliGiven);
    EXPECT_EQ(p.options.endDistance, model.plectonemeEndDistance);
}

// Mixes "--name value" with "--name=value" in one command line. Negative numbers and the lone "-"
// stand as separate words, so a word with a leading dash must still be taken as the value of the
// option before it. --scene=5 comes after --points and others, so choosing the scene must not
// overwrite what was already read.
TEST(BatchOptions, ReadsEveryOptionInBothForms)
{
    const ParsedArguments p = parse({"--points=3",
                                     "--steps",
                                     "10000000",
                                     "--bend-u",
                                     "-0.9",
                                     "--bend-v=0.9",
                                     "--twist",
                                     "1.5e-1",
                                     "--ground",
                                     "-9.5",
                                     "--iterations",
                                     "256",
                                     "--output",
                                     "-",
                                     "--format",
                                     "json",
                                     "--every=7",
                                     "--summary",
                                     "json",
                                     "--scene=5",
                                     "--damping=0.95",
                                     "--stretch-stiffness",
                                     "1",
                                     "--ghost-distance-stiffness=0.5",
                                     "--bisector-stiffness",
                                     "1",
                                     "--gravity=on",
                                     "--solver=direct",
                                     "--bend-twist-form",
                                     "constraint",
                                     "--newton-iterations",
                                     "64",
                                     "--time-step=1e-4",
                                     "--young",
                                     "2e9",
                                     "--poisson",
                                     "0.25",
                                     "--radius=0.15",
                                     "--density",
                                     "1",
                                     "--end-turns=-2.5",
                                     "--end-distance=0.95"});
    ASSERT_EQ(p.action, ParsedArguments::Run) << p.error;
    EXPECT_EQ(p.options.scene, 5);
    EXPECT_EQ(p.options.points, 3);
    EXPECT_EQ(p.options.steps, 10000000);
    EXPECT_EQ(p.options.bend_u, -0.9);
    EXPECT_EQ(p.options.bend_v, 0.9);
    // Exact comparison is right here: "1.5e-1" and 0.15 are the same decimal number, so both must
    // give the same nearest double.
    EXPECT_EQ(p.options.twist, 0.15);
    EXPECT_EQ(p.options.ground, -9.5);
    EXPECT_EQ(p.options.iterations, 256);
    EXPECT_EQ(p.options.damping, 0.95);
    EXPECT_EQ(p.options.stretchStiffness, 1.0);
    EXPECT_EQ(p.options.ghostDistanceStiffness, 0.5);
    EXPECT_EQ(p.options.bisectorStiffness, 1.0);
    EXPECT_EQ(p.options.gravity, GravitySetting::On);
    EXPECT_EQ(p.options.solver, RodSolver::Direct);
    EXPECT_EQ(p.options.bendTwistForm, BendTwistForm::Constraint);
    EXPECT_EQ(p.options.newtonIterations, 64);
    EXPECT_EQ(p.options.timeStep, 1e-4);
    EXPECT_EQ(p.options.youngModulus, 2e9);
    // The given flags record what was typed, apart from the values. Young's modulus and Poisson's
    // ratio are given and the shear modulus is not, which is enough to set moduliGiven.
    EXPECT_TRUE(p.options.youngGiven);
    EXPECT_TRUE(p.options.poissonGiven);
    EXPECT_FALSE(p.options.shearGiven);
    EXPECT_TRUE(p.options.moduliGiven);
    EXPECT_TRUE(p.options.endTurnsGiven);
    EXPECT_EQ(p.options.poissonRatio, 0.25);
    EXPECT_EQ(p.options.radius, 0.15);
    EXPECT_EQ(p.options.density, 1.0);
    EXPECT_EQ(p.options.endTurns, -2.5);
    EXPECT_EQ(p.options.endDistance, 0.95);
    EXPECT_EQ(p.options.output, "-");
    EXPECT_EQ(p.options.format, StateFormat::Json);
    EXPECT_EQ(p.options.every, 7);
    EXPECT_EQ(p.options.summary, SummaryFormat::Json);
}

// Numbers in decimal or scientific notation, in every form that is one.
TEST(BatchOptions, ReadsNumbersInDecimalAndScientificNotation)
{
    // The edge forms are a leading plus, a point with no digits after it or before it, and a
    // signed exponent. "-0" may come back as negative zero, which still compares equal to 0.0.
    const struct {
        const char* text;
        double value;
    } cases[] = {{"1e0", 1.0}, {"-0.4", -0.4}, {"2.5E-3", 2.5e-3}, {"+1.5", 1.5}, {"1.", 1.0},
                 {".5", 0.5},  {"1e+0", 1.0},  {"-0", 0.0},        {"20e-1", 2.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const ParsedArguments p = parse({"--ground", c.text});
        ASSERT_EQ(p.action, ParsedArguments::Run) << p.error;
        EXPECT_EQ(p.options.ground, c.value);
    }
    // The same notations through options with much larger values, one in each form: a plain
    // decimal with ten digits before the point, and 2.5E+3, which is 2500.
    const ParsedArguments large = parse({"--young", "1000000000.0", "--density=2.5E+3"});
    ASSERT_EQ(large.action, ParsedArguments::Run) << large.error;
    EXPECT_EQ(large.options.youngModulus, 1e9);
    EXPECT_EQ(large.options.density, 2500.0);
}

// --bogus would be refused by itself, so getting ShowHelp means that nothing after --help can turn
// the result into a failure.
TEST(BatchOptions, HelpWinsOverWhateverFollows)
{
    EXPECT_EQ(parse({"--points", "5", "--help", "--bogus"}).action, ParsedArguments::ShowHelp);
    EXPECT_EQ(parse({"-h"}).action, ParsedArguments::ShowHelp);
}

// Messages stay on one line whatever the argument holds.
TEST(BatchOptions, ErrorsQuoteTheArgumentSafely)
{
    // Holds a newline, then ESC [2J, the terminal sequence that clears the screen and would act if
    // it were printed raw. The sixty nines make the argument long enough to put the limit on the
    // message's size to work.
    const ParsedArguments p = parse({"--points", "7\n\x1b[2J" + std::string(60, '9')});
    ASSERT_EQ(p.action, ParsedArguments::Fail);
    EXPECT_EQ(p.error.find('\n'), std::string::npos);
    EXPECT_EQ(p.error.find('\x1b'), std::string::npos);
    // The doubled backslashes stand for single ones in the message: each control byte appears as
    // \x and two hex digits, while the printable characters around it stay as they are.
    EXPECT_NE(p.error.find("'7\\x0a\\x1b[2J9"), std::string::npos) << p.error;
    EXPECT_LT(p.error.size(), 120u);
}

// A near miss gets the option meant; a name near none, or as near two, gets no guess.
TEST(BatchOptions, UnknownOptionsGetTheNearestKnownOneAsAHint)
{
    // An empty hint means that none is expected. Besides swapped or missing letters, the beginning
    // of a name is enough: "--stretch" lacks ten characters of its option and still finds it. "--"
    // begins every long option and so points to none.
    const struct {
        const char* typed;
        const char* hint;
    } cases[] = {
        {"--point", "--points"},
        {"--pionts", "--points"},
        {"--setps", "--steps"},
        {"--iteration", "--iterations"},
        {"--stretch", "--stretch-stiffness"},
        {"--ghost", "--ghost-distance-stiffness"},
        {"--Gravity", "--gravity"},
        {"--bend-w", ""}, // as near --bend-u as --bend-v
        {"--bogus", ""},
        {"--", ""},
        {"--x", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(nearestOption(c.typed), c.hint);
        const ParsedArguments p = parse({c.typed, "5"});
        ASSERT_EQ(p.action, ParsedArguments::Fail);
        const std::string hint = std::string("; did you mean ") + c.hint + "?";
        // Compares two truths, so it works both ways: a hint must appear when one is expected, and
        // the phrase must be absent when none is.
        EXPECT_EQ(p.error.find("did you mean") != std::string::npos, *c.hint != '\0') << p.error;
        if (*c.hint != '\0') {
            EXPECT_NE(p.error.find(hint), std::string::npos) << p.error;
        }
    }
}

// Every option the usage lists is one the hints know: one letter too many still finds it.
TEST(BatchOptions, EveryListedOptionCanBeHinted)
{
    const std::string usage = batchUsage();
    int listed = 0;
    // Finds each option by the layout of the usage: a new line, two spaces, then two dashes.
    // Searching on from at + 1 moves past the match just handled; without that the loop would
    // never end.
    for (std::size_t at = usage.find("\n  --"); at != std::string::npos; at = usage.find("\n  --", at + 1)) {
        // Skips the newline and the two spaces, so the name starts at its dashes and runs to the
        // next space: "\n  --points N" gives "--points".
        const std::size_t start = at + 3;
        const std::string option = usage.substr(start, usage.find(' ', start) - start);
        SCOPED_TRACE(option);
        // The added letter must not bring another option as near. "--bend-ux" is one edit from
        // --bend-u but two from --bend-v, so the hint stays clear.
        EXPECT_EQ(nearestOption(option + "x"), option);
        ++listed;
    }
    // Keeps the test from passing on nothing: if the layout changed and the search found no
    // option, the loop above would check none.
    EXPECT_GE(listed, 20);
}

// Looks for fragments, not the whole text, so the wording and layout around them can change
// freely.
TEST(BatchOptions, UsageShowsTheDefaultsTheParserUses)
{
    const std::string usage = batchUsage();
    for (const char* text :
         {"--scene N|NAME", "F(N+1)", "--points N", "(default 300)", "(default 32)", "--stretch-stiffness X",
          "--gravity G", "--output FILE", "csv, json or vtk", "--every K", "--summary S", "--help", "--end-distance F",
          "fraction of the rod's length", "(default 0.5)"}) {
        EXPECT_NE(usage.find(text), std::string::npos) << text;
    }
    // Each scene's own defaults, as the parser gives them.
    for (int n = 0; n < sceneCount; ++n) {
        // The expected text is built from what the parser returns for each scene, not from numbers
        // written here, so a changed scene default needs no edit in this test.
        const BatchOptions o = parse({"--scene", std::to_string(n)}).options;
        char text[160];
        // Must match the usage character for character, number format included: %g gives up to six
        // significant digits and drops trailing zeros, so 2e9 reads "2e+09".
        std::snprintf(text, sizeof text,
                      "%d points (at least %u), %s solver, rest bend %g, %g and twist %g, ground %g m", o.points,
                      sceneInfo(n)->minPointCount, o.solver == RodSolver::Direct ? "direct" : "iterative", o.bend_u,
                      o.bend_v, o.twist, o.ground);
        EXPECT_NE(usage.find(text), std::string::npos) << text;
        // Searched for apart from the fragment above, so the usage may break the line or put other
        // words between the two.
        std::snprintf(text, sizeof text, "contact %s, damping %g, E = %g Pa", o.contact == 1 ? "on" : "off", o.damping,
                      o.youngModulus);
        EXPECT_NE(usage.find(text), std::string::npos) << text;
    }
}

// Contact: the scene's own choice unless asked, either word, and a friction coefficient in [0, 10].
TEST(BatchOptions, ContactSwitchAndFriction)
{
    // Scene 0 runs without contact and the knot with it, so the default has to come from the scene
    // and not from one fixed value.
    EXPECT_EQ(parse({}).options.contact, 0);
    EXPECT_EQ(parse({"--scene", "knot"}).options.contact, 1);
    const ParsedArguments on = parse({"--contact", "on", "--contact-friction=0.7"});
    ASSERT_EQ(on.action, ParsedArguments::Run) << on.error;
    EXPECT_EQ(on.options.contact, 1);
    EXPECT_EQ(on.options.contactFriction, 0.7);
    EXPECT_EQ(parse({"--contact=off"}).options.contact, 0);
    // The first entry spells out its type because the element type of the list is deduced from it;
    // the bare braces that follow cannot supply one.
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"--contact", "yes"}, {"--contact-friction", "-0.1"}, {"--contact-friction", "11"}}) {
        EXPECT_EQ(parse(bad).action, ParsedArguments::Fail) << bad[0] << " " << bad[1];
    }
    // Fills the options by hand, without the parser, to check the second half of the path: that
    // setting up the scene carries both contact values into the model.
    RodModel m;
    BatchOptions options;
    options.contact = 1;
    options.contactFriction = 0.5;
    capturedConsole([&] { setUpBatchScene(m, options); });
    EXPECT_TRUE(m.contactEnabled);
    EXPECT_EQ(m.contactFriction, 0.5);
}

// --scene NAME is --scene N, in both forms, and the usage names every scene with its key.
TEST(BatchOptions, SceneNamesAndNumbersChooseTheSameScene)
{
    const std::string usage = batchUsage();
    for (int n = 0; n < sceneCount; ++n) {
        const std::string name(sceneInfo(n)->name);
        SCOPED_TRACE(name);
        const ParsedArguments byNumber = parse({"--scene", std::to_string(n)});
        const ParsedArguments byName = parse({"--scene", name});
        const ParsedArguments inlineName = parse({"--scene=" + name});
        ASSERT_EQ(byName.action, ParsedArguments::Run) << byName.error;
        ASSERT_EQ(inlineName.action, ParsedArguments::Run) << inlineName.error;
        // Comparing the defaults as well as the number shows that a name brings the scene's own
        // settings with it, just as the number does.
        for (const ParsedArguments* p : {&byName, &inlineName}) {
            EXPECT_EQ(p->options.scene, n);
            EXPECT_EQ(p->options.points, byNumber.options.points);
            EXPECT_EQ(p->options.solver, byNumber.options.solver);
            EXPECT_EQ(p->options.damping, byNumber.options.damping);
        }
        // For scene 5 the text sought begins "  5 cantilever (F6, ": the function key is one above
        // the scene's number.
        EXPECT_NE(usage.find("  " + std::to_string(n) + " " + name + " (F" + std::to_string(n + 1) + ", " +
                             std::string(sceneInfo(n)->title) + "): "),
                  std::string::npos);
    }
    // Names are matched by case. The search below is too, so a message that merely quoted the
    // typed "Cantilever" would not satisfy it; the proper name has to appear.
    const ParsedArguments unknown = parse({"--scene", "Cantilever"});
    ASSERT_EQ(unknown.action, ParsedArguments::Fail);
    EXPECT_NE(unknown.error.find("cantilever"), std::string::npos) << unknown.error;
    EXPECT_EQ(parse({"--scene", "8"}).action, ParsedArguments::Fail);
}

// An option not given takes the chosen scene's default, wherever --scene stands; one given wins.
TEST(BatchOptions, OptionsGivenWinOverTheScenesDefaults)
{
    const SceneSettingValues& cantilever = sceneInfo(5)->defaults;
    const ParsedArguments own = parse({"--scene", "cantilever"});
    ASSERT_EQ(own.action, ParsedArguments::Run) << own.error;
    EXPECT_EQ(own.options.points, static_cast<int>(cantilever.pointCount));
    EXPECT_EQ(own.options.solver, RodSolver::Direct);
    EXPECT_EQ(own.options.bend_u, 0.0);
    EXPECT_EQ(own.options.twist, 0.0);
    EXPECT_EQ(own.options.ground, cantilever.ground);
    EXPECT_EQ(own.options.damping, cantilever.damping);

    // --scene stands last on purpose: its defaults arrive after the other options have been read
    // and may fill only what was not given. The solver and bend_u differ from the cantilever's
    // own, so an overwritten one would show.
    const ParsedArguments given = parse({"--solver", "iterative", "--damping", "0.999", "--points", "99", "--bend-u",
                                         "-0.4", "--ground", "0", "--scene", "cantilever"});
    ASSERT_EQ(given.action, ParsedArguments::Run) << given.error;
    EXPECT_EQ(given.options.solver, RodSolver::Iterative);
    EXPECT_EQ(given.options.damping, 0.999);
    EXPECT_EQ(given.options.points, 99);
    EXPECT_EQ(given.options.bend_u, -0.4);
    EXPECT_EQ(given.options.ground, 0.0);

    // A Young's modulus given for the knot's cord carries its shear modulus at the cord's Poisson
    // ratio; the model gets both.
    const ParsedArguments knot = parse({"--scene", "knot", "--young", "5e6"});
    ASSERT_EQ(knot.action, ParsedArguments::Run) << knot.error;
    RodModel model;
    quietly([&] { setUpBatchScene(model, knot.options); });
    EXPECT_EQ(model.material.youngModulus, 5e6);
    // One third follows from G = E / (2 (1 + nu)) at a Poisson ratio of 0.5, about 1.67e6 Pa here.
    // The shear modulus is computed, so it may differ in the last bits, while Young's modulus
    // above must arrive exactly.
    EXPECT_DOUBLE_EQ(model.material.shearModulus, 5e6 / 3.0);
    EXPECT_TRUE(model.contactEnabled);
    EXPECT_EQ(model.pointCount, static_cast<int>(sceneInfo(7)->defaults.pointCount));
}

// What a scene cannot show is refused: too few points (with its fewest; the fewest itself runs),
// and turns of a clamped end it does not have.
TEST(BatchOptions, WhatTheSceneCannotShowIsRefused)
{
    for (const char* scene : {"first-end-fixed", "knot"}) {
        const ParsedArguments p = parse({"--scene", scene, "--end-turns", "2"});
        ASSERT_EQ(p.action, ParsedArguments::Fail) << scene;
        EXPECT_NE(p.error.find("--end-turns: scene " + std::to_string(sceneNumberByName(scene)) + " (" + scene +
                               ") has no clamped end to turn; cantilever and plectoneme have"),
                  std::string::npos)
            << p.error;
    }
    EXPECT_EQ(parse({"--scene", "cantilever", "--end-turns", "2"}).action, ParsedArguments::Run);
    // Zero turns ask for nothing, so they are accepted even where no end can turn.
    EXPECT_EQ(parse({"--scene", "first-end-fixed", "--end-turns", "0"}).action, ParsedArguments::Run);

    for (int n = 0; n < sceneCount; ++n) {
        const SceneInfo& scene = *sceneInfo(n);
        SCOPED_TRACE(std::string(scene.name));
        const std::string fewest = std::to_string(scene.minPointCount);
        EXPECT_EQ(parse({"--scene", std::string(scene.name), "--points", fewest}).action, ParsedArguments::Run);
        // Where the scene's minimum is no higher than the option's own lower bound, one point
        // fewer would fall below that bound too and not test the scene's limit. --points comes
        // before --scene below, so the check has to wait until the scene is known.
        if (scene.minPointCount > static_cast<unsigned int>(batchMinPoints)) {
            const ParsedArguments p =
                parse({"--points", std::to_string(scene.minPointCount - 1), "--scene", std::string(scene.name)});
            ASSERT_EQ(p.action, ParsedArguments::Fail);
            EXPECT_NE(p.error.find("--points: expected at least " + fewest), std::string::npos) << p.error;
        }
    }
}

// --length sets the built rod's length at any point count, and the radius ceiling follows the
// spacing: a radius above half of it is refused. Lengths out of range, and lengths that would set
// the points closer than the smallest spacing, are refused with what is accepted.
TEST(BatchOptions, LengthSetsTheRodAndItsSpacing)
{
    // The rod has one segment fewer than points, so 19.2 m gives spacings of 1.2 m, 0.3 m and 0.15
    // m. The last is the smallest spacing allowed and must still be accepted.
    for (const char* points : {"17", "65", "129"}) {
        const ParsedArguments p = parse({"--scene", "cantilever", "--points", points, "--length", "19.2"});
        ASSERT_EQ(p.action, ParsedArguments::Run) << p.error;
        RodModel m;
        quietly([&] { setUpBatchScene(m, p.options); });
        double total = 0.0;
        for (const StretchConstraint& c : m.stretchConstraints) {
            total += c.restLength;
        }
        EXPECT_NEAR(total, 19.2, 1e-12) << points;
        // The rod is built straight, so the distance between its ends equals the sum of its rest
        // lengths. Checking both catches a length applied to only one of them, which would start
        // the rod stretched or squeezed.
        EXPECT_NEAR(length(m.positions[m.pointCount - 1] - m.positions[0]), 19.2, 1e-12) << points;
    }
    EXPECT_FALSE(parse({}).options.lengthGiven);

    // 16 m over 81 points: 0.2 m apart, a ceiling of about 0.1 m.
    EXPECT_EQ(parse({"--length", "16", "--points", "81", "--radius", "0.1"}).action, ParsedArguments::Run);
    struct Refused {
        std::vector<std::string> args;
        std::string says;
    };
    // In the last case 99 points make 98 segments, and 12 / 98 = 0.122449 m. The message offers
    // both ways out: 98 * 0.15 = 14.7 m, or 12 / 0.15 = 80 segments, which is 81 points.
    const Refused refused[] = {
        {{"--length", "16", "--points", "81", "--radius", "0.12"}, "--radius: expected at most"},
        {{"--length", "0.1"}, "--length: expected a number in [0.15, 10000], got '0.1'"},
        {{"--length", "2e4"}, "--length: expected a number in [0.15, 10000], got '2e4'"},
        {{"--length", "-3"}, "--length: expected a number in [0.15, 10000]"},
        {{"--length", "nan"}, "which is not a decimal number"},
        {{"--length"}, "--length: missing value"},
        {{"--length", "12", "--points", "99"},
         "--length: 12 m over 99 points sets them 0.122449 m apart, closer than 0.15 m (where the rod holds at "
         "every setting); give at least 14.7 m or at most 81 points"},
    };
    for (const Refused& r : refused) {
        const ParsedArguments p = parse(r.args);
        ASSERT_EQ(p.action, ParsedArguments::Fail) << r.says;
        EXPECT_NE(p.error.find(r.says), std::string::npos) << p.error;
    }
    // Follows the advice of the last message above: 81 points set exactly 0.15 m apart, so the
    // limit itself is allowed.
    EXPECT_EQ(parse({"--length", "12", "--points", "81"}).action, ParsedArguments::Run);
}

// Loads and the held end's motion: --load repeats, each a point and a force; --move-end and
// --turn-end move the scene's held end, its last clamped edge or else its last fixed point. What
// the scene cannot take is refused before the run, with the core's reason.
TEST(BatchOptions, LoadsAndTheHeldEndsMotion)
{
    const ParsedArguments p = parse({"--scene", "cantilever", "--load", "70,0,-0.1,0", "--load=5,1e-2,2,-3",
                                     "--move-end", "0.1,0,-0.2", "--turn-end=2"});
    ASSERT_EQ(p.action, ParsedArguments::Run) << p.error;
    // Both loads are kept, in the order given; a second --load adds to the first and does not
    // replace it.
    ASSERT_EQ(p.options.loads.size(), 2u);
    EXPECT_EQ(p.options.loads[0].point, 70);
    EXPECT_EQ(p.options.loads[0].force, Vector3(0.0, -0.1, 0.0));
    EXPECT_EQ(p.options.loads[1].point, 5);
    EXPECT_EQ(p.options.loads[1].force, Vector3(0.01, 2.0, -3.0));
    EXPECT_EQ(p.options.endVelocity, Vector3(0.1, 0.0, -0.2));
    EXPECT_EQ(p.options.endTurnRate, 2.0);
    EXPECT_TRUE(p.options.endMotionGiven);

    RodModel m;
    quietly([&] { setUpBatchScene(m, p.options); });
    ASSERT_EQ(m.pointLoads.size(), 2u);
    EXPECT_EQ(m.pointLoads[1].force, Vector3(0.01, 2.0, -3.0));
    // --move-end and --turn-end join in a single motion of the same edge, not one motion each.
    ASSERT_EQ(m.motions.size(), 1u);
    EXPECT_EQ(m.motions[0].edge, 1);
    EXPECT_EQ(m.motions[0].turnRate, 2.0);
    std::string recorded;
    // Joins each key to its value, so the searches below fail if the right value is recorded under
    // the wrong key. The recorded names count from 1: load_2 is the load at index 1.
    for (const RunSetting& s : runSettings(p.options, m)) {
        recorded += s.key + " = " + s.value + "\n";
    }
    EXPECT_NE(recorded.find("load_2 = point 5: (0.01, 2, -3) N from 0 s for ever"), std::string::npos) << recorded;
    EXPECT_NE(recorded.find("motion_1 = edge 1: (0.1, 0, -0.2) m/s, turning 2 rad/s"), std::string::npos);

    // Scene 0 holds its first point, which --move-end moves.
    const ParsedArguments hung = parse({"--scene", "0", "--move-end", "0,1,0"});
    RodModel h;
    quietly([&] { setUpBatchScene(h, hung.options); });
    ASSERT_EQ(h.motions.size(), 1u);
    EXPECT_EQ(h.motions[0].point, 0);

    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    // Faults the parser can see in the text alone: too few or too many fields, a field that is
    // empty or not a number, a value out of range. A second --move-end is refused, whereas --load
    // may repeat.
    const Case refused[] = {
        {{"--load", "70,0,-1"}, "--load: expected POINT,FX,FY,FZ"},
        {{"--load", "70,0,-1,0,5"}, "--load: expected POINT,FX,FY,FZ"},
        {{"--load", "x,0,0,0"}, "--load: expected POINT,FX,FY,FZ"},
        {{"--load", "7,,0,0"}, "--load: expected POINT,FX,FY,FZ"},
        {{"--load", "7,0,2e9,0"}, "within 1e+09"},
        {{"--move-end", "1,2"}, "--move-end: expected VX,VY,VZ"},
        {{"--move-end", "1,2,3", "--move-end", "1,2,3"}, "given twice"},
        {{"--turn-end", "2000"}, "--turn-end: expected a number in [-1000, 1000]"},
    };
    for (const Case& c : refused) {
        const ParsedArguments r = parse(c.args);
        EXPECT_EQ(r.action, ParsedArguments::Fail) << c.args[0];
        EXPECT_NE(r.error.find(c.says), std::string::npos) << r.error;
    }
    // Here the text is well formed, so parsing succeeds, and only the scene shows that the request
    // does not fit. A turn rate of 50 lies within the parser's [-1000, 1000] yet is too fast for
    // the cantilever, and point 71 is one past its last point, 70.
    const Case unfit[] = {
        {{"--scene", "free", "--move-end", "1,0,0"}, "--move-end: scene 3 holds no end to move"},
        {{"--scene", "0", "--turn-end", "1"}, "--turn-end: motion of point 0: a point has no axis to turn about"},
        {{"--scene", "cantilever", "--turn-end", "50"}, "more than a quarter turn"},
        {{"--scene", "cantilever", "--load", "1,0,-1,0"}, "--load: load on point 1: the point is fixed"},
        {{"--scene", "cantilever", "--load", "71,0,-1,0"}, "--load: load on point 71: the rod has points 0 to 70"},
    };
    for (const Case& c : unfit) {
        const ParsedArguments r = parse(c.args);
        // Parsing has to succeed first: a failure there would mean that the wrong stage had
        // refused the request.
        ASSERT_EQ(r.action, ParsedArguments::Run) << r.error;
        EXPECT_NE(sceneSettingsError(r.options).find(c.says), std::string::npos) << sceneSettingsError(r.options);
    }
}
