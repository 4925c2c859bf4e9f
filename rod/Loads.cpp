/*
 * Applies timed point loads and imposed motions to a rod model, and explains in words why an entry
 * is unusable. The step functions walk the model's own lists, drop entries that fail a quiet test,
 * and scale the rest by the part of the step that overlaps the entry's time window. Motions write
 * positions directly, while loads change either velocities or the direct solver's targets. The
 * error functions return an empty string for a usable entry, and they refuse some entries that the
 * step functions would still carry out.
 */
#include "rod/Loads.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>

#include "math/Tolerances.h"
#include "rod/EndTurning.h"
#include "rod/RodModel.h"

namespace {

constexpr double quarterTurn = 1.57079632679489661923;

bool finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The comparison rejects a NaN duration as well as a negative one, yet lets infinity through,
// which is how an entry lasts for ever.
bool finiteWindow(double start, double duration) { return std::isfinite(start) && duration >= 0.0; }

// Whether the model is built far enough to index every slot of its rod.
bool built(const RodModel& m)
{
    // Points take slots 0 to n - 1 and the ghost of edge e takes slot n + e, hence twice the point
    // count. A negative count becomes 0 before the cast, which would otherwise turn it into a huge
    // size.
    const std::size_t slots = 2 * static_cast<std::size_t>(m.pointCount > 0 ? m.pointCount : 0);
    return m.pointCount > 0 && m.invMasses.size() >= slots && m.positions.size() >= slots &&
           m.predictedPositions.size() >= slots && m.velocities.size() >= slots;
}

// A zero inverse mass marks a fixed slot. The index is not checked, so callers test built() and
// the range first.
bool fixedSlot(const RodModel& m, int slot) { return m.invMasses[static_cast<std::size_t>(slot)] == 0.0; }

// Only -1 means not given. Other negative numbers count as named and fall to the range checks
// later.
bool named(int index) { return index != -1; }

// The slots a motion moves (an edge's two points and its ghost, or one point), or none when the
// steps must leave it alone: not one target named, a target the rod lacks or that is movable, a
// turn asked of a point, or a value that is not a number.
int motionSlots(const RodModel& m, const ImposedMotion& motion, int slots[3])
{
    // The two named() results are equal when both or neither target is given. A negative duration
    // passes here, but activeSpan then gives it no time.
    if (!built(m) || named(motion.edge) == named(motion.point) || !finite(motion.velocity) ||
        !std::isfinite(motion.turnRate) || !std::isfinite(motion.start) || std::isnan(motion.duration)) {
        return 0;
    }
    const int n = m.pointCount;
    if (named(motion.edge)) {
        const int e = motion.edge;
        // Edge e joins points e - 1 and e, so edges count from 1. With 5 points, edge 2 moves
        // slots 1, 2 and 7. The range tests must stay ahead of the slot lookups.
        if (e < 1 || e > m.edgeCount || !fixedSlot(m, e - 1) || !fixedSlot(m, e) || !fixedSlot(m, n + e)) {
            return 0;
        }
        slots[0] = e - 1;
        slots[1] = e;
        slots[2] = n + e;
        return 3;
    }
    const int p = motion.point;
    if (p < 0 || p >= n || !fixedSlot(m, p) || motion.turnRate != 0.0) {
        return 0;
    }
    slots[0] = p;
    return 1;
}

// Whether a load can act: a rod point of a built model, a finite force and window.
bool loadApplies(const RodModel& m, const PointLoad& load)
{
    return built(m) && load.point >= 0 && load.point < m.pointCount && finite(load.force) &&
           finiteWindow(load.start, load.duration);
}

// Text beyond 239 characters is cut off. The values go through C variable arguments, so pass
// numbers or C strings, not std::string.
template <typename... Values> std::string format(const char* pattern, Values... values)
{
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
int fixedNeighbourLeft(const RodModel& m, int point, int movedFirst, int movedLast)
{
    // For edge 2 the moved range is points 1 to 2: from point 1 this looks at 0 and 2, skips 2
    // because it moves along, and reports 0 if that is fixed.
    for (const int q : {point - 1, point + 1}) {
        if (q >= 0 && q < m.pointCount && (q < movedFirst || q > movedLast) && fixedSlot(m, q)) {
            return q;
        }
    }
    return -1;
}

bool clampedEdge(const RodModel& m, int e)
{
    return e >= 1 && e <= m.edgeCount && fixedSlot(m, e - 1) && fixedSlot(m, e) && fixedSlot(m, m.pointCount + e);
}

} // namespace

// Length of the overlap between the window and the interval. A window starting at 0.2 s for 0.5 s
// covers 0.1 s of a step from 0 to 0.3 s. Because partial steps count by their share, the spans of
// consecutive steps add up to the whole window. An infinite duration leaves the interval's end as
// the limit.
double activeSpan(double start, double duration, double from, double to)
{
    if (!finiteWindow(start, duration)) {
        return 0.0;
    }
    const double low = std::max(from, start);
    const double high = std::min(to, start + duration);
    return high > low ? high - low : 0.0;
}

// The window includes its start but not its end, so back-to-back windows do not both hold at the
// shared instant, and a zero duration is never active.
bool activeAt(double start, double duration, double time)
{
    return finiteWindow(start, duration) && start <= time && time < start + duration;
}

std::string loadError(const RodModel& model, const PointLoad& load)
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
    // Written as a negation so that NaN is refused too.
    if (!(load.duration >= 0.0)) {
        return format("load on point %d: the duration must be at least 0 s", p);
    }
    // Checked last because the lookup needs the built model and valid index established above.
    if (fixedSlot(model, load.point)) {
        return format("load on point %d: the point is fixed, so the load would move nothing", p);
    }
    return "";
}

// Stricter than motionSlots: a fixed neighbour left behind and too large a turn per step are
// reported only here, and imposeMotions does not test for them. The order matters, since later
// checks index slots that earlier ones prove to exist.
std::string motionError(const RodModel& model, const ImposedMotion& motion)
{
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
        // Both ends are tried with the whole edge as the moved range, so neither end is taken for
        // the other's fixed neighbour.
        for (const int p : {e - 1, e}) {
            const int q = fixedNeighbourLeft(model, p, e - 1, e);
            if (q >= 0) {
                return what +
                       format(": fixed point %d holds its point %d by an edge that the motion would stretch", q, p);
            }
        }
        // The limit is on the angle per step, in either direction. With a step of 0.01 s, 100
        // rad/s gives 1 rad and passes, while 200 rad/s gives 2 rad and is refused; the message
        // then names about 157 rad/s as the most allowed.
        const double perStep = std::fabs(motion.turnRate) * model.timeStep;
        if (perStep > quarterTurn) {
            return what + format(": turns %g rad a step, more than a quarter turn (at most %g rad/s at a step "
                                 "of %g s)",
                                 perStep, quarterTurn / model.timeStep, model.timeStep);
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
        // The edge between neighbouring points carries the higher point's number, so points 3 and
        // 4 give edge 4. It is suggested only if it is clamped.
        const int e = std::max(p, q);
        return what + format(": fixed point %d holds it by an edge that the motion would stretch", q) +
               (clampedEdge(model, e) ? format("; move clamped edge %d instead", e) : std::string());
    }
    return "";
}

// Moves each target by its velocity times its active time between the two instants. Calling it
// with from later than to runs the motion backwards. Motions on the same slot add up.
void imposeMotions(RodModel& model, double from, double to)
{
    for (const ImposedMotion& motion : model.motions) {
        int slots[3];
        const int count = motionSlots(model, motion, slots);
        if (count == 0) {
            continue;
        }
        // activeSpan needs its interval in ascending order, so a backward call swaps the ends and
        // negates the result: from 0.3 to 0.2 s inside the window gives -0.1 s.
        const double span = from <= to ? activeSpan(motion.start, motion.duration, from, to)
                                       : -activeSpan(motion.start, motion.duration, to, from);
        if (span == 0.0) {
            continue;
        }
        const Vector3 shift = motion.velocity * span;
        for (int k = 0; k < count; ++k) {
            Vector3& x = model.positions[static_cast<std::size_t>(slots[k])];
            x = x + shift;
            model.predictedPositions[static_cast<std::size_t>(slots[k])] = x;
        }
        const int e = motion.edge;
        // The count test comes first because a point motion has edge -1, which must not be used as
        // an index. An edge of nearly no length has no axis to turn about, so it keeps its shift
        // and skips the turn.
        if (count < 3 || motion.turnRate == 0.0 ||
            !(length(model.positions[static_cast<std::size_t>(e)] - model.positions[static_cast<std::size_t>(e - 1)]) >
              tolerance::degenerateLength)) {
            continue;
        }
        // The edge's points lie on its axis, so the turn moves its ghost alone.
        const double angle = motion.turnRate * span;
        turnEdgeAboutItsAxis(model, e, angle);
        // The loop above copied the ghost before it was turned, so its predicted position has to
        // be copied again.
        model.predictedPositions[static_cast<std::size_t>(slots[2])] =
            model.positions[static_cast<std::size_t>(slots[2])];
        // endTurn holds the last clamped edge's turn relative to the first's, so equal turns of
        // both cancel out. An edge that is both first and last counts once, as the last.
        if (e == lastClampedEdge(model)) {
            model.endTurn += angle;
        } else if (e == firstClampedEdge(model)) {
            model.endTurn -= angle;
        }
    }
}

// Gives each loaded point its whole impulse for the step at once, as a velocity change. A force of
// 2 N on an inverse mass of 5 per kg, active for 0.01 s, adds 0.1 m/s.
void applyPointLoads(RodModel& model, double stepStart)
{
    const double stepEnd = stepStart + model.timeStep;
    for (const PointLoad& load : model.pointLoads) {
        if (!loadApplies(model, load)) {
            continue;
        }
        const std::size_t p = static_cast<std::size_t>(load.point);
        const double w = model.invMasses[p];
        const double span = activeSpan(load.start, load.duration, stepStart, stepEnd);
        if (w != 0.0 && span > 0.0) {
            model.velocities[p] = model.velocities[p] + load.force * (w * span);
        }
    }
}

// The direct solver's counterpart of applyPointLoads: the load shifts the target positions instead
// of the velocities. It adds to the stored values, so it must run once per sub-step, after the
// inertial targets are set. With 2 N, h = 0.01 s, a span of 0.005 s and an inverse mass of 5 per
// kg, the point's target moves 0.0005 m.
void addPointLoadsToTargets(RodModel& model, double subStart, double h)
{
    DirectSolverState& d = model.direct;
    const int n = model.pointCount;
    if (d.inertial.size() < static_cast<std::size_t>(2 * n) || d.inverseMass.size() < static_cast<std::size_t>(2 * n)) {
        return;
    }
    for (const PointLoad& load : model.pointLoads) {
        if (!loadApplies(model, load)) {
            continue;
        }
        const int p = load.point;
        const double w = d.inverseMass[static_cast<std::size_t>(p)];
        const double span = activeSpan(load.start, load.duration, subStart, subStart + h);
        if (!(w > 0.0) || !(span > 0.0)) {
            continue;
        }
        // h^2 times the mean force over the sub-step, span / h of the load, over the mass.
        const Vector3 move = load.force * (h * span * w);
        d.inertial[static_cast<std::size_t>(p)] = d.inertial[static_cast<std::size_t>(p)] + move;
        model.predictedPositions[static_cast<std::size_t>(p)] =
            model.predictedPositions[static_cast<std::size_t>(p)] + move;
        // Point p ends edge p and begins edge p + 1. Each movable ghost takes half the shift, as
        // far as the edge's midpoint goes when one end moves, so equal loads on both ends carry
        // the ghost the full distance. The range test drops the missing edge at either end of the
        // rod.
        for (const int e : {p, p + 1}) {
            const std::size_t g = static_cast<std::size_t>(n + e);
            if (e >= 1 && e <= model.edgeCount && d.inverseMass[g] > 0.0) {
                d.inertial[g] = d.inertial[g] + 0.5 * move;
                model.predictedPositions[g] = model.predictedPositions[g] + 0.5 * move;
            }
        }
    }
}

std::string describeLoad(const PointLoad& load)
{
    return format("point %d: (%g, %g, %g) N ", load.point, load.force.x, load.force.y, load.force.z) +
           window(load.start, load.duration);
}

// Does no checking: a motion naming both targets is described by its edge, and one naming neither
// reads as point -1.
std::string describeMotion(const ImposedMotion& motion)
{
    const bool onEdge = named(motion.edge);
    std::string text = onEdge ? format("edge %d: ", motion.edge) : format("point %d: ", motion.point);
    text += format("(%g, %g, %g) m/s", motion.velocity.x, motion.velocity.y, motion.velocity.z);
    if (motion.turnRate != 0.0) {
        text += format(", turning %g rad/s", motion.turnRate);
    }
    return text + " " + window(motion.start, motion.duration);
}
