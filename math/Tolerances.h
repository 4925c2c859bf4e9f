#pragma once

// The solver's thresholds, each named for what it guards. All are absolute and in the units of
// the quantity they bound (scene units for lengths, their squares and products for the rest).
namespace tolerance {

// A 3x3 determinant smaller than this in size is singular: inverse() gives the identity, and the
// bend-and-twist projection reports the system.
constexpr double singularDeterminant = 1e-9;

// A length shorter than this has no direction: a frame's derivative by it is taken as zero, two
// coincident points are pushed apart along x, a ghost point on its edge's midpoint is pushed up.
constexpr double degenerateLength = 1e-9;

// A constraint value smaller than this in size is met: its projection moves nothing.
constexpr double metConstraint = 1e-9;

// A sum of inverse masses times squared gradients below this leaves no point free to meet the
// constraint: its projection moves nothing.
constexpr double immovable = 1e-9;

// |X| = |1 + tr(FA^T FB)| below this: the two material frames are half a turn apart and their
// Darboux vector has no value.
constexpr double halfTurnedFrames = 1e-9;

} // namespace tolerance
