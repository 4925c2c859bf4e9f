#pragma once

#include <cstdint>
#include <random>

#include "math/Vector3.h"

// A world's random generator: seeded by its settings at each build, so that a run repeats exactly
// and worlds in several threads draw apart.
using WorldRandom = std::mt19937_64;

// Each coordinate drawn from [min, max) from the generator: the top 53 bits of one draw each, a
// fraction that a double holds exactly and that stays below 1.
inline Vector3 randomVectorInBox(WorldRandom& random, const Vector3& min, const Vector3& max)
{
    constexpr double twoToMinus53 = 1.0 / 9007199254740992.0;
    const double fx = static_cast<double>(random() >> 11) * twoToMinus53;
    const double fy = static_cast<double>(random() >> 11) * twoToMinus53;
    const double fz = static_cast<double>(random() >> 11) * twoToMinus53;
    return {min.x + (max.x - min.x) * fx, min.y + (max.y - min.y) * fy, min.z + (max.z - min.z) * fz};
}
