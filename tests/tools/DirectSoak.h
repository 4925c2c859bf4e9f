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

// Measured on today's solver with the plans above. Just past 1.1 (1.10 to 1.15): the soft end,
// 1000 Pa (a rod that soft sags that far in its own weight: its strain is about rho g L / E), and a
// few of the plectoneme's at 9 points. Torn, 1.2 to 39 times: 1e12 Pa, 1 kg/m^3, and the knot in
// steel or at the largest radius. Too slow: 57 solves a step for the hanging rod at the largest
// radius, 69 for the knot at the smallest shear modulus, both at 99 points.
inline const std::vector<DirectSoakRun>& directSoakNotYetHeld()
{
    static const std::vector<DirectSoakRun> runs = {
        {9, "poisson-low", 6},   {9, "radius-high", 7},  {9, "shear-high", 6},   {9, "time-step-high", 6},
        {9, "young-high", 7},    {9, "young-low", 0},    {9, "young-low", 1},    {9, "young-low", 2},
        {9, "young-low", 5},     {9, "young-low", 6},    {99, "density-low", 0}, {99, "density-low", 3},
        {99, "radius-high", 0},  {99, "radius-high", 7}, {99, "shear-low", 7},   {99, "steel", 7},
        {99, "young-high", 0},   {99, "young-high", 3},  {99, "young-high", 7},  {99, "young-low", 6},
        {421, "density-low", 0}, {421, "shear-high", 0}, {421, "young-high", 0}, {421, "young-high", 4}};
    return runs;
}
