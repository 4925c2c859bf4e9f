#pragma once

// Where each of a rod's points lives in its per-slot arrays. With n points and n - 1 edges:
// slots 0 .. n - 1 are the rod points, slot n is an immovable placeholder that no constraint uses
// (edges count from 1, so the ghost of edge e can sit at n + e), and slot n + e is the ghost point
// of edge e, which joins points e - 1 and e. A built rod of n > 0 points has 2n slots; an empty
// one none. A closed rod (a ring) has n edges: edge n closes it, joining point n - 1 to point 0,
// with its ghost at slot 2n, so the layout of the first n - 1 edges is an open rod's. Every slot
// number in the core is formed here.
struct RodSlots {
    int pointCount = 0;
    int edgeCount = 0;

    constexpr int point(int i) const { return i; }
    constexpr int ghost(int edge) const { return pointCount + edge; }
    constexpr int placeholder() const { return pointCount; }
    // The edge whose ghost is slot s (meaningful for ghost slots only).
    constexpr int edgeOfGhost(int s) const { return s - pointCount; }
    constexpr bool isGhost(int s) const { return s > pointCount && s <= pointCount + edgeCount; }
    // A ring: as many edges as points.
    constexpr bool closed() const { return pointCount > 0 && edgeCount == pointCount; }
    // The points edge e joins: e - 1 and e, the closing edge of a ring back to point 0.
    constexpr int edgeStart(int edge) const { return edge - 1; }
    constexpr int edgeEnd(int edge) const { return edge < pointCount ? edge : 0; }
    // The edge after edge e along the rod; a ring's closing edge is followed by edge 1.
    constexpr int nextEdge(int edge) const { return edge < edgeCount ? edge + 1 : 1; }
    // Whether a joint follows edge e: between it and the next edge, at the point they share
    // (edgeEnd(e)). An open rod's last edge has none; every edge of a ring has one.
    constexpr bool hasJoint(int edge) const { return edge < edgeCount || closed(); }
    // The joints, numbered by the edge before them: 1 .. jointEdges().
    constexpr int jointEdges() const { return closed() ? edgeCount : (edgeCount > 0 ? edgeCount - 1 : 0); }
    // Rod points, placeholder and ghosts; 0 for an empty rod.
    constexpr int count() const { return pointCount == 0 ? 0 : pointCount + edgeCount + 1; }
};

// The slots of anything that carries pointCount and edgeCount (a rod, the one-rod model).
template <typename R> constexpr RodSlots slotsOf(const R& rod) { return RodSlots{rod.pointCount, rod.edgeCount}; }

// Slot n + e of edge e's ghost, for code that holds the point count alone.
constexpr int ghostSlot(int pointCount, int edge) { return pointCount + edge; }
