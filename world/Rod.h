#pragma once

#include <vector>

#include "math/Vector3.h"
#include "world/ConstraintRecords.h"
#include "world/LoadTypes.h"
#include "world/Material.h"
#include "world/RodSlots.h"

// One elastic rod: pointCount points and edgeCount edges, each edge with a ghost point that fixes
// its material frame, laid out in slots as world/RodSlots.h says (every per-slot array holds
// slots().count() entries once built). The rod's own state only: what a world sets for all its
// rods (time, gravity, the ground, the solvers' settings) is WorldSettings.
struct Rod {
    int pointCount = 0;
    int edgeCount = 0;
    // A ring: its last point joined to its first by edge n, with a joint at each end like the
    // others (world/RodSlots.h). Builders keep edgeCount == pointCount for a closed rod.
    bool closed = false;

    // Rest Darboux vector: the bend-and-twist constraint drives each inner Darboux vector to its
    // negation.
    double bend_u = -0.4;
    double bend_v = -0.4;
    double twist = -0.05;
    // A rest Darboux vector for each inner point a (index a of pointCount entries), for a rod whose
    // rest shape is the shape it was built in; empty: every joint takes (bend_u, bend_v, twist).
    // Every scene build empties it.
    std::vector<Vector3> restDarboux;
    // Whether a degenerate frame voided the current step's constraint work (the position-based
    // step restarts it with a jitter).
    bool degenerateFrame = false;

    // The material (SI units) and cross-section; the direct solver's stiffness and masses.
    RodMaterial material;
    // How far the clamped end has been turned about its axis since the build, radians.
    double endTurn = 0.0;

    // The position-based step's inverse masses, 0 for a slot it never moves.
    std::vector<double> invMasses;
    // Per slot, 1 where the slot is held where it stands (a clamp, a pin, the placeholder, a grab):
    // what the direct solver holds, which takes its masses from the material, not from invMasses.
    // Whoever fixes a slot sets both (fixSlot).
    std::vector<unsigned char> fixed;
    std::vector<Vector3> previousPositions;
    std::vector<Vector3> positions;
    std::vector<Vector3> predictedPositions;
    std::vector<Vector3> previousVelocities;
    std::vector<Vector3> velocities;
    std::vector<StretchConstraint> stretchConstraints;
    std::vector<GhostDistanceConstraint> ghostDistanceConstraints;
    std::vector<BisectorConstraint> bisectorConstraints;

    // How many bend-and-twist projections have met a degenerate frame pair or system since the
    // rod was made; never reset, so a reader can take differences over any span.
    // Forces on single points and motions of held ends over time (world/LoadTypes.h), followed by both
    // solvers; every build empties them, and a front end fills them after it.
    std::vector<PointLoad> pointLoads;
    std::vector<ImposedMotion> motions;

    unsigned long long degenerateFramesMet = 0;
    // Whether a degenerate frame has been reported on the console in the current step.
    bool degenerateReported = false;

    RodSlots slots() const { return RodSlots{pointCount, edgeCount}; }
};

// The rest Darboux vector of inner point a: its own when the rod has one per joint. A ring's joint
// numbered by its closing edge, a = n, sits at point 0.
inline Vector3 restDarbouxAt(const Rod& rod, int a)
{
    return rod.restDarboux.empty() ? Vector3(rod.bend_u, rod.bend_v, rod.twist)
                                   : rod.restDarboux[static_cast<std::size_t>(a < rod.pointCount ? a : 0)];
}

// Holds slot s where it stands for both solvers: inverse mass 0 and the fixed flag raised.
inline void fixSlot(Rod& rod, int slot)
{
    rod.invMasses[static_cast<std::size_t>(slot)] = 0.0;
    rod.fixed[static_cast<std::size_t>(slot)] = 1;
}
