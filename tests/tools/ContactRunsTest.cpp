// Contact as a user meets it: whole runs of the scenes with contact on, at several point counts and
// time steps, judged from the positions alone (tests/tools/SceneRuns.h). Each run is one test, so
// that the suite spreads them over its workers; the longest (the plectoneme at 181 points, direct,
// 1/30 s) takes about 8 s in an optimised build with the whole suite running. The direct solver's
// falling rod, measured: no crossing at 41 to 181 points and either time step, smallest gap 1.90 r
// (41 points, 1/30 s) to 1.97 r, largest edge error at most 0.048; the plectoneme at 41 points 1.98
// to 2.00 r.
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
    for (const ContactRun& run : contactRuns({0, 6}, RodSolver::Direct, points, steps)) {
        runs.push_back(run);
    }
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
