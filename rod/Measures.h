#pragma once

#include "rod/RodModel.h"

// How well the rod keeps its constraints, from its current positions: for plots, summaries and
// checks. A rod that blew up gives NaN rather than a sound-looking figure.

// Largest |length - rest length| / rest length over the edges; 0 without edges.
double largestRelativeEdgeError(const RodModel& model);

// How far the inner points' Darboux vectors W are from their target -R, R = (bend_u, bend_v,
// twist): the mean and the largest |W + R|, 0 without inner points.
struct DarbouxDistance {
    int innerPoints = 0;
    double mean = 0.0;
    double max = 0.0;
};
DarbouxDistance darbouxDistance(const RodModel& model);

// Sum of m |v|^2 / 2 over the slots that move (inverse mass above 0), ghost points included.
double kineticEnergy(const RodModel& model);
