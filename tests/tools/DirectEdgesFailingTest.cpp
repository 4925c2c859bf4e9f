// The default runs in which today's direct solver stretches an edge more than 5%, measured on the
// solver as it is (largest edge error over 300 steps, default rest shape / bend_u -0.6, twist 0.2):
//   points:    41              99              181             421
//   scene 0    0.057 / 0.092   0.071 / 0.068   0.083 / 0.099   0.083 / 0.094
//   scene 1    0.101 / 0.079   0.074 / 0.092   0.098 / 0.080   0.097 / 0.096
//   scene 3    0.062 / -       0.075 / 0.056   0.094 / 0.082   0.097 / 0.090
//   scene 4    0.062 / -       0.074 / 0.058   0.077 / 0.080   0.098 / 0.098
//   scene 5    0.071 / 0.076   0.075 / 0.085   0.095 / 0.083   0.093 / 0.097
//   scene 7    -               - / 0.071       -               -
// Not built: add it to strandora_physics_tests in tests/tools/CMakeLists.txt once the solver holds
// them (it shares SceneRuns.h with PhysicsChecksTest.cpp).
#include "SceneRuns.h"

#include <vector>

namespace {

class DirectEdgesToHold : public testing::TestWithParam<DirectRun> {};

std::vector<DirectRun> runsToHold()
{
    std::vector<DirectRun> runs;
    for (const int points : {41, 99, 181, 421}) {
        for (const int scene : {0, 1, 3, 4, 5}) {
            runs.push_back({scene, points, false});
            if (points != 41 || (scene != 3 && scene != 4)) {
                runs.push_back({scene, points, true});
            }
        }
    }
    runs.push_back({7, 99, true});
    return runs;
}

} // namespace

TEST_P(DirectEdgesToHold, StayWithin5PercentOfTheirRestLength) { expectEdgesHoldWithin5Percent(GetParam()); }

INSTANTIATE_TEST_SUITE_P(PhysicsChecks, DirectEdgesToHold, testing::ValuesIn(runsToHold()),
                         [](const testing::TestParamInfo<DirectRun>& info) { return directRunName(info.param); });
