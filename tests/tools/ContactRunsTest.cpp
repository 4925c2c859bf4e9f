// Contact as a user meets it: whole runs of the scenes with contact on, at several point counts and
// time steps, judged from the positions alone (tests/tools/SceneRuns.h). Each run is one test, so
// that the suite spreads them over its workers; the longest (the knot at 99 points, direct) takes
// about 2 s in an optimised build.
//
// The runs that pass through themselves or come too close with today's direct solver are in
// ContactRunsFailingTest.cpp, outside the suite until the solver holds them.
#include "SceneRuns.h"

#include <vector>

namespace {

class ContactHolds : public testing::TestWithParam<ContactRun> {};

std::vector<ContactRun> heldRuns()
{
    std::vector<ContactRun> runs;
    const std::vector<int> points = {41, 61, 99, 181};
    const std::vector<double> steps = {defaultTimeStep, 0.05};
    for (const ContactRun& run : contactRuns({0, 6, 7}, RodSolver::Iterative, points, steps)) {
        runs.push_back(run);
    }
    for (const ContactRun& run : contactRuns({7}, RodSolver::Direct, points, steps)) {
        runs.push_back(run);
    }
    for (const ContactRun& run : contactRuns({6}, RodSolver::Direct, {61, 99, 181}, steps)) {
        runs.push_back(run);
    }
    runs.push_back({0, RodSolver::Direct, 99, defaultTimeStep});
    return runs;
}

} // namespace

TEST_P(ContactHolds, NoCrossingAndNoGapUnder1_9Radii) { expectContactHolds(GetParam()); }

INSTANTIATE_TEST_SUITE_P(ContactRuns, ContactHolds, testing::ValuesIn(heldRuns()),
                         [](const testing::TestParamInfo<ContactRun>& info) { return contactRunName(info.param); });

// The same measures find what contact prevents: with contact off, the falling rod (scene 0) and the
// knot (scene 7) pass through themselves under either solver; the counter is not blind.
TEST(ContactRuns, WithContactOffTheSameRunsPassThroughThemselves)
{
    for (const ContactRun& run :
         {ContactRun{0, RodSolver::Iterative, 41, defaultTimeStep},
          ContactRun{0, RodSolver::Direct, 41, defaultTimeStep}, ContactRun{7, RodSolver::Iterative, 41, 0.05}}) {
        const ContactRunFigures f = runScene(run, false);
        SCOPED_TRACE(testing::Message() << run << " without contact: " << f);
        EXPECT_GT(f.crossings, 0);
        EXPECT_LT(f.smallestGapOverRadius, 1.0);
    }
}
