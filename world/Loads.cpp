/*
 * Applies timed forces and imposed motions to a rod over an interval of simulated time, and words
 * the reasons for refusing them. Both imposeMotions and applyPointLoads scale by activeSpan, the
 * overlap of an entry's window with the interval, so a window that begins or ends within a step
 * counts only for its part. loadError and motionError explain a refusal to the user, while the
 * functions that act repeat their own checks and silently skip an entry that fails them.
 */
#include "world/Loads.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>

#include "math/Tolerances.h"
#include "world/EndTurning.h"
#include "world/Rod.h"

namespace {

constexpr double quarterTurn = 1.57079632679489661923;

bool finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The comparison is false for a duration that is not a number, and lets an infinite one through.
bool finiteWindow(double start, double duration) { return std::isfinite(start) && duration >= 0.0; }

// Whether the model is built far enough to index every slot of its rod.
bool built(const Rod& m)
{
    // Each rod point has a ghost slot as well, hence twice the point count; a negative count is
    // taken as 0 before the cast to an unsigned type.
    const std::size_t slots = 2 * static_cast<std::size_t>(m.pointCount > 0 ? m.pointCount : 0);
    return m.pointCount > 0 && m.invMasses.size() >= slots && m.fixed.size() >= slots && m.positions.size() >= slots &&
           m.predictedPositions.size() >= slots && m.velocities.size() >= slots;
}

// Held by both solvers: the position-based one's inverse mass 0, the direct one's fixed flag.
bool fixedSlot(const Rod& m, int slot)
{
    const std::size_t s = static_cast<std::size_t>(slot);
    return m.invMasses[s] == 0.0 && m.fixed[s] != 0;
}

// Only -1 means unset. Another negative index counts as named and is then refused by the range
// checks.
bool named(int index) { return index != -1; }

// The slots a motion moves (an edge's two points and its ghost, or one point), or none when the
// steps must leave it alone: not one target named, a target the rod lacks or that is movable, a
// turn asked of a point, or a value that is not a number.
int motionSlots(const Rod& m, const ImposedMotion& motion, int slots[3])
{
    // Equal answers from named mean both targets or neither. A negative duration passes here, but
    // activeSpan then gives 0, so the motion still does nothing.
    if (!built(m) || named(motion.edge) == named(motion.point) || !finite(motion.velocity) ||
        !std::isfinite(motion.turnRate) || !std::isfinite(motion.start) || std::isnan(motion.duration)) {
        return 0;
    }
    const int n = m.pointCount;
    if (named(motion.edge)) {
        const int e = motion.edge;
        if (e < 1 || e > m.edgeCount || !fixedSlot(m, e - 1) || !fixedSlot(m, e) || !fixedSlot(m, ghostSlot(n, e))) {
            return 0;
        }
        slots[0] = e - 1;
        slots[1] = e;
        slots[2] = ghostSlot(n, e);
        return 3;
    }
    const int p = motion.point;
    if (p < 0 || p >= n || !fixedSlot(m, p) || motion.turnRate != 0.0) {
        return 0;
    }
    // The other two slots stay unset, so a caller may read only as many as the returned count.
    slots[0] = p;
    return 1;
}

// Whether a load can act: a rod point of a built model, a finite force and window.
bool appliesTo(const Rod& m, const PointLoad& load)
{
    return built(m) && load.point >= 0 && load.point < m.pointCount && finite(load.force) &&
           finiteWindow(load.start, load.duration);
}

template <typename... Values> std::string format(const char* pattern, Values... values)
{
    // Longer text is cut to fit. The values go on to a C variadic function, so a std::string
    // cannot be passed.
    char text[240];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

std::string window(double start, double duration)
{
    return std::isinf(duration) && duration > 0.0 ? format("from %g s for ever", start)
                                                  : format("from %g s for %g s", start, duration);
}

// A fixed point next to the moved one that the motion leaves behind: the edge between the two
// would be stretched by the whole motion. -1 when there is none.
int fixedNeighbourLeft(const Rod& m, int point, int movedFirst, int movedLast)
{
    // When edge 4 moves, points 3 and 4 go together: for point 3 only point 2 is looked at, since
    // 4 lies in the moved range.
    for (const int q : {point - 1, point + 1}) {
        if (q >= 0 && q < m.pointCount && (q < movedFirst || q > movedLast) && fixedSlot(m, q)) {
            return q;
        }
    }
    return -1;
}

bool clampedEdge(const Rod& m, int e)
{
    return e >= 1 && e <= m.edgeCount && fixedSlot(m, e - 1) && fixedSlot(m, e) &&
           fixedSlot(m, ghostSlot(m.pointCount, e));
}

} // namespace

double activeSpan(double start, double duration, double from, double to)
{
    if (!finiteWindow(start, duration)) {
        return 0.0;
    }
    const double low = std::max(from, start);
    // A window from 0.5 s for 1 s against a step from 1.4 to 1.6 gives low 1.4 and high 1.5, so
    // 0.1 s. An infinite duration leaves high at the step's end.
    const double high = std::min(to, start + duration);
    return high > low ? high - low : 0.0;
}

bool loadApplies(const Rod& rod, const PointLoad& load) { return appliesTo(rod, load); }

bool activeAt(double start, double duration, double time)
{
    // The end is excluded, so of two windows that meet at 2 s only the later is active at 2 s, and
    // a window of 0 s is never active.
    return finiteWindow(start, duration) && start <= time && time < start + duration;
}

std::string loadError(const Rod& model, const PointLoad& load)
{
    const int p = load.point;
    if (!built(model) || load.point < 0 || load.point >= model.pointCount) {
        return model.pointCount > 0 ? format("load on point %d: the rod has points 0 to %d", p, model.pointCount - 1)
                                    : format("load on point %d: there is no rod", p);
    }
    if (!finite(load.force)) {
        return format("load on point %d: the force must be finite (N)", p);
    }
    if (!std::isfinite(load.start)) {
        return format("load on point %d: the start must be a finite time (s)", p);
    }
    if (!(load.duration >= 0.0)) {
        return format("load on point %d: the duration must be at least 0 s", p);
    }
    // Only this message refuses a fixed point: loadApplies accepts it, and applyPointLoads passes
    // over it by its inverse mass of 0.
    if (fixedSlot(model, load.point)) {
        return format("load on point %d: the point is fixed, so the load would move nothing", p);
    }
    return "";
}

std::string motionError(const Rod& model, const ImposedMotion& motion, double timeStep)
{
    // Comes first because the wording of every later message depends on which target is named.
    if (named(motion.edge) == named(motion.point)) {
        return named(motion.edge) ? "motion: names both an edge and a point; give one of them"
                                  : "motion: names neither a clamped edge nor a fixed point";
    }
    const bool onEdge = named(motion.edge);
    const std::string what =
        onEdge ? format("motion of edge %d", motion.edge) : format("motion of point %d", motion.point);
    if (!finite(motion.velocity) || !std::isfinite(motion.turnRate)) {
        return what + ": the velocity (m/s) and the turn rate (rad/s) must be finite";
    }
    if (!std::isfinite(motion.start) || !(motion.duration >= 0.0)) {
        return what + ": the start must be a finite time and the duration at least 0 s";
    }
    if (!built(model)) {
        return what + ": there is no rod";
    }
    const int n = model.pointCount;
    if (onEdge) {
        const int e = motion.edge;
        if (e < 1 || e > model.edgeCount) {
            return what + format(": the rod has edges 1 to %d", model.edgeCount);
        }
        if (!clampedEdge(model, e)) {
            return what + ": the edge is not clamped (its two points and its ghost point fixed)";
        }
        for (const int p : {e - 1, e}) {
            const int q = fixedNeighbourLeft(model, p, e - 1, e);
            if (q >= 0) {
                return what +
                       format(": fixed point %d holds its point %d by an edge that the motion would stretch", q, p);
            }
        }
        // The limit holds for both directions of turning. At a step of 1/60 s it is about 94.2
        // rad/s, so 100 rad/s, or 1.67 rad a step, is refused.
        const double perStep = std::fabs(motion.turnRate) * timeStep;
        if (perStep > quarterTurn) {
            return what + format(": turns %g rad a step, more than a quarter turn (at most %g rad/s at a step "
                                 "of %g s)",
                                 perStep, quarterTurn / timeStep, timeStep);
        }
        return "";
    }
    const int p = motion.point;
    if (p < 0 || p >= n) {
        return what + format(": the rod has points 0 to %d", n - 1);
    }
    if (!fixedSlot(model, p)) {
        return what + ": the point is movable; a motion moves only a fixed point or a clamped edge";
    }
    if (motion.turnRate != 0.0) {
        return what + ": a point has no axis to turn about; turn a clamped edge instead";
    }
    const int q = fixedNeighbourLeft(model, p, p, p);
    if (q >= 0) {
        // Edge i joins points i - 1 and i, so the larger number names the edge: points 4 and 5
        // share edge 5. It is suggested only if its ghost is fixed too.
        const int e = std::max(p, q);
        return what + format(": fixed point %d holds it by an edge that the motion would stretch", q) +
               (clampedEdge(model, e) ? format("; move clamped edge %d instead", e) : std::string());
    }
    return "";
}

void imposeMotions(Rod& model, double from, double to)
{
    for (const ImposedMotion& motion : model.motions) {
        int slots[3];
        const int count = motionSlots(model, motion, slots);
        if (count == 0) {
            continue;
        }
        // An interval given backwards undoes the motion: at 2 m/s, going from 1.0 to 0.9 s gives a
        // span of -0.1 s and a shift of -0.2 m.
        const double span = from <= to ? activeSpan(motion.start, motion.duration, from, to)
                                       : -activeSpan(motion.start, motion.duration, to, from);
        if (span == 0.0) {
            continue;
        }
        const Vector3 shift = motion.velocity * span;
        for (int k = 0; k < count; ++k) {
            Vector3& x = model.positions[static_cast<std::size_t>(slots[k])];
            x = x + shift;
            // Position and prediction are kept equal, so the held point shows no difference
            // between the two.
            model.predictedPositions[static_cast<std::size_t>(slots[k])] = x;
        }
        const int e = motion.edge;
        // The count is tested first because a point motion has e at -1, which must not index the
        // positions. The negated comparison also skips a length that is not a number, as no axis
        // can be taken from it.
        if (count < 3 || motion.turnRate == 0.0 ||
            !(length(model.positions[static_cast<std::size_t>(e)] - model.positions[static_cast<std::size_t>(e - 1)]) >
              tolerance::degenerateLength)) {
            continue;
        }
        // The edge's points lie on its axis, so the turn moves its ghost alone.
        const double angle = motion.turnRate * span;
        // Runs after the shift has moved both points and the ghost, so the axis has travelled with
        // the ghost.
        turnEdgeAboutItsAxis(model, e, angle);
        model.predictedPositions[static_cast<std::size_t>(slots[2])] =
            model.positions[static_cast<std::size_t>(slots[2])];
        // endTurn measures the far end against the start, so turning the start by 0.1 rad counts
        // as -0.1. A rod with a single clamped edge takes this first branch, and clamped edges
        // between the two outermost leave the total alone.
        if (e == lastClampedEdge(model)) {
            model.endTurn += angle;
        } else if (e == firstClampedEdge(model)) {
            model.endTurn -= angle;
        }
    }
}

void applyPointLoads(Rod& model, double stepStart, double timeStep)
{
    const double stepEnd = stepStart + timeStep;
    for (const PointLoad& load : model.pointLoads) {
        if (!appliesTo(model, load)) {
            continue;
        }
        const std::size_t p = static_cast<std::size_t>(load.point);
        const double w = model.invMasses[p];
        // Only the part of the step inside the window pushes the point, so the impulse given does
        // not depend on how steps fall across the window's ends.
        const double span = activeSpan(load.start, load.duration, stepStart, stepEnd);
        if (w != 0.0 && span > 0.0) {
            // Force times inverse mass times time: 2 N on a point of inverse mass 10 per kg for
            // 0.01 s adds 0.2 m/s.
            model.velocities[p] = model.velocities[p] + load.force * (w * span);
        }
    }
}

// A load of -1 N along y on point 9 reads "point 9: (0, -1, 0) N from 0 s for 2 s".
std::string describeLoad(const PointLoad& load)
{
    return format("point %d: (%g, %g, %g) N ", load.point, load.force.x, load.force.y, load.force.z) +
           window(load.start, load.duration);
}

std::string describeMotion(const ImposedMotion& motion)
{
    const bool onEdge = named(motion.edge);
    std::string text = onEdge ? format("edge %d: ", motion.edge) : format("point %d: ", motion.point);
    text += format("(%g, %g, %g) m/s", motion.velocity.x, motion.velocity.y, motion.velocity.z);
    // The turn is named only when there is one, as in "edge 1: (0, 0, 0) m/s, turning 3 rad/s from
    // 0 s for ever".
    if (motion.turnRate != 0.0) {
        text += format(", turning %g rad/s", motion.turnRate);
    }
    return text + " " + window(motion.start, motion.duration);
}
