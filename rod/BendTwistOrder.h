#pragma once

// Visits every inner edge number 1 .. edgeCount - 1 once, alternating between odd numbers rising
// from the start of the rod and even numbers falling from its end (for 98 edges: 1, 96, 3, 94, ...,
// 95, 2, 97). Spreading the corrections over both ends keeps either end from lagging behind.
template <typename Visit> void visitBendTwistEdges(int edgeCount, Visit visit)
{
    if (edgeCount <= 1) {
        return;
    }
    const int topEven = (edgeCount - 1) & ~1; // largest even inner edge number (0 if none)
    for (int i = 1; i < edgeCount; i += 2) {
        visit(i);
        const int m = topEven + 1 - i;
        if (m > 0) {
            visit(m);
        }
    }
}

// The same visits, handing each rising-falling pair that shares no point to visitPair(i, m) and
// the rest one by one to visit, in the same order.
template <typename Visit, typename VisitPair> void visitBendTwistEdges(int edgeCount, Visit visit, VisitPair visitPair)
{
    if (edgeCount <= 1) {
        return;
    }
    const int topEven = (edgeCount - 1) & ~1;
    for (int i = 1; i < edgeCount; i += 2) {
        const int m = topEven + 1 - i;
        if (m > 0 && (m - i >= 3 || i - m >= 3)) {
            visitPair(i, m);
        } else {
            visit(i);
            if (m > 0) {
                visit(m);
            }
        }
    }
}
