// The direct soak's runs that today's solver does not hold (tests/tools/DirectSoak.h lists them and
// what breaks). Not built: add it to strandora_soak_tests in tests/tools/CMakeLists.txt, and empty the
// list there, once the solver holds them.
#include "DirectSoak.h"
#include "TestSupport.h"

#include "tools/Soak.h"

namespace {

class DirectSoakToHold : public testing::TestWithParam<DirectSoakRun> {};

} // namespace

TEST_P(DirectSoakToHold, RangeEndHoldsTheRodWholeNearAndAffordable)
{
    const DirectSoakRun run = GetParam();
    long long steps = 0;
    for (const DirectSoakPlan& plan : directSoakPlans()) {
        steps = plan.points == run.points ? plan.steps : steps;
    }
    BatchOptions options;
    ASSERT_TRUE(directSoakOptions(run.end, run.scene, run.points, options));
    const DirectSoakResult r = runDirectSoak(options, steps);
    EXPECT_EQ(r.failure, "") << directSoakLine(run.end, options, r);
}

INSTANTIATE_TEST_SUITE_P(RangeEnds, DirectSoakToHold, testing::ValuesIn(directSoakNotYetHeld()),
                         [](const testing::TestParamInfo<DirectSoakRun>& info) {
                             std::string name = std::to_string(info.param.points) + "points_scene" +
                                                std::to_string(info.param.scene) + "_" + info.param.end;
                             for (char& c : name) {
                                 c = c == '-' ? '_' : c;
                             }
                             return name;
                         });
