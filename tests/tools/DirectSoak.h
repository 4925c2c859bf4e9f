#pragma once

// The direct solver's short soak (tools/Soak.h): which runs the suite makes (SoakTest.cpp).
#include <vector>

// The fewest points the plectoneme can run with. Its far end turns 10 times while its rod has
// n - 2 joints to carry the turns, and a joint's frames must stay short of half a turn apart (the
// solver holds 0.9 of one, as 14 turns on 31 joints): before the rod has coiled, all 10 turns are
// twist, so n - 2 >= 10 / 0.45. At 9 points the joints reached their limit as the turns went on,
// and every range end stretched an edge past 1.1 by 20 s.
constexpr int plectonemeFewestPoints = 25;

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
