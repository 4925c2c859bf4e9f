#pragma once

// The direct solver's short soak (tools/Soak.h): which runs the suite makes, and which of them
// today's solver does not yet hold. The suite runs the rest (SoakTest.cpp); DirectSoakFailingTest.cpp,
// outside the suite, runs these until the solver holds them.
#include <string>
#include <vector>

// Each point count's run length and scenes: every scene at 9 points, the hanging rod, the rod
// dropped on the ground, the plectoneme and the knot at 99, the hanging and the free rod at 421.
struct DirectSoakPlan {
    int points;
    long long steps;
    std::vector<int> scenes;
};

inline const std::vector<DirectSoakPlan>& directSoakPlans()
{
    static const std::vector<DirectSoakPlan> plans = {
        {9, 100, {0, 1, 2, 3, 4, 5, 6, 7}}, {99, 10, {0, 3, 6, 7}}, {421, 3, {0, 4}}};
    return plans;
}

struct DirectSoakRun {
    int points;
    std::string end;
    int scene;
};

inline bool operator==(const DirectSoakRun& a, const DirectSoakRun& b)
{
    return a.points == b.points && a.end == b.end && a.scene == b.scene;
}

// Measured on today's solver with the plans above; each fails by a stretched edge, none by travel
// or cost. Just past 1.1 (1.100 to 1.108): the soft end, 1000 Pa, at 9 points in scenes 0, 1, 2, 5
// and 6 (a rod that soft sags that far in its own weight: its strain is about rho g L / E), and the
// plectoneme's at 9 points at the lowest Poisson ratio, the highest shear modulus and the longest
// time step. Farther: the plectoneme at 1000 Pa and 99 points, 1.124 by step 6; the largest radius,
// 1.103 in scene 2 at 9 points (step 3) and 1.144 in the knot at 99 points (step 1); the knot in
// 1e12 Pa at 99 points, 1.22 at step 1 after 31 solves.
inline const std::vector<DirectSoakRun>& directSoakNotYetHeld()
{
    static const std::vector<DirectSoakRun> runs = {
        {9, "poisson-low", 6}, {9, "radius-high", 2},  {9, "shear-high", 6},  {9, "time-step-high", 6},
        {9, "young-low", 0},   {9, "young-low", 1},    {9, "young-low", 2},   {9, "young-low", 5},
        {9, "young-low", 6},   {99, "radius-high", 7}, {99, "young-high", 7}, {99, "young-low", 6}};
    return runs;
}
