/*
 * Derives a round rod's section properties from its current radius at each call, caching nothing.
 */
#include "world/Material.h"
#include "math/Constants.h"

#include <cmath>

namespace {
}

double RodMaterial::area() const { return pi * radius * radius; }

double RodMaterial::secondMoment() const { return pi * radius * radius * radius * radius / 4.0; }

double RodMaterial::polarMoment() const { return pi * radius * radius * radius * radius / 2.0; }

double shearModulusFromPoisson(double youngModulus, double poissonRatio)
{
    // A ratio of 0.5 gives a third of youngModulus; -1 would divide by zero.
    return youngModulus / (2.0 * (1.0 + poissonRatio));
}
