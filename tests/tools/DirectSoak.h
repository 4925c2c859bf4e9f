#pragma once

// The direct solver's short soak (tools/Soak.h): which runs the suite makes (SoakTest.cpp).
#include <vector>

// The fewest points the plectoneme can run with in every material. Its far end turns 10 times,
// and until the rod coils, or for good when its ends are far apart (at 0.95 of its length it keeps
// 9.8 of the turns), all of them are twist over the rod's n - 2 joints. A joint's twist energy goes
// with its Darboux vector, 2 tan(theta / 2), so its torque with 2 tan(theta / 2) / cos^2(theta / 2)
// where the rod's goes with theta: 24% more at an eighth of a turn, but 85 times as much at 0.43 of
// a turn (25 points, the fewest that keep every joint short of the half turn the vector cannot
// pass), and the rod stretched to balance it: 1.28 at 0.95 apart, and past 1.1 in the soak's
// softest and most auxetic materials by 8 s. At an eighth of a turn a joint, 82 points, every range
// end held through all 10 turns (at most 1.043).
constexpr int plectonemeFewestPoints = 82;

// Each point count's run length and scenes: every scene but the plectoneme at 9 points and the
// plectoneme at its fewest; the hanging rod, the rod dropped on the ground, the plectoneme and the
// knot at 99; the hanging and the free rod at 421.
struct DirectSoakPlan {
    int points;
    long long steps;
    std::vector<int> scenes;
};

inline const std::vector<DirectSoakPlan>& directSoakPlans()
{
    static const std::vector<DirectSoakPlan> plans = {
        {9, 100, {0, 1, 2, 3, 4, 5, 7}}, {plectonemeFewestPoints, 100, {6}}, {99, 10, {0, 3, 6, 7}}, {421, 3, {0, 4}}};
    return plans;
}
