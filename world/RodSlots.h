#pragma once

// Where each of a rod's points lives in its per-slot arrays. With n points and n - 1 edges:
// slots 0 .. n - 1 are the rod points, slot n is an immovable placeholder that no constraint uses
// (edges count from 1, so the ghost of edge e can sit at n + e), and slot n + e is the ghost point
// of edge e, which joins points e - 1 and e. A built rod of n > 0 points has 2n slots; an empty
// one none. Every slot number in the core is formed here.
struct RodSlots {
    int pointCount = 0;
    int edgeCount = 0;

    constexpr int point(int i) const { return i; }
    constexpr int ghost(int edge) const { return pointCount + edge; }
    constexpr int placeholder() const { return pointCount; }
    // The edge whose ghost is slot s (meaningful for ghost slots only).
    constexpr int edgeOfGhost(int s) const { return s - pointCount; }
    constexpr bool isGhost(int s) const { return s > pointCount && s <= pointCount + edgeCount; }
    // Rod points, placeholder and ghosts; 0 for an empty rod.
    constexpr int count() const { return pointCount == 0 ? 0 : pointCount + edgeCount + 1; }
};

// The slots of anything that carries pointCount and edgeCount (a rod, the one-rod model).
template <typename R> constexpr RodSlots slotsOf(const R& rod) { return RodSlots{rod.pointCount, rod.edgeCount}; }

// Slot n + e of edge e's ghost, for code that holds the point count alone.
constexpr int ghostSlot(int pointCount, int edge) { return pointCount + edge; }
