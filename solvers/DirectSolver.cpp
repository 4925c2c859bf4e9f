#include "solvers/DirectSolver.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "constraints/DarbouxClosedForm.h"
#include "constraints/DarbouxConstraint.h"
#include "constraints/EdgeConstraints.h"
#include "constraints/EdgeContact.h"
#include "constraints/WiderEncoding.h"
#include "contact/Contact.h"
#include "contact/Ground.h"
#include "math/BandedCholesky.h"
#include "math/Compare.h"
#include "math/Tolerances.h"
#include "solvers/DirectContact.h"
#include "solvers/RodThreads.h"
#include "world/Console.h"
#include "world/Loads.h"
#include "world/Rod.h"
#include "world/WorldSettings.h"

namespace {

constexpr int rowsPerEdge = 6; // stretch, bisector, ghost distance; then bend and twist, 3 rows
constexpr int stretchRow = 0;
constexpr int bisectorRow = 1;
constexpr int ghostDistanceRow = 2;
constexpr int bendTwistRow = 3;
constexpr int ldab = DirectSolverState::bandwidth + 1;
constexpr int maxSlotRows = 15; // a rod point's rows: three bend-and-twist groups, two edges
// A step's iterations stop early once every row's equation is met to convergedViolation (in the
// row's own units: m, m^2 or radians) and no point is pushed by more than convergedMove (m), as
// when the rod rests: rounding is all that is left. (At 1e-6 a settling helix stopped 1e-5 of its
// length short of its shape.)
constexpr double convergedViolation = 1e-10;
constexpr double convergedMove = 1e-10;
// The line search: at most lineSearchCuts halvings of an update, each fraction t accepted when
// the merit falls by lineSearchDecrease of what its slope promises (Armijo).
constexpr int lineSearchCuts = 10;
constexpr double lineSearchDecrease = 1e-4;
// A hard row's stand-in compliance in the merit, as a fraction of its diagonal of the system.
constexpr double hardRowCompliance = 1e-6;
// A (sub-)step is accepted when its iterations stopped early, or when they leave every edge's
// stretch equation within this fraction of its rest length (largestHardRowShare); otherwise
// it is taken again as two halves. Far from its solution the Newton iteration converges only
// linearly here (the system leaves out the constraints' second derivatives, and the rod's
// multipliers are large), so a step rarely meets its equations to rounding while the rod whips;
// what matters for the rod is that it stays whole. An unconverged step is not the implicit one,
// and what it leaves unbalanced becomes velocity: at 0.1, a rod hung taut between its two fixed
// ends (scene 2, 99 points, 4 iterations) gained energy step by step and tore by 8 s; at 0.05 it
// holds within 2%, at 1.01 solves a step with its ghosts started on their circles
// (startGhostsAtRestDistance; 2.6 before). At 0.02 the falling free rods took 4 to 12 times the
// solves.
constexpr double acceptedRowError = 0.05;
// The ghost's own rows, its distance from its edge's middle and its offset from the bisecting
// plane, are held to this looser bound instead. The material frame takes from its ghost only the
// direction about the edge (the ghost's part across it), so what a ghost's rows leave unmet moves
// no frame and strains no edge; it only shifts the lever of its edge's rotary inertia, and every
// sub-step starts the ghosts back at their rest distance (startGhostsAtRestDistance). Held to 5%
// they split most of the rejected sub-steps of a 4201-point rod whipping at its free end (1.93
// solves a step; 1.27 at this bound, 1.05 with its edges started at rest length too). They are not
// idle: a ghost left 20% off its circle fed a rod hung taut between its ends (41 points) until an
// edge was 5.7% long, where 10% and 15% held it at 3%; and the bound keeps each ghost well clear of
// its edge's line, where the frame would lose its direction.
constexpr double acceptedGhostError = 0.15;
// Nor is a (sub-)step accepted, unless its iterations stopped early, that leaves a joint's twist
// equation off by more than this (the twist component of the Darboux vector, about a radian per
// unit). The frames' turn about the edges is carried by the ghosts alone, and what a step leaves
// of it unbalanced becomes their spin; the rows that hold the rod together do not see it once the
// ghosts start on their circles (startGhostsAtRestDistance). A free rod one of whose end joints was
// turned by 2.8 rad, one Newton iteration a step, kept sub-steps whose twist was a radian and more
// off, and rang for a dozen steps where it settles in three.
constexpr double acceptedTwistError = 0.05;
// Nor is a (sub-)step accepted that carries a joint past half a turn, or leaves two neighbouring
// edges' frames turned more than 0.95 of a half turn apart: the Darboux vector, 2 tan(theta / 2)
// about the axis of their turn, knows the turn only within a half turn, and a joint carried past
// it loses a whole turn of twist (seen when a twisted rod's loop sprang open: a joint went from
// 0.45 to 0.94 of a half turn in one step, and the rod's linking number from 10 to 9). A joint
// that passed shows as its vector reversed (passedHalfTurn); X = 1 + tr(FA^T FB) = 2 + 2 cos theta
// is below 2 - 2 cos(0.05 pi) past 0.95. (A straight rod clamped at both ends and turned 14 times
// holds 0.9 of a half turn at each of 31 joints: a bound at three quarters made it lose turns.)
constexpr double acceptedJointX = 2.0 - 2.0 * 0.98768834059513777;

// Whether a joint's Darboux vector went from a to b through half a turn: reversed, and both long
// (past a quarter turn, 2 tan(theta / 2) > 2), where a joint that passes through no turn at all is
// short.
inline bool passedHalfTurn(const Vector3& a, const Vector3& b)
{
    return dot(a, b) < 0.0 && dot(a, a) > 4.0 && dot(b, b) > 4.0;
}
// Nor is a (sub-)step accepted, with contact, whose iterations leave a pair of edges closer than
// this fraction of 2r: contact rows not met, as when a turned rod squeezes a loop faster than its
// cut updates let the contact push back.
constexpr double acceptedGapFraction = 0.95;

int firstRow(int edge) { return rowsPerEdge * (edge - 1); }

// The second point of edge e of a rod of n points: e, or 0 for a ring's closing edge (e = n).
constexpr int edgeEndPoint(int n, int e) { return e < n ? e : 0; }

// The slots of each row, in the order of the constraint function's points; -1 past them.
void fillRowSlots(DirectSolverState& d, int n, int edges)
{
    for (int& s : d.rowSlot) {
        s = -1;
    }
    auto set = [&](int row, std::initializer_list<int> slots) {
        int k = 0;
        for (const int s : slots) {
            d.rowSlot[static_cast<std::size_t>(row) * DirectSolverState::maxRowPoints + k++] = s;
        }
    };
    const RodSlots layout{n, edges};
    for (int e = 1; e <= edges; ++e) {
        const int r = firstRow(e);
        const int b = layout.edgeEnd(e);
        set(r + stretchRow, {e - 1, b});
        set(r + bisectorRow, {e - 1, b, ghostSlot(n, e)});
        set(r + ghostDistanceRow, {e - 1, b, ghostSlot(n, e)});
        if (layout.hasJoint(e)) {
            const int next = layout.nextEdge(e);
            for (int k = 0; k < 3; ++k) {
                set(r + bendTwistRow + k, {e - 1, b, layout.edgeEnd(next), ghostSlot(n, e), ghostSlot(n, next)});
            }
        }
    }
}

// For every slot, the (row, point) entries that involve it: rowGradient indices, ascending rows.
void fillSlotEntries(DirectSolverState& d)
{
    for (int& c : d.slotEntryCount) {
        c = 0;
    }
    for (int row = 0; row < d.rows; ++row) {
        for (int k = 0; k < DirectSolverState::maxRowPoints; ++k) {
            const int entry = row * DirectSolverState::maxRowPoints + k;
            const int s = d.rowSlot[entry];
            if (s >= 0) {
                const std::size_t at = static_cast<std::size_t>(s) * maxSlotRows + d.slotEntryCount[s]++;
                d.slotEntry[at] = entry;
                d.slotEntryRow[at] = row;
            }
        }
    }
}

// The Newton system works in coordinates q in which the ghosts carry rotary inertia and no
// translational mass: the rod points as they are and, for each movable ghost g of edge (a, b), its
// offset from the edge's middle, u = g - (a + b) / 2, with the diagonal mass of directSlotMass (the
// points' rho A l / 2, the offsets' rho J l / d^2: 1/2 rho J l omega^2 as u turns about the edge).
// Since g = u + (a + b) / 2, a row's gradient by q is its gradient by position with each movable
// ghost's gradient also added, halved, to its edge's points; the rows' point sets, and so the band,
// stay as they are. A fixed ghost is no coordinate and folds into nothing; a ghost whose edge has
// one fixed point folds into the other (the fixed point's entry is read by nothing).
// This folds edge e's ghost, once the rows that hold it are evaluated (the bend-and-twist rows at
// points e - 1 and e); edge by edge in ascending order, as the evaluation goes.
void foldGhostGradient(DirectSolverState& d, int n, int edges, int e, bool closing = false)
{
    constexpr int points = DirectSolverState::maxRowPoints;
    // Adds half of entry ghost of the row's gradients to its entries a and b.
    const auto fold = [&](int row, int ghost, int a, int b) {
        Vector3* grad = &d.rowGradient[static_cast<std::size_t>(row) * points];
        const Vector3 half = 0.5 * grad[ghost];
        grad[a] = grad[a] + half;
        grad[b] = grad[b] + half;
    };
    if (d.inverseMass[ghostSlot(n, e)] <= 0.0) {
        return;
    }
    // The rows of fillRowSlots that hold the ghost of edge e: its edge's bisector and distance
    // (points e - 1, e, ghost), and the bend-and-twist rows at point e - 1 (its ghost last, the
    // edge's points second and third) and at point e (its ghost fourth, first and second).
    // On a ring the joint before edge 1 is the closing edge's, the last evaluated: the caller folds
    // ghost 1 once it is in (closing).
    const RodSlots layout{n, edges};
    const int r = firstRow(e);
    const bool ringStart = layout.closed() && e == 1;
    if (ringStart != closing) {
        return;
    }
    fold(r + bisectorRow, 2, 0, 1);
    fold(r + ghostDistanceRow, 2, 0, 1);
    for (int k = 0; k < 3; ++k) {
        if (e > 1) {
            fold(firstRow(e - 1) + bendTwistRow + k, 4, 1, 2);
        } else if (ringStart) {
            fold(firstRow(edges) + bendTwistRow + k, 4, 1, 2);
        }
        if (layout.hasJoint(e)) {
            fold(r + bendTwistRow + k, 3, 0, 1);
        }
    }
}

// The offset q - q~ of slot s from its inertial target in the coordinates of foldGhostGradient:
// a movable ghost's is its own offset less the mean of its edge's points' (a fixed point sits on
// its target).
Vector3 offsetFromTarget(const DirectSolverState& d, int n, const Vector3* p, int s)
{
    const Vector3 offset = p[s] - d.inertial[s];
    if (s <= n || d.inverseMass[s] <= 0.0) {
        return offset;
    }
    const int a = s - n - 1;
    const int b = edgeEndPoint(n, s - n);
    return offset - 0.5 * ((p[a] - d.inertial[a]) + (p[b] - d.inertial[b]));
}

// The Newton move d.move, which is in the coordinates of foldGhostGradient, turned into the
// positions' moves: a movable ghost moves by its offset's move and with its edge's middle (fixed
// slots' moves are zero). What the line search, the contact sweep and the joints' check see is
// then how far the positions go.
void movesToPositions(DirectSolverState& d, int n)
{
    for (int s = ghostSlot(n, 1); s < d.slots; ++s) {
        if (d.inverseMass[s] > 0.0) {
            d.move[s] = d.move[s] + 0.5 * (d.move[s - n - 1] + d.move[edgeEndPoint(n, s - n)]);
        }
    }
}

// Slot s's move in the coordinates of foldGhostGradient, from the positions' moves of
// movesToPositions: a movable ghost's offset moves by its own move less its edge's middle's.
inline Vector3 coordinateMove(const DirectSolverState& d, int n, int s)
{
    if (s <= n || d.inverseMass[s] <= 0.0) {
        return d.move[s];
    }
    return d.move[s] - 0.5 * (d.move[s - n - 1] + d.move[edgeEndPoint(n, s - n)]);
}

// A ghost that turns about its edge moves on a circle, but its target goes on along the circle's
// tangent and lies outside it, by d (sqrt(1 + (w h)^2) - 1) for a turn of w h in the (sub-)step:
// the frames of a rod held taut between its two ends turn by up to a radian a step, and their
// targets lay up to 0.4 d off their ghost distance. Iterations started there spent themselves
// pulling the ghosts back in with moves along the tangent again, and the sub-step was split for
// a hard row left unmet (2.6 solves a step at 99 points, 3.1 at 421). So the iterations start with
// each movable ghost where its target points from its edge's middle, at its rest distance: the row
// that holds it is met from the start, and the targets, which define the step, are as they were.
// A sub-step that follows one kept unconverged starts as it is: that one left the rod at rest where
// its iterations stopped, ghosts perhaps far off their distance around an edge torn by a violent
// start, and putting them back at once against targets that stay off set back the sub-steps that
// bring the rod together (a rod of E = 1e12 Pa ended its first step with an edge at 1.26 times its
// rest length, against 1.009 when left).
void startGhostsAtRestDistance(const DirectRod& m)
{
    const DirectSolverState& d = m.direct;
    if (d.lastKeptUnconverged) {
        return;
    }
    const int n = m.rod.pointCount;
    Vector3* p = m.direct.iterate.data();
    for (int e = 1; e <= m.rod.edgeCount; ++e) {
        const int g = ghostSlot(n, e);
        if (d.inverseMass[g] <= 0.0) {
            continue;
        }
        const Vector3 middle = 0.5 * (p[e - 1] + p[edgeEndPoint(n, e)]);
        const Vector3 offset = p[g] - middle;
        const double distance = length(offset);
        if (distance > tolerance::degenerateLength) {
            p[g] = middle + (m.rod.ghostDistanceConstraints[e - 1].restLength / distance) * offset;
        }
    }
}

// An edge that turns fast has its target, its points' x + h v, off its length too: longer by
// l (sqrt(1 + (w h)^2) - 1) for a turn of w h, as its ghost's target lies off its circle. Along a
// rod whipping at its free end the iterations spent themselves pulling such edges back in, and the
// sub-steps were split for stretch left unmet. So the iterations start with the edges brought to
// their rest lengths first: restLengthSweeps Gauss-Seidel sweeps of the stretch rows over the
// predictions, there and back, each edge's points moved apart or together in the ratio of their
// inverse masses (a fixed point stays). Only where the iterations start changes: the targets, which
// define the step, stay as they are. (Over 300 steps of a 4201-point rod hanging from its first
// point: 1.27 solves a step without them, 1.03 with them.) Not after a sub-step kept unconverged,
// as for the ghosts (startGhostsAtRestDistance).
constexpr int restLengthSweeps = 2;

// A Gauss-Seidel sweep of the stretch rows over the points q, from the first edge to the last or
// back.
void sweepEdgesToRestLength(const DirectRod& m, Vector3* q, bool forward)
{
    const DirectSolverState& d = m.direct;
    for (int k = 1; k <= m.rod.edgeCount; ++k) {
        const int e = forward ? k : m.rod.edgeCount + 1 - k;
        const int b = edgeEndPoint(m.rod.pointCount, e);
        const double wa = d.inverseMass[e - 1];
        const double wb = d.inverseMass[b];
        const Vector3 edge = q[b] - q[e - 1];
        const double l = length(edge);
        if (wa + wb <= 0.0 || l <= tolerance::degenerateLength) {
            continue;
        }
        const Vector3 fix = ((l - m.rod.stretchConstraints[e - 1].restLength) / (l * (wa + wb))) * edge;
        q[e - 1] = q[e - 1] + wa * fix;
        q[b] = q[b] - wb * fix;
    }
}

void startEdgesAtRestLength(const DirectRod& m)
{
    DirectSolverState& d = m.direct;
    if (d.lastKeptUnconverged) {
        return;
    }
    const int n = m.rod.pointCount;
    Vector3* p = m.direct.iterate.data();
    // Both orders, averaged, so that a rod and its mirror image start alike. The second works in
    // d.move, which the iterations write before they read it.
    Vector3* q = d.move.data();
    std::copy(p, p + n, q);
    for (int sweep = 0; sweep < restLengthSweeps; ++sweep) {
        sweepEdgesToRestLength(m, p, sweep % 2 == 0);
        sweepEdgesToRestLength(m, q, sweep % 2 != 0);
    }
    for (int i = 0; i < n; ++i) {
        p[i] = 0.5 * (p[i] + q[i]);
    }
}

// Each load moves its point's inertial target (and the iterate that starts there) by h^2 F / m, F
// the load's mean over the sub-step [subStart, subStart + h] and m the point's translational mass,
// so the Newton system balances it. The movable ghosts of the point's edges take half of that, as
// they do of gravity: their offsets from their edges' middles feel no force.
void addPointLoadsToTargets(const DirectRod& m, double subStart, double h)
{
    DirectSolverState& d = m.direct;
    const int n = m.rod.pointCount;
    for (const PointLoad& load : m.rod.pointLoads) {
        if (!loadApplies(m.rod, load)) {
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
        d.iterate[static_cast<std::size_t>(p)] = d.iterate[static_cast<std::size_t>(p)] + move;
        for (const int e : {p == 0 && slotsOf(m.rod).closed() ? m.rod.edgeCount : p, p + 1}) {
            const std::size_t g = static_cast<std::size_t>(ghostSlot(n, e));
            if (e >= 1 && e <= m.rod.edgeCount && d.inverseMass[g] > 0.0) {
                d.inertial[g] = d.inertial[g] + 0.5 * move;
                d.iterate[g] = d.iterate[g] + 0.5 * move;
            }
        }
    }
}

// The inertial target x~ of every slot for a (sub-)step of length h, and the predictions set to
// it: a movable rod point's x + h v + h^2 g; a movable ghost's offset from its edge's middle goes
// on as it moves, u + h du/dt, without weight, so the ghost's target is its edge's middle's plus
// that offset: x + h v and the mean of the weight's share of its edge's points' targets. Fixed
// slots stay where they are. The point loads active from subStart move their points' targets
// (addPointLoadsToTargets). The predictions, where the iterations start, are the targets with the
// edges brought to their rest lengths (startEdgesAtRestLength) and then the ghosts put at their rest
// distance (startGhostsAtRestDistance).
void setInertialTargets(const DirectRod& m, double h, double subStart)
{
    DirectSolverState& d = m.direct;
    const int n = m.rod.pointCount;
    const Vector3* x = m.rod.positions.data();
    const Vector3* v = m.rod.velocities.data();
    const Vector3 fall = (h * h) * m.world.gravity;
    for (int s = 0; s < d.slots; ++s) {
        if (d.inverseMass[s] == 0.0) {
            d.inertial[s] = x[s];
        } else if (s < n) {
            d.inertial[s] = x[s] + h * v[s] + fall;
        } else {
            const double share = 0.5 * ((d.inverseMass[s - n - 1] > 0.0 ? 1.0 : 0.0) +
                                        (d.inverseMass[edgeEndPoint(n, s - n)] > 0.0 ? 1.0 : 0.0));
            d.inertial[s] = x[s] + h * v[s] + share * fall;
        }
        m.direct.iterate[s] = d.inertial[s];
    }
    addPointLoadsToTargets(m, subStart, h);
    startEdgesAtRestLength(m);
    startGhostsAtRestDistance(m);
}

// The compliances alpha / h^2 of every row for a (sub-)step of length h: l / stiffness, EA / l for
// stretch, EI / l for the two bending components of the Darboux vector and GJ / l for twist (l the
// mean of the two edges' rest lengths there); the ghost rows are hard. They change only with h and
// the material, so a step's iterations compute them once for each sub-step length.
void setCompliances(const DirectRod& m, double h)
{
    DirectSolverState& d = m.direct;
    const int edges = m.rod.edgeCount;
    const double h2 = h * h;
    const RodMaterial& mat = m.rod.material;
    const double ea = mat.youngModulus * mat.area();
    const double ei = mat.youngModulus * mat.secondMoment();
    const double gj = mat.shearModulus * mat.polarMoment();
    for (int e = 1; e <= edges; ++e) {
        const int r = firstRow(e);
        const double l = m.rod.stretchConstraints[e - 1].restLength;
        d.compliance[r + stretchRow] = l / ea / h2;
        d.compliance[r + bisectorRow] = 0.0;
        d.compliance[r + ghostDistanceRow] = 0.0;
        if (slotsOf(m.rod).hasJoint(e)) {
            const double lv = 0.5 * (l + m.rod.stretchConstraints[slotsOf(m.rod).nextEdge(e) - 1].restLength);
            const double stiffness[3] = {ei / lv, ei / lv, gj / lv};
            for (int k = 0; k < 3; ++k) {
                d.compliance[r + bendTwistRow + k] = 1.0 / (stiffness[k] * h2);
            }
        }
    }
    d.complianceStep = h;
}

// Values, gradients and compliances (alpha / h^2, h the sub-step; setCompliances) of every row at
// the current predictions, the gradients by the coordinates of foldGhostGradient. Returns how
// many bend-and-twist rows met half-turned frames; keeps the joints' smallest
// X = 1 + tr(FA^T FB) in d.smallestAlignment.
int evaluateRows(const DirectRod& m, double h)
{
    DirectSolverState& d = m.direct;
    const int n = m.rod.pointCount;
    const int edges = m.rod.edgeCount;
    if (h != d.complianceStep) {
        setCompliances(m, h);
    }
    const Vector3 rest(m.rod.bend_u, m.rod.bend_v, m.rod.twist);
    const Vector3* p = m.direct.iterate.data();
    int halfTurned = 0;
    double alignment = 4.0;
    // Filled anew at every edge and inner point (declared once: each is some hundred bytes that a
    // declaration in the loop would zero every time).
    // The joints four at a time (the closed form's lanes), a group ahead of the edges' rows.
    DarbouxEvaluation bends[4];
    int closedForm = 0; // the group's joints whose closed form applies, a bit each
    ScalarConstraint2 stretch;
    ScalarConstraint3 bisector;
    ScalarConstraint3 distance;

    const RodSlots layout{n, edges};
    const int lastJoint = layout.jointEdges();
    for (int e = 1; e <= edges; ++e) {
        const int r = firstRow(e);
        const Vector3& a = p[e - 1];
        const Vector3& b = p[layout.edgeEnd(e)];
        const Vector3& g = p[ghostSlot(n, e)];
        Vector3* grad = &d.rowGradient[static_cast<std::size_t>(r) * DirectSolverState::maxRowPoints];

        const double l = m.rod.stretchConstraints[e - 1].restLength;
        evaluateStretch(a, b, l, stretch);
        d.value[r + stretchRow] = stretch.value[0];
        grad[0] = stretch.gradient[0][0];
        grad[1] = stretch.gradient[1][0];

        evaluateBisector(a, b, g, bisector);
        d.value[r + bisectorRow] = bisector.value[0];
        for (int q = 0; q < 3; ++q) {
            grad[DirectSolverState::maxRowPoints + q] = bisector.gradient[q][0];
        }

        evaluateGhostDistance(a, b, g, m.rod.ghostDistanceConstraints[e - 1].restLength, distance);
        d.value[r + ghostDistanceRow] = distance.value[0];
        for (int q = 0; q < 3; ++q) {
            grad[2 * DirectSolverState::maxRowPoints + q] = distance.gradient[q][0];
        }

        if (layout.hasJoint(e)) {
            const int lane = (e - 1) % 4;
            if (lane == 0) {
                // Joints e .. e + 3; past the last joint a lane repeats it and is not read.
                int slots[4][DarbouxPointCount];
                for (int i = 0; i < 4; ++i) {
                    const int joint = std::min(e + i, lastJoint);
                    const int next = layout.nextEdge(joint);
                    const int at[DarbouxPointCount] = {joint - 1, layout.edgeEnd(joint), layout.edgeEnd(next),
                                                       ghostSlot(n, joint), ghostSlot(n, next)};
                    std::copy(at, at + DarbouxPointCount, slots[i]);
                }
                closedForm = evaluateDarbouxClosedFormQuad(p, slots, rest, bends);
            }
            DarbouxEvaluation& bend = bends[lane];
            if ((closedForm & (1 << lane)) == 0) {
                const int next = layout.nextEdge(e);
                const Vector3 points[DarbouxPointCount] = {a, b, p[layout.edgeEnd(next)], g, p[ghostSlot(n, next)]};
                bend = evaluateDarboux(points, rest);
            }
            if (!m.rod.restDarboux.empty()) {
                // The evaluations take one rest vector; a joint of its own adds its own to W.
                const Vector3 own = restDarbouxAt(m.rod, e);
                bend.value[0] = bend.darboux.x + own.x;
                bend.value[1] = bend.darboux.y + own.y;
                bend.value[2] = bend.darboux.z + own.z;
            }
            alignment = std::fmin(alignment, bend.x);
            // Half-turned frames have no Darboux vector: their rows go out of the solve (zero
            // gradients drop them), and so does anything not finite, which would spread through
            // the whole system.
            // (x * 0 is zero for a finite x and NaN for any other, and a sum of zeros stays zero:
            // one test for all the numbers, without a branch for each.)
            Vector3 zeros(bend.value[0] * 0.0, bend.value[1] * 0.0, bend.value[2] * 0.0);
            for (int q = 0; q < DarbouxPointCount; ++q) {
                for (int k = 0; k < 3; ++k) {
                    zeros = zeros + 0.0 * bend.gradient[q][k];
                }
            }
            const bool finite = zeros.x + zeros.y + zeros.z == 0.0;
            if (bend.halfTurned || !finite) {
                ++halfTurned;
                for (int k = 0; k < 3; ++k) {
                    bend.value[k] = 0.0;
                    for (int q = 0; q < DarbouxPointCount; ++q) {
                        bend.gradient[q][k] = Vector3();
                    }
                }
            }
            for (int k = 0; k < 3; ++k) {
                d.value[r + bendTwistRow + k] = bend.value[k];
                for (int q = 0; q < DarbouxPointCount; ++q) {
                    grad[(bendTwistRow + k) * DirectSolverState::maxRowPoints + q] = bend.gradient[q][k];
                }
            }
        }
        foldGhostGradient(d, n, edges, e);
    }
    if (layout.closed()) {
        foldGhostGradient(d, n, edges, 1, true);
    }
    d.smallestAlignment = alignment;
    return halfTurned;
}

// Whether any of the row's points can move.
bool rowMoves(const DirectSolverState& d, int row)
{
    for (int k = 0; k < DirectSolverState::maxRowPoints; ++k) {
        const int s = d.rowSlot[static_cast<std::size_t>(row) * DirectSolverState::maxRowPoints + k];
        if (s >= 0 && d.inverseMass[s] > 0.0) {
            return true;
        }
    }
    return false;
}

// One slot's share of the system over the span of rows it touches, from band (the column of its
// first row): grad_i . (W grad_j) for i <= j. Fixed is the span when known at compile time, 0 when
// span says it.
constexpr int ghostSlotRows = 9; // a ghost's rows: its edge's three, the two bend-and-twist groups
template <int Fixed>
inline void addSlotPairs(double* __restrict__ band, int span, const SlotBlock& w, const double* __restrict__ gx,
                         const double* __restrict__ gy, const double* __restrict__ gz)
{
    if (Fixed > 0) {
        span = Fixed;
    }
#pragma GCC unroll 16
    for (int i = 0; i < span; ++i) {
        double* column = band + static_cast<std::size_t>(i) * ldab;
        const double ux = w.xx * gx[i] + w.xy * gy[i] + w.xz * gz[i];
        const double uy = w.xy * gx[i] + w.yy * gy[i] + w.yz * gz[i];
        const double uz = w.xz * gx[i] + w.yz * gy[i] + w.zz * gz[i];
#pragma GCC unroll 16
        for (int j = i; j < span; ++j) {
            column[j - i] += ux * gx[j] + uy * gy[j] + uz * gz[j];
        }
    }
}

// The same for a span fixed at compile time, four entries of a band column at a time: the lanes
// past the span read the gradients' zero padding and add exactly zero to entries of the band that
// other rows own (at most one past the column: the next column's diagonal, inside the band for
// any slot whose span ends before the last row). The entries in the span take the operations of
// addSlotPairs, in its order.
typedef double PairLane __attribute__((vector_size(4 * sizeof(double))));
constexpr int paddedSlotRows = maxSlotRows + 5; // the span, and the last lane's reach past it

template <int Span>
inline void addSlotPairsWide(double* __restrict__ band, const SlotBlock& w, const double* __restrict__ gx,
                             const double* __restrict__ gy, const double* __restrict__ gz)
{
    static_assert(Span + 3 <= paddedSlotRows && Span <= ldab, "the lanes stay in the padding and the band");
    // W grad_i for every row of the span first, four rows at a time.
    constexpr int chunks = (Span + 3) / 4;
    double ux[4 * chunks], uy[4 * chunks], uz[4 * chunks];
    {
        const PairLane xx = {w.xx, w.xx, w.xx, w.xx}, xy = {w.xy, w.xy, w.xy, w.xy}, xz = {w.xz, w.xz, w.xz, w.xz};
        const PairLane yy = {w.yy, w.yy, w.yy, w.yy}, yz = {w.yz, w.yz, w.yz, w.yz}, zz = {w.zz, w.zz, w.zz, w.zz};
        for (int c = 0; c < chunks; ++c) {
            PairLane x, y, z;
            std::memcpy(&x, gx + 4 * c, sizeof x);
            std::memcpy(&y, gy + 4 * c, sizeof y);
            std::memcpy(&z, gz + 4 * c, sizeof z);
            const PairLane cx = xx * x + xy * y + xz * z;
            const PairLane cy = xy * x + yy * y + yz * z;
            const PairLane cz = xz * x + yz * y + zz * z;
            std::memcpy(ux + 4 * c, &cx, sizeof cx);
            std::memcpy(uy + 4 * c, &cy, sizeof cy);
            std::memcpy(uz + 4 * c, &cz, sizeof cz);
        }
    }
#pragma GCC unroll 16
    for (int i = 0; i < Span; ++i) {
        double* column = band + static_cast<std::size_t>(i) * ldab;
        const PairLane vx = {ux[i], ux[i], ux[i], ux[i]}, vy = {uy[i], uy[i], uy[i], uy[i]},
                       vz = {uz[i], uz[i], uz[i], uz[i]};
        for (int l = 0; l < (Span - i + 3) / 4; ++l) {
            PairLane entries, x, y, z;
            std::memcpy(&entries, column + 4 * l, sizeof entries);
            std::memcpy(&x, gx + i + 4 * l, sizeof x);
            std::memcpy(&y, gy + i + 4 * l, sizeof y);
            std::memcpy(&z, gz + i + 4 * l, sizeof z);
            entries += vx * x + vy * y + vz * z;
            std::memcpy(column + 4 * l, &entries, sizeof entries);
        }
    }
}

// The first of the last cornerRows rows, for a ring's corner.
int cornerLast(const DirectSolverState& d) { return d.rows - DirectSolverState::cornerRows; }

// A ring's slots whose rows lie across the join (their rows more than the band apart: point 0,
// point 1 and the first edge's ghost) add their pairs one by one, into the band where it reaches
// and into the corner where it does not.
void addCornerSlots(DirectSolverState& d)
{
    constexpr int cr = DirectSolverState::cornerRows;
    std::fill(d.corner.begin(), d.corner.end(), 0.0);
    for (int s = 0; s < d.slots; ++s) {
        const int count = d.slotEntryCount[s];
        if (d.inverseMass[s] <= 0.0 || count == 0) {
            continue;
        }
        const int* entries = &d.slotEntry[static_cast<std::size_t>(s) * maxSlotRows];
        const int* rows = &d.slotEntryRow[static_cast<std::size_t>(s) * maxSlotRows];
        if (rows[count - 1] - rows[0] + 1 <= maxSlotRows) {
            continue;
        }
        const SlotBlock& w = d.slotInverse[s];
        for (int i = 0; i < count; ++i) {
            const Vector3 wi = w * d.rowGradient[entries[i]];
            for (int j = i; j < count; ++j) {
                const double value = dot(wi, d.rowGradient[entries[j]]);
                const int a = rows[i];
                const int b = rows[j];
                if (b - a <= DirectSolverState::bandwidth) {
                    d.band[static_cast<std::size_t>(a) * ldab + (b - a)] += value;
                } else {
                    d.corner[static_cast<std::size_t>(a) * cr + (b - cornerLast(d))] += value;
                }
            }
        }
    }
}

// A row out of the solve leaves the corner too.
void dropCornerRow(DirectSolverState& d, int row)
{
    constexpr int cr = DirectSolverState::cornerRows;
    for (int k = 0; k < cr; ++k) {
        if (row < cr) {
            d.corner[static_cast<std::size_t>(row) * cr + k] = 0.0;
        }
        if (row >= cornerLast(d)) {
            d.corner[static_cast<std::size_t>(k) * cr + (row - cornerLast(d))] = 0.0;
        }
    }
}

// The Schur complement J W J^T + alpha / h^2 in lower band storage, assembled point by point:
// each movable slot adds grad_j . (W grad_k) for every pair of its rows. A row whose points are all
// fixed, or whose gradient vanishes, is set to the identity with a zero right-hand side: it drops
// out of the solve. Each row's weight in the merit is 1 over its diagonal.
void assembleSystem(DirectSolverState& d, int n)
{
    // The slots' gradients component by component over the span of rows each touches (they come in
    // ascending order and within 15 consecutive rows), so that the pairs' dot products run as
    // straight loops over one band column each. Gathered a batch of slots ahead of their pairs:
    // the pairs read the gradients four at a time, and a wide read of numbers just written one by
    // one waits for the writes to reach the cache.
    constexpr int batch = 16;
    struct SlotSpan {
        int first = 0;
        int span = 0;
        double gx[paddedSlotRows], gy[paddedSlotRows], gz[paddedSlotRows];
    };
    SlotSpan spans[batch];
    // The slots in an order that keeps the band in the nearest cache: the rod points in ascending
    // order, each ghost as soon as the last rod point that shares a row with it (the point after
    // its edge) is in. Every entry of the band still takes its terms in the order of ascending
    // slots, rod points before ghosts, so the sums are those of that order to the bit.
    const int edges = d.slots - n - 1;
    int rodsTaken = 0;
    int nextGhost = 1;
    int order[batch];
    // The band's columns are cleared as the slots reach them (each slot writes only to columns of
    // its own span, all of which it reaches first or a slot before it did).
    int cleared = 0;
    double* const bandStart = d.band.data();
    const auto clearColumns = [&](int upTo) {
        if (upTo <= cleared) {
            return;
        }
        double* from = bandStart + static_cast<std::size_t>(cleared) * ldab;
        const std::size_t count = static_cast<std::size_t>(upTo - cleared) * ldab;
        const PairLane zero = {0.0, 0.0, 0.0, 0.0};
        std::size_t k = 0;
        for (; k + 4 <= count; k += 4) {
            std::memcpy(from + k, &zero, sizeof zero);
        }
        for (; k < count; ++k) {
            from[k] = 0.0;
        }
        cleared = upTo;
    };
    const int inOrder = n + (edges > 0 ? edges : 0);
    for (int start = 0; start < inOrder; start += batch) {
        const int taken = std::min(inOrder, start + batch) - start;
        for (int i = 0; i < taken; ++i) {
            if (nextGhost <= edges && (rodsTaken >= n || rodsTaken > nextGhost + 1)) {
                order[i] = ghostSlot(n, nextGhost++);
            } else {
                order[i] = rodsTaken++;
            }
        }
        for (int i = 0; i < taken; ++i) {
            const int s = order[i];
            SlotSpan& g = spans[i];
            if (d.inverseMass[s] <= 0.0) {
                continue;
            }
            const int count = d.slotEntryCount[s];
            const int* entries = &d.slotEntry[static_cast<std::size_t>(s) * maxSlotRows];
            const int* rows = &d.slotEntryRow[static_cast<std::size_t>(s) * maxSlotRows];
            g.first = rows[0];
            g.span = rows[count - 1] - g.first + 1;
            if (g.span > maxSlotRows) {
                continue; // a ring's slot across its join: added below
            }
            // Zero past the span and in its one gap (a ghost has no stretch gradient), four at a
            // time: as a loop of single stores the compiler makes it a string instruction, whose
            // start-up is most of its time at this size.
            const PairLane zero = {0.0, 0.0, 0.0, 0.0};
#pragma GCC unroll 8
            for (int k = 0; k < paddedSlotRows; k += 4) {
                std::memcpy(g.gx + k, &zero, sizeof zero);
                std::memcpy(g.gy + k, &zero, sizeof zero);
                std::memcpy(g.gz + k, &zero, sizeof zero);
            }
            for (int i = 0; i < count; ++i) {
                const Vector3& gradient = d.rowGradient[entries[i]];
                const int k = rows[i] - g.first;
                g.gx[k] = gradient.x;
                g.gy[k] = gradient.y;
                g.gz[k] = gradient.z;
            }
        }
        for (int i = 0; i < taken; ++i) {
            const int s = order[i];
            if (d.inverseMass[s] <= 0.0) {
                continue;
            }
            const SlotSpan& g = spans[i];
            if (g.span > maxSlotRows) {
                continue;
            }
            const SlotBlock& w = d.slotInverse[s];
            clearColumns(g.first + g.span);
            double* band = &d.band[static_cast<std::size_t>(g.first) * ldab];
            // An inner rod point touches 15 rows, an inner ghost 9: fixed spans, unrolled.
            if (g.span == maxSlotRows) {
                addSlotPairsWide<maxSlotRows>(band, w, g.gx, g.gy, g.gz);
            } else if (g.span == ghostSlotRows) {
                addSlotPairsWide<ghostSlotRows>(band, w, g.gx, g.gy, g.gz);
            } else {
                addSlotPairs<0>(band, g.span, w, g.gx, g.gy, g.gz);
            }
        }
    }
    clearColumns(d.rows);
    if (!d.corner.empty()) {
        addCornerSlots(d);
    }
    for (int row = 0; row < d.rows; ++row) {
        double& diagonal = d.band[static_cast<std::size_t>(row) * ldab];
        d.rowDropped[row] = d.rowMovable[row] == 0 || diagonal == 0.0 ? 1 : 0;
        if (d.rowDropped[row] != 0 && !d.corner.empty()) {
            dropCornerRow(d, row);
        }
        if (d.rowDropped[row] != 0) {
            diagonal = 1.0;
            for (int k = 1; k < ldab; ++k) {
                d.band[static_cast<std::size_t>(row) * ldab + k] = 0.0;
                if (row - k >= 0) {
                    d.band[static_cast<std::size_t>(row - k) * ldab + k] = 0.0;
                }
            }
        } else {
            diagonal += d.compliance[row];
        }
        d.rowWeight[row] = d.rowDropped[row] != 0 ? 0.0 : 1.0 / diagonal;
        d.rowMeritCompliance[row] = d.compliance[row] > 0.0 ? d.compliance[row] : hardRowCompliance / d.rowWeight[row];
    }
}

} // namespace

double directSlotMass(const Rod& m, int s)
{
    const int n = m.pointCount;
    if (s < 0 || s >= m.slots().count() || s == n || m.fixed[static_cast<std::size_t>(s)] != 0) {
        return 0.0;
    }
    const RodMaterial& mat = m.material;
    if (s < n) {
        double length = 0.0;
        if (s >= 1 || m.slots().closed()) {
            length += 0.5 * m.stretchConstraints[s >= 1 ? s - 1 : m.edgeCount - 1].restLength;
        }
        if (s < m.edgeCount) {
            length += 0.5 * m.stretchConstraints[s].restLength;
        }
        return mat.density * mat.area() * length;
    }
    const int e = m.slots().edgeOfGhost(s);
    const double d = m.ghostDistanceConstraints[e - 1].restLength;
    return mat.density * mat.polarMoment() * m.stretchConstraints[e - 1].restLength / (d * d);
}

void prepareDirectSolver(const DirectRod& m)
{
    DirectSolverState& d = m.direct;
    const int edges = m.rod.edgeCount;
    // An open rod's last edge has no joint after it; a ring's every edge has one.
    d.rows = edges >= 1 ? rowsPerEdge * edges - (slotsOf(m.rod).closed() ? 0 : 3) : 0;
    d.slots = m.rod.pointCount == 0 ? 0 : slotsOf(m.rod).count();
    const std::size_t rows = static_cast<std::size_t>(d.rows);
    const std::size_t slots = static_cast<std::size_t>(d.slots);
    d.band.assign(rows * ldab, 0.0);
    {
        constexpr std::size_t cr = DirectSolverState::cornerRows;
        const bool ring = slotsOf(m.rod).closed() && d.rows > 0;
        d.corner.assign(ring ? cr * cr : 0, 0.0);
        d.cornerBasis.assign(ring ? 2 * cr * rows : 0, 0.0);
        d.cornerSystem.assign(ring ? 4 * cr * cr : 0, 0.0);
        d.cornerWork.assign(ring ? rows : 0, 0.0);
    }
    d.lambda.assign(rows, 0.0);
    d.lambdaStart.assign(rows, 0.0);
    d.deltaLambda.assign(rows, 0.0);
    d.value.assign(rows, 0.0);
    d.compliance.assign(rows, 0.0);
    d.rowDropped.assign(rows, 0);
    d.rowMovable.assign(rows, 0);
    d.rowSlot.assign(rows * DirectSolverState::maxRowPoints, -1);
    d.rowGradient.assign(rows * DirectSolverState::maxRowPoints, Vector3());
    d.slotEntry.assign(slots * maxSlotRows, 0);
    d.slotEntryRow.assign(slots * maxSlotRows, 0);
    d.slotEntryCount.assign(slots, 0);
    d.inverseMass.assign(slots, 0.0);
    d.slotMass.assign(slots, 0.0);
    d.slotInverse.assign(slots, SlotBlock());
    d.iterateStart.assign(slots, Vector3());
    d.lambdaIterate.assign(rows, 0.0);
    d.valueIterate.assign(rows, 0.0);
    d.rowWeight.assign(rows, 0.0);
    d.lambdaTarget.assign(rows, 0.0);
    d.rowFactor.assign(rows, 0.0);
    d.rowMeritCompliance.assign(rows, 0.0);
    d.rowMeritTerm.assign(rows, 0.0);
    const std::size_t points = static_cast<std::size_t>(m.rod.pointCount);
    d.ground.assign(points, GroundContact::Free);
    d.groundSlide.assign(points, Vector3());
    d.groundFriction.assign(points, Vector3());
    d.jointDarboux.assign(static_cast<std::size_t>(slotsOf(m.rod).jointEdges() + 1), Vector3());
    d.jointDarbouxKept = false;
    d.totalTwistSlips = 0;
    d.iterate.assign(slots, Vector3());
    d.inertial.assign(slots, Vector3());
    d.residual.assign(slots, Vector3());
    d.move.assign(slots, Vector3());
    const std::size_t pairs = static_cast<std::size_t>(ContactState::pairsPerEdge) * static_cast<std::size_t>(edges);
    d.keptForces.assign(pairs, DirectContactImpulse());
    d.keptCount = 0;
    d.shortestEdge = 0.0;
    d.complianceStep = 0.0;
    d.substeps = d.rejected = d.unconverged = 0;
    d.lastKeptUnconverged = false;
    d.totalSubsteps = d.totalRejected = d.totalUnconverged = d.totalSolves = 0;
    d.totalLineSearchCuts = d.totalUnconvergedSteps = d.totalTwistLimitSteps = 0;
    for (int e = 0; e < edges; ++e) {
        const double l = m.rod.stretchConstraints[e].restLength;
        d.shortestEdge = e == 0 ? l : std::fmin(d.shortestEdge, l);
    }
    fillRowSlots(d, m.rod.pointCount, edges);
    fillSlotEntries(d);
    prepareDirectContact(m);
}

namespace {

// The corner as a symmetric update of the band's matrix B: A = B + U M U^T, U the unit columns of
// the first and the last cornerRows rows, M = [0 K; K^T 0] with K the corner. Column c of U is row
// cornerUnit(d, c).
int cornerUnit(const DirectSolverState& d, int c)
{
    constexpr int cr = DirectSolverState::cornerRows;
    return c < cr ? c : cornerLast(d) + (c - cr);
}

// (M v)_a for the corner's M.
double cornerTimes(const DirectSolverState& d, int a, const double* v)
{
    constexpr int cr = DirectSolverState::cornerRows;
    double sum = 0.0;
    for (int k = 0; k < cr; ++k) {
        sum += a < cr ? d.corner[static_cast<std::size_t>(a) * cr + k] * v[cr + k]
                      : d.corner[static_cast<std::size_t>(k) * cr + (a - cr)] * v[k];
    }
    return sum;
}

} // namespace

// Woodbury's form without M's inverse (K may be singular): with y = B^-1 b, A x = b is
// x = y - B^-1 U c, (I + M U^T B^-1 U) c = M U^T y. B is the band alone: each slot across the join
// then adds its two parts apart, each semi-definite, so B stays positive definite with A.
bool prepareCornerSolve(DirectSolverState& d)
{
    if (d.corner.empty()) {
        return true;
    }
    using Cholesky = BandedCholesky<DirectSolverState::bandwidth>;
    constexpr int units = 2 * DirectSolverState::cornerRows;
    const std::size_t rows = static_cast<std::size_t>(d.rows);
    std::fill(d.cornerBasis.begin(), d.cornerBasis.end(), 0.0);
    for (int c = 0; c < units; ++c) {
        double* column = &d.cornerBasis[static_cast<std::size_t>(c) * rows];
        column[cornerUnit(d, c)] = 1.0;
        Cholesky::solve(d.band.data(), d.rows, column);
    }
    // S = I + M Z, Z = U^T B^-1 U, then its inverse by Gauss-Jordan with partial pivoting.
    double s[units][2 * units];
    for (int b = 0; b < units; ++b) {
        double z[units];
        for (int c = 0; c < units; ++c) {
            z[c] = d.cornerBasis[static_cast<std::size_t>(b) * rows + static_cast<std::size_t>(cornerUnit(d, c))];
        }
        for (int a = 0; a < units; ++a) {
            s[a][b] = (a == b ? 1.0 : 0.0) + cornerTimes(d, a, z);
            s[a][units + b] = a == b ? 1.0 : 0.0;
        }
    }
    for (int col = 0; col < units; ++col) {
        int pivot = col;
        for (int r = col + 1; r < units; ++r) {
            if (std::fabs(s[r][col]) > std::fabs(s[pivot][col])) {
                pivot = r;
            }
        }
        if (!(std::fabs(s[pivot][col]) > 0.0) || !std::isfinite(s[pivot][col])) {
            return false;
        }
        if (pivot != col) {
            for (int k = 0; k < 2 * units; ++k) {
                std::swap(s[pivot][k], s[col][k]);
            }
        }
        const double inverse = 1.0 / s[col][col];
        for (int k = 0; k < 2 * units; ++k) {
            s[col][k] *= inverse;
        }
        for (int r = 0; r < units; ++r) {
            if (r != col && s[r][col] != 0.0) {
                const double f = s[r][col];
                for (int k = 0; k < 2 * units; ++k) {
                    s[r][k] -= f * s[col][k];
                }
            }
        }
    }
    for (int a = 0; a < units; ++a) {
        for (int b = 0; b < units; ++b) {
            d.cornerSystem[static_cast<std::size_t>(a) * units + b] = s[a][units + b];
        }
    }
    return true;
}

void solveDirectSystem(DirectSolverState& d, double* b)
{
    using Cholesky = BandedCholesky<DirectSolverState::bandwidth>;
    Cholesky::solve(d.band.data(), d.rows, b);
    if (d.corner.empty()) {
        return;
    }
    constexpr int units = 2 * DirectSolverState::cornerRows;
    const std::size_t rows = static_cast<std::size_t>(d.rows);
    double t[units];
    double mt[units];
    for (int c = 0; c < units; ++c) {
        t[c] = b[cornerUnit(d, c)];
    }
    for (int a = 0; a < units; ++a) {
        mt[a] = cornerTimes(d, a, t);
    }
    for (int a = 0; a < units; ++a) {
        double c = 0.0;
        for (int k = 0; k < units; ++k) {
            c += d.cornerSystem[static_cast<std::size_t>(a) * units + k] * mt[k];
        }
        if (c != 0.0) {
            const double* column = &d.cornerBasis[static_cast<std::size_t>(a) * rows];
            for (std::size_t r = 0; r < rows; ++r) {
                b[r] -= column[r] * c;
            }
        }
    }
}

namespace {

// The largest error left in the rows that hold the rod together, at the predictions, relative to
// their rest values and to what each may keep: each edge's stretch equation C + alpha lambda / h^2
// (a rod under tension is longer than at rest; what counts is that the equation holds) against its
// rest length, over acceptedRowError; and its ghost's distance from the edge's middle and its
// offset from the bisecting plane against the ghost's rest distance, over acceptedGhostError. At
// most 1 where every row is within its bound. Edges whose points and ghost are all fixed are left
// out: no iteration can change them.
double largestHardRowShare(const DirectRod& m, double h)
{
    const DirectSolverState& d = m.direct;
    const int n = m.rod.pointCount;
    const Vector3* p = m.direct.iterate.data();
    const double ea = m.rod.material.youngModulus * m.rod.material.area();
    double largest = 0.0;
    for (int e = 1; e <= m.rod.edgeCount; ++e) {
        if (d.rowMovable[firstRow(e) + ghostDistanceRow] == 0) { // its points: the edge's two and its ghost
            continue;
        }
        const int b = edgeEndPoint(n, e);
        const Vector3 edge = p[b] - p[e - 1];
        const Vector3 offset = p[ghostSlot(n, e)] - 0.5 * (p[e - 1] + p[b]);
        const double l = m.rod.stretchConstraints[e - 1].restLength;
        const double g = m.rod.ghostDistanceConstraints[e - 1].restLength;
        const double edgeLength = length(edge);
        const double stretch = edgeLength - l + l / (ea * h * h) * d.lambda[firstRow(e) + stretchRow];
        largest = larger(largest, std::fabs(stretch) / (l * acceptedRowError));
        largest = larger(largest, std::fabs(length(offset) - g) / (g * acceptedGhostError));
        largest = larger(largest, std::fabs(dot(offset, edge)) / (edgeLength * g * acceptedGhostError));
    }
    return largest;
}

// Joints whose frames passed half a turn apart since the last accepted sub-step, from the rows'
// last evaluation (passedHalfTurn against the vectors kept then); rows of half-turned frames,
// which have no vector, are left to the other checks.
int jointsPassedHalfTurn(const DirectRod& m)
{
    const DirectSolverState& d = m.direct;
    if (!d.jointDarbouxKept) {
        return 0;
    }
    int passed = 0;
    for (int e = 1; e <= slotsOf(m.rod).jointEdges(); ++e) {
        const Vector3 rest = restDarbouxAt(m.rod, e);
        const int r = firstRow(e) + bendTwistRow;
        const Vector3 now(d.value[r], d.value[r + 1], d.value[r + 2]);
        if (now != Vector3() && passedHalfTurn(d.jointDarboux[static_cast<std::size_t>(e)], now - rest)) {
            ++passed;
        }
    }
    return passed;
}

// After an accepted sub-step: the joints that passed half a turn in it count into
// d.totalTwistSlips (each a turn of twist lost), and the vectors are kept for the next.
int countTwistSlips(const DirectRod& m)
{
    DirectSolverState& d = m.direct;
    const int slipped = jointsPassedHalfTurn(m);
    for (int e = 1; e <= slotsOf(m.rod).jointEdges(); ++e) {
        const Vector3 rest = restDarbouxAt(m.rod, e);
        const int r = firstRow(e) + bendTwistRow;
        const Vector3 now(d.value[r], d.value[r + 1], d.value[r + 2]);
        if (now != Vector3()) {
            d.jointDarboux[static_cast<std::size_t>(e)] = now - rest;
        }
    }
    d.jointDarbouxKept = slotsOf(m.rod).jointEdges() > 0;
    d.totalTwistSlips += static_cast<unsigned long long>(slipped);
    return slipped;
}

// How a (sub-)step's Newton iterations ended: stopped early, met to rounding; and whether any
// iteration moved the points.
struct NewtonOutcome {
    bool met = false;
    bool moved = false;
};

// The stages of one Newton iteration, in the order it runs them.

// Evaluate the rows at the predictions (evaluateRows), saying once a step that half-turned frames
// were met.
void evaluateStage(const DirectRod& m, double h)
{
    const int halfTurned = evaluateRows(m, h);
    if (halfTurned > 0) {
        const bool report = !m.rod.degenerateReported;
        m.rod.degenerateFramesMet += static_cast<unsigned long long>(halfTurned);
        m.rod.degenerateReported = true;
        if (report) {
            m.console.print(" Omega Error: %f \n", 0.0);
        }
    }
}

// The inverse of a symmetric positive definite block, by its cofactors.
SlotBlock inverted(const SlotBlock& a)
{
    SlotBlock w;
    const double cxx = a.yy * a.zz - a.yz * a.yz;
    const double cxy = a.xz * a.yz - a.xy * a.zz;
    const double cxz = a.xy * a.yz - a.xz * a.yy;
    const double inverseDeterminant = 1.0 / (a.xx * cxx + a.xy * cxy + a.xz * cxz);
    w.xx = cxx * inverseDeterminant;
    w.xy = cxy * inverseDeterminant;
    w.xz = cxz * inverseDeterminant;
    w.yy = (a.xx * a.zz - a.xz * a.xz) * inverseDeterminant;
    w.yz = (a.xy * a.xz - a.xx * a.yz) * inverseDeterminant;
    w.zz = (a.xx * a.yy - a.xy * a.xy) * inverseDeterminant;
    return w;
}

// Edge e's share of the block H at either of its points, T (I - n n^T) / l; false for an edge
// that adds nothing (compressed, or too short to have a direction).
bool edgeStiffness(const DirectRod& m, int e, SlotBlock& k)
{
    const Vector3* p = m.direct.iterate.data();
    const double tension = -m.direct.lambda[firstRow(e) + stretchRow];
    const Vector3 edge = p[edgeEndPoint(m.rod.pointCount, e)] - p[e - 1];
    const double l = length(edge);
    if (tension <= 0.0 || l <= tolerance::degenerateLength) {
        return false;
    }
    const double scale = tension / l;
    const Vector3 t = edge / l;
    k.xx = scale * (1.0 - t.x * t.x);
    k.yy = scale * (1.0 - t.y * t.y);
    k.zz = scale * (1.0 - t.z * t.z);
    k.xy = scale * t.x * t.y;
    k.xz = scale * t.x * t.z;
    k.yz = scale * t.y * t.z;
    return true;
}

// Slot s's block W = (m I + H)^-1 at the current iterate. H: for each stretch row at a rod point,
// the point's diagonal block of the row's Hessian times its tension, T (I - n n^T) / l (T = -lambda
// when the edge pulls, n and l the edge's direction and length); a compressed edge adds nothing,
// which keeps H semi-definite. The full stiffness of an edge under tension turns its points about
// each other at the tension's rate, the cause of the many small steps of a taut rod when H is left
// out. A point on the ground is held there: sliding, its height (the block of the other two
// directions inverted alone); stuck, in all three (W = 0). The edges' shares come from
// edgeStiffness, in ascending order of edge (edges[0] for edge s, edges[1] for edge s + 1; a null
// entry adds nothing).
void slotBlockFrom(const DirectRod& m, int s, const SlotBlock* const edges[2])
{
    DirectSolverState& d = m.direct;
    if (d.inverseMass[s] <= 0.0) {
        d.slotInverse[s] = SlotBlock();
        return;
    }
    const double mass = 1.0 / d.inverseMass[s];
    SlotBlock a;
    a.xx = a.yy = a.zz = mass;
    if (s < m.rod.pointCount) {
        for (int i = 0; i < 2; ++i) {
            if (edges[i] == nullptr) {
                continue;
            }
            const SlotBlock& k = *edges[i];
            a.xx += k.xx;
            a.yy += k.yy;
            a.zz += k.zz;
            a.xy -= k.xy;
            a.xz -= k.xz;
            a.yz -= k.yz;
        }
        if (d.ground[s] == GroundContact::Stuck) {
            d.slotInverse[s] = SlotBlock();
            return;
        }
        if (d.ground[s] == GroundContact::Sliding) {
            SlotBlock w;
            const double inverseDeterminant = 1.0 / (a.xx * a.zz - a.xz * a.xz);
            w.xx = a.zz * inverseDeterminant;
            w.xz = -a.xz * inverseDeterminant;
            w.zz = a.xx * inverseDeterminant;
            d.slotInverse[s] = w;
            return;
        }
    }
    d.slotInverse[s] = inverted(a);
}

void computeSlotBlock(const DirectRod& m, int s)
{
    SlotBlock k[2];
    const SlotBlock* edges[2] = {nullptr, nullptr};
    if (s < m.rod.pointCount && m.direct.inverseMass[s] > 0.0) {
        for (int i = 0; i < 2; ++i) {
            // A ring's point 0 follows its closing edge.
            const int e = s + i == 0 && slotsOf(m.rod).closed() ? m.rod.edgeCount : s + i;
            if (e >= 1 && e <= m.rod.edgeCount && edgeStiffness(m, e, k[i])) {
                edges[i] = &k[i];
            }
        }
    }
    slotBlockFrom(m, s, edges);
}

// Every slot's block, each edge's share computed once for both its points.
void computeSlotBlocks(const DirectRod& m)
{
    const int n = m.rod.pointCount;
    // The share of edge s (the one before point s) and of edge s + 1, carried from point to point.
    SlotBlock k[2];
    bool has[2] = {false, false};
    int before = 0; // which of k holds edge s
    if (slotsOf(m.rod).closed()) {
        has[before] = edgeStiffness(m, m.rod.edgeCount, k[before]); // the edge before a ring's point 0
    }
    for (int s = 0; s < n; ++s) {
        const int after = 1 - before;
        const int e = s + 1;
        has[after] = e <= m.rod.edgeCount && edgeStiffness(m, e, k[after]);
        const SlotBlock* edges[2] = {has[before] ? &k[before] : nullptr, has[after] ? &k[after] : nullptr};
        slotBlockFrom(m, s, edges);
        before = after;
    }
    const SlotBlock* none[2] = {nullptr, nullptr};
    for (int s = n; s < m.direct.slots; ++s) {
        slotBlockFrom(m, s, none);
    }
}

// r = M (x - x~) - J^T lambda per slot, gathered over the slot's rows in ascending order, with the
// true masses; less the friction on sliding ground points. (Fixed slots keep none: nothing reads
// it.)
void computeResidual(const DirectRod& m)
{
    DirectSolverState& d = m.direct;
    const Vector3* p = m.direct.iterate.data();
    for (int s = 0; s < d.slots; ++s) {
        if (d.inverseMass[s] <= 0.0) {
            d.residual[s] = Vector3();
            continue;
        }
        Vector3 r = d.slotMass[s] * offsetFromTarget(d, m.rod.pointCount, p, s);
        const int count = d.slotEntryCount[s];
        const int* entries = &d.slotEntry[static_cast<std::size_t>(s) * maxSlotRows];
        const int* rows = &d.slotEntryRow[static_cast<std::size_t>(s) * maxSlotRows];
        for (int i = 0; i < count; ++i) {
            r = r - d.lambda[rows[i]] * d.rowGradient[entries[i]];
        }
        if (s < m.rod.pointCount && d.ground[s] == GroundContact::Sliding) {
            r = r - d.groundFriction[s];
        }
        d.residual[s] = r;
    }
}

// The ground's active set, on the positions: a free rod point below the ground goes onto it,
// sliding in the direction it moved since the sub-step began (stuck if it did not); a sliding
// point whose slide has turned back is stuck where the sub-step began, as a point whose friction
// stops it within the sub-step is. (The ghosts carry the frames, not the rod's surface: the
// ground leaves them alone.) Returns whether any point moved.
bool placeOnGround(const DirectRod& m)
{
    DirectSolverState& d = m.direct;
    const Vector3* x = m.rod.positions.data();
    Vector3* p = m.direct.iterate.data();
    const double ground = m.world.ground_height;
    bool moved = false;
    for (int i = 0; i < m.rod.pointCount; ++i) {
        if (d.inverseMass[i] <= 0.0) {
            continue;
        }
        GroundContact& state = d.ground[i];
        const Vector3 slip(p[i].x - x[i].x, 0.0, p[i].z - x[i].z);
        if (state == GroundContact::Free && p[i].y < ground) {
            p[i].y = ground;
            const double l = length(slip);
            state = l > 0.0 ? GroundContact::Sliding : GroundContact::Stuck;
            d.groundSlide[i] = l > 0.0 ? slip / l : Vector3();
            d.groundFriction[i] = Vector3();
            moved = true;
        } else if (state == GroundContact::Sliding && dot(slip, d.groundSlide[i]) <= 0.0) {
            state = GroundContact::Stuck;
            p[i].x = x[i].x;
            p[i].z = x[i].z;
            moved = true;
        }
    }
    return moved;
}

// The ground's active set, on the forces: the ground holds a point with r, its y the normal force;
// a point it would pull on leaves it, a stuck point whose tangential force passes groundFriction
// times the normal one slides (away from that force), and a sliding point is held back by
// groundFriction times the normal force against its slide (Coulomb), kept for this iteration.
void updateGroundForces(const DirectRod& m)
{
    DirectSolverState& d = m.direct;
    for (int i = 0; i < m.rod.pointCount; ++i) {
        GroundContact& state = d.ground[i];
        if (state == GroundContact::Free) {
            continue;
        }
        const Vector3& r = d.residual[i]; // not yet less any friction
        const double normal = r.y;
        if (normal < 0.0) {
            state = GroundContact::Free;
            d.groundFriction[i] = Vector3();
            computeSlotBlock(m, i);
            continue;
        }
        const Vector3 tangential(r.x, 0.0, r.z);
        if (state == GroundContact::Stuck) {
            const double size = length(tangential);
            if (size <= groundFriction * normal || size <= 0.0) {
                continue;
            }
            state = GroundContact::Sliding;
            d.groundSlide[i] = -1.0 * (tangential / size);
            computeSlotBlock(m, i);
        }
        d.groundFriction[i] = -(groundFriction * normal) * d.groundSlide[i];
        d.residual[i] = d.residual[i] - d.groundFriction[i];
    }
}

// The merit of an iterate: the energy whose minimum the step is,
//   E(x) = 1/2 (x - x~)^T M (x - x~) + sum over rows of C^2 / (2 a) - f . x,
// a the row's compliance alpha / h^2 (for a hard row a stand-in, hardRowCompliance times its
// diagonal of the system: far stiffer than its points' inertia) and f the friction on sliding
// points (both kg m^2, a work times h^2). For the compliant rows, eliminating dlambda from the
// linearised equations gives (M + H + J^T a^-1 J) dx = -grad E: the update descends E for any
// semi-definite H, which the residual of the equations does not promise when H is only a part of
// the Hessian. A hard row (and a contact row, solvers/DirectContact.h) takes its stand-in in the
// augmented form C^2 / (2 a) - lambda' C, lambda' the multiplier the whole update leads to, held
// over the line search: with the stand-in alone its minimum lies off C = 0 when the multiplier is
// large, and a knot come to rest met an update that pointed uphill, was cut to nothing, and split
// every step to its finest sub-step unconverged. Also how far the iterate is from meeting the
// equations: the largest row violation and the largest point move W r.
struct Merit {
    double value = 0.0;
    double violation = 0.0;
    double unbalanced = 0.0; // squared, m^2
};

// A sum over the slots in four interleaved parts: one running sum would wait on each addition in
// turn.
struct SlotSum {
    double part[4] = {0.0, 0.0, 0.0, 0.0};
    void add(int s, double v) { part[s & 3] += v; }
    double total() const { return (part[0] + part[1]) + (part[2] + part[3]); }
};

// Movable slot s's share of the merit (its inertia and friction terms) added to sum; with move
// (its W r) also how far that moves it, in merit.
inline void addSlotMerit(const DirectRod& m, int s, const Vector3* move, Merit& merit, SlotSum& sum)
{
    const DirectSolverState& d = m.direct;
    const Vector3* p = m.direct.iterate.data();
    const Vector3 offset = offsetFromTarget(d, m.rod.pointCount, p, s);
    double share = 0.5 * d.slotMass[s] * dot(offset, offset);
    if (s < m.rod.pointCount && d.ground[s] == GroundContact::Sliding) {
        share -= dot(d.groundFriction[s], p[s] - m.rod.positions[s]);
    }
    sum.add(s, share);
    if (move != nullptr) {
        merit.unbalanced = larger(merit.unbalanced, dot(*move, *move));
    }
}

// With balance false, the value alone (how far the iterate is from meeting the equations is left
// at 0): all the line search needs, before the residual is brought up to date. slots, when given,
// is the slots' share as computeRightHandSide found it at this iterate.
Merit measureMerit(const DirectRod& m, bool balance = true, const Merit* slots = nullptr)
{
    const DirectSolverState& d = m.direct;
    // The rows' terms C^2 / (2 a) (less lambda' C for a hard row; nothing for a row out of the
    // solve) first, as a straight loop: its divisions go four at a time.
    const double* value = d.value.data();
    const double* compliance = d.rowMeritCompliance.data();
    const double* own = d.compliance.data();
    const double* target = d.lambdaTarget.data();
    const char* dropped = d.rowDropped.data();
    double* term = m.direct.rowMeritTerm.data();
    for (int row = 0; row < d.rows; ++row) {
        const double held = own[row] > 0.0 ? 0.0 : target[row] * value[row];
        const double share = 0.5 * value[row] * value[row] / compliance[row] - held;
        term[row] = dropped[row] != 0 ? 0.0 : share;
    }
    Merit merit;
    if (slots != nullptr) {
        merit = *slots;
    } else {
        SlotSum sum;
        for (int s = 0; s < d.slots; ++s) {
            if (d.inverseMass[s] <= 0.0) {
                continue;
            }
            if (balance) {
                const Vector3 move = applySlotInverse(d, s, d.residual[s]);
                addSlotMerit(m, s, &move, merit, sum);
            } else {
                addSlotMerit(m, s, nullptr, merit, sum);
            }
        }
        merit.value = sum.total();
    }
    for (int row = 0; row < d.rows && balance; ++row) {
        if (d.rowDropped[row] == 0) {
            const double equation = d.value[row] + d.compliance[row] * d.lambda[row];
            merit.violation = larger(merit.violation, std::fabs(equation));
        }
    }
    // The rows' sum in four interleaved parts: one running sum would wait on each addition in turn.
    PairLane parts = {0.0, 0.0, 0.0, 0.0};
    int row = 0;
    for (; row + 4 <= d.rows; row += 4) {
        PairLane four;
        std::memcpy(&four, term + row, sizeof four);
        parts += four;
    }
    double rows = (parts[0] + parts[1]) + (parts[2] + parts[3]);
    for (; row < d.rows; ++row) {
        rows += term[row];
    }
    merit.value += rows;
    if (m.world.contactEnabled) {
        merit.value += contactMerit(m, hardRowCompliance);
    }
    return merit;
}

// The merit's slope along the update: grad E . dx, grad E = M (x - x~) - f + J^T (C / a).
double meritSlope(const DirectRod& m)
{
    const DirectSolverState& d = m.direct;
    const Vector3* p = m.direct.iterate.data();
    // Each row's factor C / a (less the held multiplier of a hard row) once, not at each of its
    // points; as a straight loop, its divisions four at a time (a dropped row's is never read).
    double* factor = m.direct.rowFactor.data();
    const double* value = d.value.data();
    const double* compliance = d.rowMeritCompliance.data();
    const double* own = d.compliance.data();
    const double* target = d.lambdaTarget.data();
    for (int row = 0; row < d.rows; ++row) {
        const double held = own[row] > 0.0 ? 0.0 : target[row];
        factor[row] = value[row] / compliance[row] - held;
    }
    SlotSum slope;
    for (int s = 0; s < d.slots; ++s) {
        if (d.inverseMass[s] <= 0.0) {
            continue;
        }
        Vector3 g = d.slotMass[s] * offsetFromTarget(d, m.rod.pointCount, p, s);
        if (s < m.rod.pointCount && d.ground[s] == GroundContact::Sliding) {
            g = g - d.groundFriction[s];
        }
        const int count = d.slotEntryCount[s];
        const int* entries = &d.slotEntry[static_cast<std::size_t>(s) * maxSlotRows];
        const int* rows = &d.slotEntryRow[static_cast<std::size_t>(s) * maxSlotRows];
        for (int i = 0; i < count; ++i) {
            const int row = rows[i];
            if (d.rowDropped[row] == 0) {
                g = g + factor[row] * d.rowGradient[entries[i]];
            }
        }
        slope.add(s, dot(g, coordinateMove(d, m.rod.pointCount, s)));
    }
    double total = slope.total();
    if (m.world.contactEnabled) {
        total += contactMeritSlope(m, hardRowCompliance);
    }
    return total;
}

// The right-hand side -(C + alpha lambda / h^2) + J W r, with W r once per slot (in d.move, which
// the moves overwrite after the solve). Returns the slots' share of the merit at this iterate
// (measureMerit), taken in the same pass.
Merit computeRightHandSide(const DirectRod& m)
{
    DirectSolverState& d = m.direct;
    Merit slots;
    SlotSum sum;
    for (int s = 0; s < d.slots; ++s) {
        d.move[s] = applySlotInverse(d, s, d.residual[s]);
        if (d.inverseMass[s] > 0.0) {
            addSlotMerit(m, s, &d.move[s], slots, sum);
        }
    }
    slots.value = sum.total();
    for (int row = 0; row < d.rows; ++row) {
        double rhs = -(d.value[row] + d.compliance[row] * d.lambda[row]);
        for (int k = 0; k < DirectSolverState::maxRowPoints; ++k) {
            const std::size_t entry = static_cast<std::size_t>(row) * DirectSolverState::maxRowPoints + k;
            const int s = d.rowSlot[entry];
            if (s >= 0) {
                rhs += dot(d.rowGradient[entry], d.move[s]);
            }
        }
        d.deltaLambda[row] = rhs;
    }
    return slots;
}

// Assemble and factor the system at the current geometry, and solve it for dlambda. Each
// iteration does: reusing an earlier factor (a modified Newton iteration) was tried, and the
// small turn of the gradients between iterations threw its steps off. Returns false for a system
// that is not positive definite (degenerate geometry), said once a step.
bool factorAndSolve(const DirectRod& m)
{
    using Cholesky = BandedCholesky<DirectSolverState::bandwidth>;
    DirectSolverState& d = m.direct;
    assembleSystem(d, m.rod.pointCount);
    for (int row = 0; row < d.rows; ++row) {
        if (d.rowDropped[row] != 0) {
            d.deltaLambda[row] = 0.0;
        }
    }
    if (Cholesky::factor(d.band.data(), d.rows) && prepareCornerSolve(d)) {
        solveDirectSystem(d, d.deltaLambda.data());
        return true;
    }
    const bool report = !m.rod.degenerateReported;
    ++m.rod.degenerateFramesMet;
    m.rod.degenerateReported = true;
    if (report) {
        m.console.print(" Determinant Error: %f \n", 0.0);
    }
    return false;
}

// dx = W (J^T dlambda + J_c^T dmu - r) per slot, the contact's part only with contact on.
void computeMoves(DirectSolverState& d, bool contact)
{
    for (int s = 0; s < d.slots; ++s) {
        if (d.inverseMass[s] <= 0.0) {
            d.move[s] = Vector3();
            continue;
        }
        Vector3 force = contact ? d.contact.push[s] - d.residual[s] : -1.0 * d.residual[s];
        const int count = d.slotEntryCount[s];
        const int* entries = &d.slotEntry[static_cast<std::size_t>(s) * maxSlotRows];
        const int* rows = &d.slotEntryRow[static_cast<std::size_t>(s) * maxSlotRows];
        for (int i = 0; i < count; ++i) {
            force = force + d.deltaLambda[rows[i]] * d.rowGradient[entries[i]];
        }
        d.move[s] = applySlotInverse(d, s, force);
    }
}

// The blocks H stiffen the rod against moving as a whole, which the Hessian they are taken from
// does not (an edge's two diagonal blocks without their coupling); so for a rod that nothing holds
// (no fixed slot, no point on the ground) the update's translation is put back to what W = M^-1
// gives: sum M dx = -sum M (x - x~). The rows do not see a translation, and the step keeps the
// rod's momentum exactly whatever fraction the line search takes, as internal forces must.
void restoreTranslation(const DirectRod& m)
{
    DirectSolverState& d = m.direct;
    for (int s = 0; s < d.slots; ++s) {
        if (d.inverseMass[s] <= 0.0 ? s != m.rod.pointCount
                                    : s < m.rod.pointCount && d.ground[s] != GroundContact::Free) {
            return;
        }
    }
    // The rod points carry the translational mass; a ghost's coordinate is its offset from its
    // edge's middle, which a translation leaves as it is.
    const Vector3* p = m.direct.iterate.data();
    Vector3 wanted;
    Vector3 moved;
    double mass = 0.0;
    for (int s = 0; s < m.rod.pointCount; ++s) {
        if (d.inverseMass[s] > 0.0) {
            const double ms = 1.0 / d.inverseMass[s];
            wanted = wanted - ms * (p[s] - d.inertial[s]);
            moved = moved + ms * d.move[s];
            mass += ms;
        }
    }
    if (mass <= 0.0) {
        return;
    }
    const Vector3 shift = (wanted - moved) / mass;
    for (int s = 0; s < m.rod.pointCount; ++s) {
        if (d.inverseMass[s] > 0.0) {
            d.move[s] = d.move[s] + shift;
        }
    }
}

// The largest fraction of the update (d.move, d.deltaLambda) from the iterate that what is outside
// the Newton system allows: with contact, the fraction at which no pair of edges crosses or comes
// too close (solvers/DirectContact.h; it also finds the pairs for the next iteration, which
// takeContactStep adopts).
double updateFractionBound(const DirectRod& m) { return m.world.contactEnabled ? crossingFreeFraction(m, 1.0) : 1.0; }

// Whether a joint's frames passed half a turn apart between the iterate an update started from
// (d.valueIterate) and the rows as evaluated now, or came to half a turn, where they have no
// Darboux vector.
bool anyJointPassedHalfTurn(const DirectRod& m)
{
    const DirectSolverState& d = m.direct;
    for (int e = 1; e <= slotsOf(m.rod).jointEdges(); ++e) {
        const Vector3 rest = restDarbouxAt(m.rod, e);
        const int r = firstRow(e) + bendTwistRow;
        const Vector3 before(d.valueIterate[r], d.valueIterate[r + 1], d.valueIterate[r + 2]);
        const Vector3 now(d.value[r], d.value[r + 1], d.value[r + 2]);
        if (now == Vector3() && before != Vector3()) {
            return true;
        }
        if (passedHalfTurn(before - rest, now - rest)) {
            return true;
        }
    }
    return false;
}

// Apply: the iterate the update started from plus the fraction t of the update, positions and
// multipliers alike (a multiplier that takes the whole update while the positions take part of it
// leaves forces that the positions do not balance).
void applyUpdate(const DirectRod& m, double t)
{
    DirectSolverState& d = m.direct;
    Vector3* p = m.direct.iterate.data();
    for (int s = 0; s < d.slots; ++s) {
        p[s] = d.iterateStart[s] + t * d.move[s];
    }
    for (int row = 0; row < d.rows; ++row) {
        d.lambda[row] = d.lambdaIterate[row] + t * d.deltaLambda[row];
    }
}

// The line search along the update: the largest fraction, from the whole update (or the bound)
// halving at most lineSearchCuts times, at which the merit falls (Armijo, by lineSearchDecrease
// of the fall its slope predicts) and no joint passes half a turn (anyJointPassedHalfTurn),
// since the Darboux vector knows a joint's turn only within a half turn. The rows are left
// evaluated at the fraction taken (the residual is not: the next iteration computes it, and the
// trials' merit does not read it). Returns it: 0 when no fraction keeps the joints, which leaves
// the iterate as it was.
double lineSearch(const DirectRod& m, double h, const Merit& start, double bound)
{
    DirectSolverState& d = m.direct;
    // A slope that is not downhill (the stand-in for the hard rows is finite) or within rounding
    // of the merit asks only that the merit not grow.
    const double slope = std::fmin(0.0, meritSlope(m));
    const double rounding = 1e-13 * std::fabs(start.value);
    std::copy(m.direct.iterate.begin(), m.direct.iterate.begin() + d.slots, d.iterateStart.begin());
    std::copy(d.lambda.begin(), d.lambda.end(), d.lambdaIterate.begin());
    std::copy(d.value.begin(), d.value.end(), d.valueIterate.begin());
    double t = std::fmin(1.0, bound);
    for (int cut = 0;; ++cut) {
        applyUpdate(m, t);
        evaluateStage(m, h);
        const Merit merit = measureMerit(m, false);
        const bool jointsHeld = !anyJointPassedHalfTurn(m);
        if (jointsHeld && merit.value <= start.value + lineSearchDecrease * t * slope + rounding) {
            return t;
        }
        if (cut == lineSearchCuts) {
            applyUpdate(m, 0.0);
            evaluateStage(m, h);
            return 0.0;
        }
        if (cut == 0) {
            ++d.totalLineSearchCuts;
        }
        t *= 0.5;
    }
}

// The Newton iterations of one (sub-)step of length h towards the inertial target d.inertial, from
// the predictions as they are, the ground's active set starting afresh; the rows are left
// evaluated at the iterate they end with. Far from its solution, as
// when a straight rod is let go to curl into a rest shape of large curvature, the whole linearised
// update overshoots; the line search takes the part of it that brings the iterate closer.
// With an AVX2 clone, like the position-based step: the same operations, no fused multiply-add.
STRANDORA_WIDER_ENCODING NewtonOutcome directNewtonIterations(const DirectRod& m, double h)
{
    DirectSolverState& d = m.direct;
    ++d.totalSolves;
    bool met = d.rows == 0;
    int taken = 0; // iterations that moved the points
    std::fill(d.ground.begin(), d.ground.end(), GroundContact::Free);
    placeOnGround(m);
    bool evaluated = false;
    if (d.rows > 0 && d.jointDarbouxKept) {
        // A joint that turns fast enough to pass half a turn on its momentum alone would lose its
        // turn before the iterations begin (the line search keeps them from passing, not from
        // having passed): such a sub-step starts from where it began instead.
        evaluateStage(m, h);
        evaluated = true;
        if (jointsPassedHalfTurn(m) > 0) {
            Vector3* p = m.direct.iterate.data();
            for (int s = 0; s < d.slots; ++s) {
                if (d.inverseMass[s] > 0.0) {
                    p[s] = m.rod.positions[s];
                }
            }
            std::fill(d.ground.begin(), d.ground.end(), GroundContact::Free);
            placeOnGround(m);
            evaluateStage(m, h);
        }
    }
    for (int iteration = 0; iteration < m.world.newtonIterations && d.rows > 0; ++iteration) {
        if (!evaluated) {
            evaluateStage(m, h);
            evaluated = true;
        }
        computeSlotBlocks(m);
        computeResidual(m);
        // Contact between edges: its rows at the predictions, their impulses in r (before the
        // ground reads its normal force from r).
        const double contactViolation = m.world.contactEnabled ? buildContactRows(m) : 0.0;
        updateGroundForces(m);
        const Merit slotMerit = computeRightHandSide(m);
        if (!factorAndSolve(m)) {
            break; // keep what the earlier iterations reached
        }
        if (m.world.contactEnabled) {
            solveContactRows(m);
        }
        for (int row = 0; row < d.rows; ++row) {
            d.lambdaTarget[row] = d.lambda[row] + d.deltaLambda[row];
        }
        const Merit merit = measureMerit(m, true, &slotMerit);
        if (merit.violation < convergedViolation && merit.unbalanced < convergedMove * convergedMove &&
            contactViolation < convergedViolation) {
            met = true;
            break; // met to rounding: further iterations would change nothing that matters
        }
        computeMoves(d, m.world.contactEnabled);
        restoreTranslation(m);
        movesToPositions(d, m.rod.pointCount);
        const double t = lineSearch(m, h, merit, updateFractionBound(m));
        if (m.world.contactEnabled) {
            takeContactStep(m, t); // the impulses by the same fraction as the positions
        }
        if (t <= 0.0) {
            break; // the same update again would be cut the same way
        }
        ++taken;
        evaluated = !placeOnGround(m);
        if (evaluated && iteration + 1 == m.world.newtonIterations) {
            // The last update: its evaluation tells whether it met the equations.
            computeResidual(m);
            const Merit last = measureMerit(m);
            met = last.violation < convergedViolation && last.unbalanced < convergedMove * convergedMove;
        }
    }
    if (!evaluated && d.rows > 0) {
        evaluateStage(m, h); // the rows at the iterate kept, for the checks on it
    }
    return {met, taken > 0};
}

// The largest error left in the joints' twist equations C + alpha lambda / h^2 (the rows'
// compliances are of the sub-step), at the rows' last evaluation; rows out of the solve are left
// out.
double largestTwistError(const DirectRod& m)
{
    const DirectSolverState& d = m.direct;
    double largest = 0.0;
    for (int e = 1; e <= slotsOf(m.rod).jointEdges(); ++e) {
        const int row = firstRow(e) + bendTwistRow + 2;
        if (d.rowDropped[row] == 0) {
            largest = larger(largest, std::fabs(d.value[row] + d.compliance[row] * d.lambda[row]));
        }
    }
    return largest;
}

// Whether iterations that ended so leave a (sub-)step to accept: stopped early, or moved the points
// and left the rows that hold the rod together within their bounds (largestHardRowShare) and the
// joints' twist within acceptedTwistError; and no joint turned past acceptedJointX or through half
// a turn.
bool iterationsAccepted(const DirectRod& m, double h, NewtonOutcome outcome)
{
    return (outcome.met ||
            (outcome.moved && largestHardRowShare(m, h) <= 1.0 && largestTwistError(m) <= acceptedTwistError)) &&
           m.direct.smallestAlignment >= acceptedJointX && jointsPassedHalfTurn(m) == 0 &&
           (!m.world.contactEnabled || smallestPairGap(m) >= acceptedGapFraction * 2.0 * m.rod.material.radius);
}

// After a sub-step's iterations: the ground and the contact between edges are met within them
// (the ground's active set, the contact rows), so what is left is the contact's figures for the
// step.
void finishContacts(const DirectRod& m)
{
    if (m.world.contactEnabled) {
        finishContactStep(contactOf(m));
    }
}

} // namespace

// The step, as sub-steps of h / 2^level. It starts with the whole step; a sub-step whose iterations
// have not converged is taken again as two halves (down to level maxSubstepLevel, where it is kept
// as it is), and after each accepted sub-step the next one is as long as the binary division of
// the step allows: the recursion of halving, without its stack. A step that converges in one piece
// does exactly what one implicit Euler step does.
void directRodStep(const DirectRod& m)
{
    if (m.rod.pointCount == 0) {
        return;
    }
    StageClock clock(m.times);
    DirectSolverState& d = m.direct;
    // The iterations work on the solver's own copy of the rod's predictions, handed back at the end.
    std::copy(m.rod.predictedPositions.begin(), m.rod.predictedPositions.begin() + d.slots, d.iterate.begin());
    const int n = m.rod.pointCount;
    const double dt = m.world.timeStep;
    Vector3* x = m.rod.positions.data();
    Vector3* v = m.rod.velocities.data();
    Vector3* p = m.direct.iterate.data();
    const double stepStart = m.stepStart;
    m.rod.degenerateReported = false;
    d.complianceStep = 0.0; // the material may have changed since the last step

    // Masses from the material. Fixed slots stay where they are.
    for (int s = 0; s < d.slots; ++s) {
        const double mass = directSlotMass(m.rod, s);
        d.inverseMass[s] = mass > 0.0 ? 1.0 / mass : 0.0;
        // The mass the Newton system uses is the inverse's inverse (0.5 / w in the merit is half of
        // it exactly).
        d.slotMass[s] = mass > 0.0 ? 1.0 / d.inverseMass[s] : 0.0;
        if (s < n) {
            m.rod.previousVelocities[s] = v[s];
            if (m.rod.fixed[s] == 0) {
                m.rod.previousPositions[s] = x[s];
            }
        }
    }
    for (int row = 0; row < d.rows; ++row) {
        d.rowMovable[row] = rowMoves(d, row) ? 1 : 0;
    }
    // The multipliers start from the last step's: the forces in the rod change little from one
    // step to the next, so the first iteration starts close to the solution. A build zeroes them.
    // They scale with the square of the step (lambda ~ force h^2), and so does a sub-step's.
    clock.lap(directPredictStage);

    constexpr int maxLevel = DirectSolverState::maxSubstepLevel;
    constexpr int whole = 1 << maxLevel; // the step in units of the finest sub-step
    int level = 0;
    int covered = 0;
    d.substeps = d.rejected = d.unconverged = 0;
    bool unconvergedAtFinest = false;
    bool twistAtLimit = false;
    bool twistSlipped = false;
    while (covered < whole) {
        const double h = dt / static_cast<double>(1 << level);
        clock.lap(directAcceptStage);
        // The imposed motions by sub-step, so that a moving clamp's slots stand where the motion
        // has them at each sub-step's end and its neighbours follow at its own speed.
        const double subStart = stepStart + dt * covered / whole;
        const double subEnd = stepStart + dt * (covered + (whole >> level)) / whole;
        imposeMotions(m.rod, subStart, subEnd);
        setInertialTargets(m, h, subStart);
        if (m.world.contactEnabled) {
            beginDirectContacts(m, h);
        }
        std::copy(d.lambda.begin(), d.lambda.end(), d.lambdaStart.begin());
        const unsigned long long caught = m.contact.crossingsCaught;
        const unsigned long long dropped = m.contact.droppedPairs;
        clock.lap(directPredictStage);
        const NewtonOutcome iterations = directNewtonIterations(m, h);
        clock.lap(directNewtonStage);
        bool converged = iterationsAccepted(m, h, iterations);
        if (converged || level == maxLevel) {
            finishContacts(m);
        }
        if (!converged && level < maxLevel) {
            m.contact.crossingsCaught = caught;
            m.contact.droppedPairs = dropped;
            // Again as two halves, from the multipliers this attempt started with.
            imposeMotions(m.rod, subEnd, subStart);
            ++d.rejected;
            ++level;
            for (int row = 0; row < d.rows; ++row) {
                d.lambda[row] = 0.25 * d.lambdaStart[row];
            }
            continue;
        }
        d.unconverged += converged ? 0 : 1;
        d.lastKeptUnconverged = !converged;
        if (!converged) {
            unconvergedAtFinest = true;
            // The joints' alignment as the acceptance judged it, from the rows' last evaluation.
            twistAtLimit = twistAtLimit || d.smallestAlignment < acceptedJointX;
        }
        ++d.substeps;
        twistSlipped = countTwistSlips(m) > 0 || twistSlipped;
        keepContactImpulses(m, h);

        // Velocities from the position change, damped as in the position-based step: by the
        // damping factor once a step, so a sub-step of h / 2^level by its 2^level-th root.
        double damping = m.world.damping;
        for (int k = 0; k < level; ++k) {
            damping = std::sqrt(damping);
        }
        for (int s = 0; s < d.slots; ++s) {
            if (m.rod.fixed[s] != 0) {
                continue;
            }
            // A sub-step kept unconverged leaves the rod at rest where the iterations took it: its
            // moves are the part of a solve that lowered the step's energy, not a motion the
            // equations balance, and as velocity they would fling a stiff rod (E / rho = 1e9
            // curling at 1/30 s gained kinetic energy by orders of magnitude a step). So the
            // step's energy cannot grow while the solver cannot meet it.
            v[s] = converged ? (p[s] - x[s]) / h : Vector3();
            v[s] = v[s] * damping;
            x[s] = p[s];
        }

        // The next sub-step: the longest that starts here in the binary division of the step.
        covered += whole >> level;
        while (level > 0 && covered % (whole >> (level - 1)) == 0) {
            --level;
            for (int row = 0; row < d.rows; ++row) {
                d.lambda[row] *= 4.0;
            }
        }
    }
    // Back at level 0, the multipliers are a whole step's again, for the next step's start.
    std::copy(d.iterate.begin(), d.iterate.begin() + d.slots, m.rod.predictedPositions.begin());
    clock.lap(directAcceptStage);
    d.totalSubsteps += static_cast<unsigned long long>(d.substeps);
    d.totalRejected += static_cast<unsigned long long>(d.rejected);
    d.totalUnconverged += static_cast<unsigned long long>(d.unconverged);
    // Said once a step: smaller steps than the finest sub-step (more Newton iterations, a shorter
    // time step) would be needed to meet the equations; a joint turned so far may lose a turn.
    if (twistSlipped) {
        m.console.print(
            " Direct solver: a joint's frames passed half a turn apart: a turn of twist is lost (at %.3f s) \n",
            m.world.time);
    } else if (twistAtLimit) {
        ++d.totalTwistLimitSteps;
        m.console.print(" Direct solver: a joint is turned past what its twist can hold (at %.3f s) \n", m.world.time);
    } else if (unconvergedAtFinest) {
        ++d.totalUnconvergedSteps;
        m.console.print(" Direct solver: the step did not converge in %d Newton iterations at 1/%d of the step "
                        "(at %.3f s) \n",
                        m.world.newtonIterations, whole, m.world.time);
    }
}

DirectSolver::DirectSolver()
{
    times.count = directStageCount;
    times.stages[directDriveStage].name = "drive";
    times.stages[directPredictStage].name = "predict";
    times.stages[directNewtonStage].name = "Newton iterations";
    times.stages[directAcceptStage].name = "acceptance";
}

void DirectSolver::prepare(const WorldStep& w)
{
    states.resize(std::max<std::size_t>(1, w.rodCount));
    rodTimes.assign(w.rodCount, StageTimes());
    for (std::size_t k = 0; k < w.rodCount; ++k) {
        prepareDirectSolver(DirectRod{*w.rods[k], w.settings, states[k], *w.contacts[k], w.console, nullptr});
    }
}

void DirectSolver::step(const WorldStep& w)
{
    StageClock clock(&times);
    double stepStart = 0.0;
    if (!startStep(w, clock, directDriveStage, stepStart)) {
        return;
    }
    stepRodsInParallel(w.rodCount, w.threads, times, rodTimes, [this, &w, stepStart](std::size_t k, StageTimes* t) {
        directRodStep(DirectRod{*w.rods[k], w.settings, states[k], *w.contacts[k], w.console, t, stepStart});
    });
}
