#pragma once

#include <cstddef>
#include <vector>

#include "math/Vector3.h"
#include "world/Collider.h"

struct Rod;
struct WorldSettings;

// Contact between the rods of a world, and between every rod and the world's colliders, taken
// after each rod's own step (its self-contact, ground and elasticity) by either solver. The rods
// are coupled only here: each rod's solver steps it alone, then one stage moves the positions it
// left, Gauss-Seidel over the pairs in a fixed order, and gives the moves to the velocities, as a
// position-based pass would. A stage after the step rather than pairs entering each rod's system
// with the other rods held keeps the direct solver's one banded system per rod, and treats both
// rods of a pair alike: neither pushes against the other's stale position.
//
// The pairs are edges of two different rods, capsules of each rod's contact radius: their centre
// lines keep the sum of the two radii apart, with Coulomb friction along the contact, as the
// self-contact's pairs do (contact/Contact.h). One broad phase over every rod's edges, hashed into
// a uniform grid whose cells are as wide as the widest box, finds them, so that its cost grows
// with the total edge count. Each box spans the edge where the last step left it and where it is
// now, so a pair found on the other side of the direction between its closest points at the end of
// the last step has crossed within the step and is pushed back. The pairs are sorted by
// (rod, edge, rod, edge), so the result does not depend on the thread count.
//
// The ground is met again here by every rod point that the pairs move (a pair in a pile pushes
// the lower rod down), with the ground's friction; colliders by every edge, their closest point
// kept a rod radius outside, with the collider's friction.
struct RodPair {
    int rodA = 0; // rodA < rodB; edges 1 .. edgeCount as in a rod's own contact
    int edgeA = 0;
    int rodB = 0;
    int edgeB = 0;
    Vector3 side;         // from B's closest point to A's at the end of the last step
    bool crossed = false; // found on the other side of it now
};

struct WorldContactState {
    static constexpr int cellsPerEdge = 8;
    static constexpr int bucketsPerEdge = 4;

    std::vector<std::vector<Vector3>> settled; // per rod, its points at the end of the last step
    std::vector<std::vector<Vector3>> before;  // per rod, its points as its own step left them
    std::vector<std::vector<Vector3>> listed;  // per rod, its points where the pairs were last found
    std::vector<int> edgeStart;                // per rod, its first edge in the lists below; then the total
    std::vector<int> edgeRod;                  // per edge of the world, its rod
    std::vector<Vector3> boxLow;
    std::vector<Vector3> boxHigh;
    std::vector<double> edgeMotion;
    std::vector<int> edgeCells; // six per edge: its box's low and high cell
    std::vector<int> bucketStart;
    std::vector<int> scratch;
    std::vector<int> entryEdge;
    std::vector<int> entryCell;
    std::vector<std::vector<RodPair>> found; // per thread, before the merge
    std::vector<RodPair> pairs;              // sorted by (rod, edge, rod, edge)
    unsigned int bucketMask = 0;

    // Figures of the last step, for the panel and the batch tool.
    int contacts = 0;        // pairs between rods closer than the sum of their radii (within 1%)
    double smallestGap = -1; // smallest centre-line distance over the pairs as a fraction of that sum; -1 without pairs
    int colliderContacts = 0; // edges touching a collider
    double deepestEntry = 0;  // deepest entry into a collider past a rod radius, m
    int passes = 0;           // Gauss-Seidel passes taken
    // Since the preparation: pairs found crossed and pushed back, and pairs still crossed at the
    // end of a step.
    unsigned long long crossingsCaught = 0;
    unsigned long long crossingsLeft = 0;
};

// What the stage works on: the world's rods, settings and colliders.
struct WorldContactInput {
    Rod* const* rods;
    std::size_t rodCount;
    const WorldSettings& settings;
    const Collider* colliders;
    std::size_t colliderCount;
};

// The most Gauss-Seidel passes of a step; they stop early once no pass corrects more than a
// thousandth of a radius.
constexpr int worldContactPasses = 12;

// The capsule radius of a rod in contact, m: the contact radius setting, or the rod's own where
// that is 0.
double worldContactRadius(const WorldSettings& settings, const Rod& rod);

// Sizes the storage for the rods as they now are and settles it where they stand.
void prepareWorldContact(WorldContactState& state, const WorldContactInput& input);

// After every rod's own step: the pairs between rods (with contact on) and the colliders, then
// the moves given to the velocities (timeStep the step just taken, s). Settles the points.
void resolveWorldContact(WorldContactState& state, const WorldContactInput& input, double timeStep);

// The signed distance from point x to the collider's surface, m (negative inside), and the unit
// direction out of it there.
double colliderDistance(const Collider& collider, const Vector3& x, Vector3& outward);
