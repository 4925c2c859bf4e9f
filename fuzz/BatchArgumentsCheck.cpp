/*
 * Turns raw bytes into a command line, runs the batch tool's parser on it and returns the first
 * rule the result breaks, or an empty string. The outer check splits the bytes and judges the
 * parser's action and message; for a run it passes the options on to checkOptions, which holds
 * them to their limits, to each other and to the settings table. Checking stops at the first
 * broken rule, so later tests can build on values that earlier ones have accepted. The code here
 * keeps no state between calls.
 */
#include "fuzz/BatchArgumentsCheck.h"

#include <cmath>
#include <vector>

#include "tools/BatchOptions.h"
#include "tools/BatchSceneFile.h"

namespace {

// Both ends belong to the range. NaN and the infinities are refused whatever the bounds are.
bool within(double value, double low, double high) { return std::isfinite(value) && value >= low && value <= high; }

std::string checkOptions(const BatchOptions& o)
{
    if (o.scene < 0 || o.scene > batchMaxScene) {
        return "scene out of range";
    }
    // Has to come before the spacing tests: there the count is cast to unsigned, which would make
    // a negative one huge, and the count less one is a divisor.
    if (o.points < batchMinPoints || o.points > batchMaxPoints) {
        return "points out of range";
    }
    if (o.steps < batchMinSteps || o.steps > batchMaxSteps) {
        return "steps out of range";
    }
    if (!within(o.bend_u, -batchRestLimit, batchRestLimit) || !within(o.bend_v, -batchRestLimit, batchRestLimit) ||
        !within(o.twist, -batchRestLimit, batchRestLimit)) {
        return "a rest value out of range";
    }
    if (!within(o.ground, groundHeightRange.low, groundHeightRange.high)) {
        return "ground out of range";
    }
    if (o.iterations < iterationCountRange.low || o.iterations > iterationCountRange.high) {
        return "iterations out of range";
    }
    if (!within(o.damping, dampingRange.low, dampingRange.high)) {
        return "damping out of range";
    }
    if (!within(o.stretchStiffness, stretchStiffnessRange.low, stretchStiffnessRange.high) ||
        !within(o.ghostDistanceStiffness, ghostDistanceStiffnessRange.low, ghostDistanceStiffnessRange.high) ||
        !within(o.bisectorStiffness, bisectorStiffnessRange.low, bisectorStiffnessRange.high)) {
        return "a stiffness out of range";
    }
    const auto material = [&](double value, double low, double high) { return within(value, low, high); };
    // The Poisson ratio is tested only when it was given; the other values here are tested either
    // way, so their defaults must lie in range too.
    if (o.newtonIterations < materialRange::minNewtonIterations ||
        o.newtonIterations > materialRange::maxNewtonIterations ||
        !material(o.timeStep, materialRange::minTimeStep, materialRange::maxTimeStep) ||
        !material(o.youngModulus, materialRange::minYoungModulus, materialRange::maxModulus) ||
        !material(o.shearModulus, materialRange::minModulus, materialRange::maxModulus) ||
        (o.poissonGiven && !material(o.poissonRatio, materialRange::minPoisson, materialRange::maxPoisson)) ||
        !material(o.radius, materialRange::minRadius, materialRange::maxRadius) ||
        !material(o.density, materialRange::minDensity, materialRange::maxDensity) ||
        !within(o.endTurns, -batchMaxEndTurns, batchMaxEndTurns)) {
        return "a direct-solver setting out of range";
    }
    const double spacing =
        scenePointSpacing(o.scene, static_cast<unsigned int>(o.points), o.lengthGiven ? o.length : 0.0);
    // The radius has already met its fixed range; this ceiling moves with the scene, the point
    // count and the length, through the spacing.
    if (o.radius > contactRadiusCeiling(spacing)) {
        return "a radius the scene's point spacing cannot carry";
    }
    // n points leave n - 1 gaps: a length of 2 over 101 points is 2 / 100 = 0.02 a gap, which must
    // not be below minPointSpacing.
    if (o.lengthGiven &&
        (!within(o.length, rodLengthRange.low, rodLengthRange.high) || o.length / (o.points - 1) < minPointSpacing)) {
        return "a length out of range or too short for its points";
    }
    if (!within(o.endDistance, plectonemeEndDistanceRange.low, plectonemeEndDistanceRange.high)) {
        return "end distance out of range";
    }
    // Refused combinations: either of G's sources, not both; the end turned a quarter turn a
    // step at most; the flags say what was given.
    if (o.shearGiven && o.poissonGiven) {
        return "both --shear and --poisson taken";
    }
    // Turns in either direction count: at a quarter turn a step, 10 steps allow 2.5 turns, that
    // value included.
    if (std::fabs(o.endTurns) > batchMaxEndTurnPerStep * static_cast<double>(o.steps)) {
        return "the end turned more than a quarter turn a step";
    }
    // The first test works one way, so a given turn of 0 passes. The second needs an exact match:
    // moduliGiven without any of the three flags fails as well.
    if ((o.endTurns != 0.0 && !o.endTurnsGiven) ||
        (o.moduliGiven != (o.youngGiven || o.shearGiven || o.poissonGiven))) {
        return "a value set without its flag saying it was given";
    }
    // An enum can hold a number that none of its names has, so the names are compared one by one.
    if (o.gravity != GravitySetting::Scene && o.gravity != GravitySetting::On && o.gravity != GravitySetting::Off) {
        return "no such gravity setting";
    }
    // And every setting within its range in the settings table, the seed among them.
    const Settings settings = batchSettings(o);
    // Values are read back from the converted Settings, so an entry added to the table is tested
    // here without a line of its own.
    for (const SettingEntry& e : settingsTable()) {
        if (!settingAccepts(e, e.get(settings))) {
            return std::string(e.key) + " out of its range in the settings table";
        }
    }
    // The index is held to the tool's largest point count, not to o.points.
    for (const PointLoad& load : o.loads) {
        if (load.point < 0 || load.point >= batchMaxPoints || !within(load.force.x, -batchMaxLoad, batchMaxLoad) ||
            !within(load.force.y, -batchMaxLoad, batchMaxLoad) || !within(load.force.z, -batchMaxLoad, batchMaxLoad)) {
            return "a load out of range";
        }
    }
    if (!within(o.endVelocity.x, -batchMaxEndSpeed, batchMaxEndSpeed) ||
        !within(o.endVelocity.y, -batchMaxEndSpeed, batchMaxEndSpeed) ||
        !within(o.endVelocity.z, -batchMaxEndSpeed, batchMaxEndSpeed) ||
        !within(o.endTurnRate, -batchMaxEndTurnRate, batchMaxEndTurnRate) ||
        (!o.endMotionGiven && (o.endVelocity != Vector3() || o.endTurnRate != 0.0))) {
        return "an end motion out of range or set without its flag";
    }
    if (o.every < 1 || o.every > batchMaxEvery) {
        return "every out of range";
    }
    if (o.format != StateFormat::Csv && o.format != StateFormat::Json && o.format != StateFormat::Vtk) {
        return "no such state format";
    }
    if (o.summary != SummaryFormat::Table && o.summary != SummaryFormat::Json) {
        return "no such summary format";
    }
    // The state settings mean nothing without an output, so they cannot have been given.
    // (A scene file's run block holds its spacing for when an output is given.)
    if (o.output.empty() && (o.format != StateFormat::Csv || (o.every != 1 && !o.sceneFile.description))) {
        return "state settings without an output";
    }
    return "";
}

} // namespace

std::string checkBatchArguments(const std::uint8_t* data, std::size_t size)
{
    // A NUL starts a new piece, even an empty one: two NULs alone give three empty arguments.
    std::vector<std::string> pieces(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            pieces.emplace_back();
        } else {
            pieces.back() += static_cast<char>(data[i]);
        }
    }
    // The list starts with one piece, so without this an empty input would read as one empty
    // argument instead of none.
    if (size == 0) {
        pieces.clear();
    }
    std::vector<const char*> argv = {"strandora-batch"};
    // The pointers lead into the strings of pieces, which must stay unchanged until the second
    // parse is done.
    for (const std::string& p : pieces) {
        argv.push_back(p.c_str());
    }
    // The null entry ends the list as it does for main and is not counted: two arguments make four
    // entries and an argc of 3.
    argv.push_back(nullptr);
    const int argc = static_cast<int>(argv.size()) - 1;

    const ParsedArguments parsed = parseBatchCommandLine(argc, argv.data());
    switch (parsed.action) {
    case ParsedArguments::Run: {
        if (!parsed.error.empty()) {
            return "a run with an error message";
        }
        const std::string broken = checkOptions(parsed.options);
        if (!broken.empty()) {
            return broken;
        }
        break;
    }
    case ParsedArguments::ShowHelp:
        break;
    case ParsedArguments::Fail:
        if (parsed.error.empty()) {
            return "a failure without a message";
        }
        // One line a terminal shows as it is: printable ASCII only, and short.
        for (const char c : parsed.error) {
            // Where char is signed, byte 0xE9 is -23 and fails the first test; where it is
            // unsigned, it fails the second. The cast below reports 233 in both cases.
            if (c < 0x20 || c > 0x7e) {
                return "the error message holds byte " + std::to_string(static_cast<unsigned char>(c)) + ": " +
                       parsed.error;
            }
        }
        // An argument is quoted with at most 40 of its bytes, each shown as at most 4 characters.
        // A scene file's message names its path (at most 200 bytes) and a key (at most 80) besides.
        if (parsed.error.size() > 600) {
            return "the error message is " + std::to_string(parsed.error.size()) + " bytes long";
        }
        break;
    default:
        return "an unknown action";
    }
    // The parser is a pure function: the same arguments give the same result.
    const ParsedArguments again = parseBatchCommandLine(argc, argv.data());
    // Something the first parse left behind could show here. Of the options, only the output is
    // compared.
    if (again.action != parsed.action || again.error != parsed.error || again.options.output != parsed.options.output) {
        return "a second parse of the same arguments differs";
    }
    return "";
}
