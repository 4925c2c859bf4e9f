#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "rod/RodModel.h"
#include "tools/BatchOptions.h"
#include "tools/BatchRun.h"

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

} // namespace

TEST(BatchOptions, DefaultsAreTheModelsOwn)
{
    const ParsedArguments p = parse({});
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
    EXPECT_EQ(p.options.gravity, GravitySetting::Scene);
    EXPECT_TRUE(p.options.output.empty());
    EXPECT_EQ(p.options.format, StateFormat::Csv);
    EXPECT_EQ(p.options.every, 1);
    EXPECT_EQ(p.options.summary, SummaryFormat::Table);
    EXPECT_FALSE(p.options.moduliGiven);
    EXPECT_EQ(p.options.endDistance, model.plectonemeEndDistance);
}

TEST(BatchOptions, ReadsEveryOptionInBothFormsAndTheLastRepetitionWins)
{
    const ParsedArguments p = parse({"--scene",
                                     "3",
                                     "--points=2",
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
                                     "--scene=4",
                                     "--damping=0.95",
                                     "--stretch-stiffness",
                                     "1",
                                     "--ghost-distance-stiffness=0.5",
                                     "--bisector-stiffness",
                                     "1",
                                     "--gravity",
                                     "off",
                                     "--gravity=on",
                                     "--solver=direct",
                                     "--bend-twist-form",
                                     "constraint",
                                     "--newton-iterations",
                                     "64",
                                     "--time-step=1e-4",
                                     "--young",
                                     "2e9",
                                     "--shear=5e8",
                                     "--poisson",
                                     "0.25",
                                     "--radius=0.15",
                                     "--density",
                                     "1",
                                     "--end-turns=-2.5",
                                     "--end-distance",
                                     "0.3",
                                     "--end-distance=0.95"});
    ASSERT_EQ(p.action, ParsedArguments::Run) << p.error;
    EXPECT_EQ(p.options.scene, 4);
    EXPECT_EQ(p.options.points, 2);
    EXPECT_EQ(p.options.steps, 10000000);
    EXPECT_EQ(p.options.bend_u, -0.9);
    EXPECT_EQ(p.options.bend_v, 0.9);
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
    EXPECT_TRUE(p.options.poissonGiven); // the later of --shear and --poisson
    EXPECT_TRUE(p.options.moduliGiven);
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

TEST(BatchOptions, HelpWinsOverWhateverFollows)
{
    EXPECT_EQ(parse({"--points", "5", "--help", "--bogus"}).action, ParsedArguments::ShowHelp);
    EXPECT_EQ(parse({"-h"}).action, ParsedArguments::ShowHelp);
}

// Messages stay on one line whatever the argument holds.
TEST(BatchOptions, ErrorsQuoteTheArgumentSafely)
{
    const ParsedArguments p = parse({"--points", "7\n\x1b[2J" + std::string(60, '9')});
    ASSERT_EQ(p.action, ParsedArguments::Fail);
    EXPECT_EQ(p.error.find('\n'), std::string::npos);
    EXPECT_EQ(p.error.find('\x1b'), std::string::npos);
    EXPECT_NE(p.error.find("'7\\x0a\\x1b[2J9"), std::string::npos) << p.error;
    EXPECT_LT(p.error.size(), 120u);
}

// A near miss gets the option meant; a name near none, or as near two, gets no guess.
TEST(BatchOptions, UnknownOptionsGetTheNearestKnownOneAsAHint)
{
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
    for (std::size_t at = usage.find("\n  --"); at != std::string::npos; at = usage.find("\n  --", at + 1)) {
        const std::size_t start = at + 3;
        const std::string option = usage.substr(start, usage.find(' ', start) - start);
        SCOPED_TRACE(option);
        EXPECT_EQ(nearestOption(option + "x"), option);
        ++listed;
    }
    EXPECT_GE(listed, 20);
}

TEST(BatchOptions, UsageShowsTheDefaultsTheParserUses)
{
    const std::string usage = batchUsage();
    for (const char* text :
         {"--scene N", "--points N", "(default 99)", "(default 300)", "(default -0.4)", "(default -0.05)",
          "(default 32)", "(default 0.999)", "--stretch-stiffness X", "--gravity G", "--output FILE", "csv or json",
          "--every K", "--summary S", "--help", "--end-distance F", "fraction of the rod's length", "(default 0.5)"}) {
        EXPECT_NE(usage.find(text), std::string::npos) << text;
    }
}

// Contact: the scene's own choice unless asked, either word, and a friction coefficient in [0, 10].
TEST(BatchOptions, ContactSwitchAndFriction)
{
    EXPECT_EQ(parse({}).options.contact, -1);
    const ParsedArguments on = parse({"--contact", "on", "--contact-friction=0.7"});
    ASSERT_EQ(on.action, ParsedArguments::Run) << on.error;
    EXPECT_EQ(on.options.contact, 1);
    EXPECT_EQ(on.options.contactFriction, 0.7);
    EXPECT_EQ(parse({"--contact=off"}).options.contact, 0);
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"--contact", "yes"}, {"--contact-friction", "-0.1"}, {"--contact-friction", "11"}}) {
        EXPECT_EQ(parse(bad).action, ParsedArguments::Fail) << bad[0] << " " << bad[1];
    }
    RodModel m;
    BatchOptions options;
    options.contact = 1;
    options.contactFriction = 0.5;
    capturedConsole([&] { setUpBatchScene(m, options); });
    EXPECT_TRUE(m.contactEnabled);
    EXPECT_EQ(m.contactFriction, 0.5);
}
