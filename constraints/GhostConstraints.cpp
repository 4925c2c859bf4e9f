/*
 * Passes the whole model and constraint index k to the matching projection.
 */
#include "constraints/EdgeConstraints.h"
#include "rod/RodModel.h"

void RodModel::projectBisectorConstraint(int k) { bisectorProjection(*this, k); }

void RodModel::projectGhostDistanceConstraint(int k) { ghostDistanceProjection(*this, k); }
