// The contact runs that today's direct solver does not hold, measured on the solver as it is
// (crossings between consecutive states; smallest gap over r; largest edge error):
//   scene 0,  41 points, 1/30 s:  3 crossings from step 10, gap 1.981 r, edge error 0.032
//   scene 0,  41 points, 0.05 s:  2 from step 7, 1.970 r, 0.038
//   scene 0,  61 points, 1/30 s:  2 from step 14, 1.968 r, 0.039
//   scene 0,  61 points, 0.05 s:  8 from step 8, 1.981 r, 0.057
//   scene 0,  99 points, 0.05 s: 10 from step 15, 1.964 r, 0.053
//   scene 0, 181 points, 1/30 s:  0, gap 0.782 r, 0.081
//   scene 0, 181 points, 0.05 s:  9 from step 25, 1.973 r, 0.048
//   scene 6,  41 points, 1/30 s: 36 from step 555, 1.879 r, 0.40
//   scene 6,  41 points, 0.05 s: 41 from step 375, 1.863 r, 46.8
// Not built: add it to strandora_physics_tests in tests/tools/CMakeLists.txt once the solver holds
// them (it shares SceneRuns.h with ContactRunsTest.cpp).
#include "SceneRuns.h"

#include <vector>

namespace {

class ContactHoldsDirect : public testing::TestWithParam<ContactRun> {};

std::vector<ContactRun> runsToHold()
{
    std::vector<ContactRun> runs = contactRuns({0}, RodSolver::Direct, {41, 61, 181}, {defaultTimeStep, 0.05});
    runs.push_back({0, RodSolver::Direct, 99, 0.05});
    for (const ContactRun& run : contactRuns({6}, RodSolver::Direct, {41}, {defaultTimeStep, 0.05})) {
        runs.push_back(run);
    }
    return runs;
}

} // namespace

TEST_P(ContactHoldsDirect, NoCrossingAndNoGapUnder1_9Radii) { expectContactHolds(GetParam()); }

INSTANTIATE_TEST_SUITE_P(ContactRuns, ContactHoldsDirect, testing::ValuesIn(runsToHold()),
                         [](const testing::TestParamInfo<ContactRun>& info) { return contactRunName(info.param); });
