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
    EXPECT_TRUE(p.options.output.empty());
    EXPECT_EQ(p.options.format, StateFormat::Csv);
    EXPECT_EQ(p.options.every, 1);
    EXPECT_EQ(p.options.summary, SummaryFormat::Table);
}

TEST(BatchOptions, ReadsEveryOptionInBothFormsAndTheLastRepetitionWins)
{
    const ParsedArguments p =
        parse({"--scene",  "3",      "--points=2", "--steps",   "10000000",     "--bend-u", "-2",       "--bend-v=2",
               "--twist",  "1.5e-1", "--ground",   "-12.5",     "--iterations", "0",        "--output", "-",
               "--format", "json",   "--every=7",  "--summary", "json",         "--scene=4"});
    ASSERT_EQ(p.action, ParsedArguments::Run) << p.error;
    EXPECT_EQ(p.options.scene, 4);
    EXPECT_EQ(p.options.points, 2);
    EXPECT_EQ(p.options.steps, 10000000);
    EXPECT_EQ(p.options.bend_u, -2.0);
    EXPECT_EQ(p.options.bend_v, 2.0);
    EXPECT_EQ(p.options.twist, 0.15);
    EXPECT_EQ(p.options.ground, -12.5);
    EXPECT_EQ(p.options.iterations, 0);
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

TEST(BatchOptions, UsageShowsTheDefaultsTheParserUses)
{
    const std::string usage = batchUsage();
    for (const char* text :
         {"--scene N", "--points N", "(default 99)", "(default 300)", "(default -0.4)", "(default -0.05)",
          "(default 32)", "--output FILE", "csv or json", "--every K", "--summary S", "--help"}) {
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
