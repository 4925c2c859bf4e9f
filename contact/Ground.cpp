/*
 * Raises points below the ground to its height in place, one function correcting predictions with
 * friction, the other shifting positions and their ghosts without it.
 */
#include "contact/Ground.h"

void projectOntoGround(Vector3* predicted, const Vector3* positions, int pointCount, double height, double friction)
{
    for (int i = 0; i < pointCount; ++i) {
        Vector3& p = predicted[i];
        const double depth = height - p.y;
        if (depth <= 0.0) {
            continue;
        }
        p.y = height;
        const Vector3& x = positions[i];
        const Vector3 slide(p.x - x.x, 0.0, p.z - x.z);
        // With friction 0.05 and depth 0.2, a slide of 0.005 is under 0.01 and undone, while one
        // of 0.1 keeps 0.095.
        if (length(slide) < friction * depth) {
            p = p - slide;
        } else {
            p = p - friction * slide;
        }
    }
}

void liftOntoRaisedGround(Vector3* positions, const double* inverseMasses, RodSlots slots, double height)
{
    const int n = slots.pointCount;
    const auto lift = [positions, inverseMasses, height](int i) {
        return inverseMasses[i] != 0.0 && positions[i].y < height ? height - positions[i].y : 0.0;
    };
    // Lifts are carried over because a point already raised would measure 0, leaving the next
    // ghost too low.
    double previous = n > 0 ? lift(0) : 0.0;
    for (int i = 1; i < n; ++i) {
        const double here = lift(i);
        if (inverseMasses[slots.ghost(i)] != 0.0) {
            positions[slots.ghost(i)].y += 0.5 * (previous + here);
        }
        positions[i - 1].y += previous;
        previous = here;
    }
    // The loop stops at point n - 2, so the last point, or a lone one, rises here.
    if (n > 0) {
        positions[n - 1].y += previous;
    }
}
