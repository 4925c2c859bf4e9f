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

// The same visits, handing each two in a row that share no point (their numbers 3 or more apart,
// around the ring for a ring of ringEdges edges) to visitPair in their order and the rest one by
// one to visit.
template <typename Visit, typename VisitPair>
void visitBendTwistEdges(int edgeCount, Visit visit, VisitPair visitPair, int ringEdges = 0)
{
    int pending = 0; // a visit waiting for a partner; 0 is no inner edge
    const auto apart = [ringEdges](int a, int b) {
        const int d = a > b ? a - b : b - a;
        return d >= 3 && (ringEdges == 0 || ringEdges - d >= 3);
    };
    visitBendTwistEdges(edgeCount, [&](int a) {
        if (pending == 0) {
            pending = a;
        } else if (apart(pending, a)) {
            visitPair(pending, a);
            pending = 0;
        } else {
            visit(pending);
            pending = a;
        }
    });
    if (pending != 0) {
        visit(pending);
    }
}
