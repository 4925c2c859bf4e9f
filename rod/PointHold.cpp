/*
 * Moves a held rod point by shifting it and the run of points clamped to it as one rigid piece.
 * Inverse masses of zero mark the fixed slots and so decide how far the run reaches to either
 * side. A single displacement, limited by the ground, then goes to the run's points and its edges'
 * ghosts.
 */
#include "rod/PointHold.h"

#include <algorithm>
#include <cstddef>

namespace {

bool fixedSlot(const RodModel& m, int slot)
{
    return slot >= 0 && static_cast<std::size_t>(slot) < m.invMasses.size() && m.invMasses[slot] == 0.0;
}

// Edge e joins points e - 1 and e and owns the ghost slot ghostSlot(n, e); clamped when all three are fixed.
bool clampedEdge(const RodModel& m, int e)
{
    return e >= 1 && e < m.pointCount && fixedSlot(m, e - 1) && fixedSlot(m, e) &&
           fixedSlot(m, ghostSlot(m.pointCount, e));
}

void placeStill(RodModel& m, int slot, const Vector3& p)
{
    m.positions[slot] = p;
    m.predictedPositions[slot] = p;
    m.velocities[slot] = Vector3();
}

} // namespace

CarriedPoints carriedByHold(const RodModel& model, int point)
{
    CarriedPoints run;
    if (point < 0 || point >= model.pointCount ||
        model.invMasses.size() < static_cast<std::size_t>(2 * model.pointCount)) {
        return run;
    }
    run.first = point;
    run.last = point;
    // Edge e ends at point e, so edge first lies just before the run and edge last + 1 just after
    // it. clampedEdge refuses 0 and pointCount, which stops both walks at the rod's ends.
    while (clampedEdge(model, run.first)) {
        --run.first;
    }
    while (clampedEdge(model, run.last + 1)) {
        ++run.last;
    }
    return run;
}

Vector3 holdRodPoint(RodModel& model, int point, bool pointIsFixed, const Vector3& target)
{
    const int n = model.pointCount;
    const std::size_t slots = static_cast<std::size_t>(2 * n);
    if (point < 0 || point >= n || model.positions.size() < slots || model.predictedPositions.size() < slots ||
        model.velocities.size() < slots || model.invMasses.size() < slots) {
        return target;
    }
    const CarriedPoints run = pointIsFixed ? carriedByHold(model, point) : CarriedPoints{point, point};
    const int first = run.first;
    const int last = run.last;
    Vector3 shift = target - model.positions[point];
    for (int i = first; i <= last; ++i) {
        // With the ground at 0, a held point at y = 3 and a carried one at y = 1, a target at y =
        // 0 asks for -3 but gets -1, so the held point lands at 2.
        shift.y = std::max(shift.y, model.ground_height - model.positions[i].y);
    }
    for (int i = first; i <= last; ++i) {
        placeStill(model, i, model.positions[i] + shift);
    }
    for (int e = first + 1; e <= last; ++e) {
        placeStill(model, ghostSlot(n, e), model.positions[ghostSlot(n, e)] + shift);
    }
    return model.positions[point];
}
