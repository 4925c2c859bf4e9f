#include "rod/DirectSolver.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <initializer_list>

#include "constraints/DarbouxClosedForm.h"
#include "constraints/DarbouxConstraint.h"
#include "constraints/EdgeConstraints.h"
#include "constraints/EdgeContact.h"
#include "constraints/WiderEncoding.h"
#include "math/BandedCholesky.h"
#include "rod/Console.h"
#include "rod/Contact.h"
#include "rod/DirectContact.h"
#include "rod/RodModel.h"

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
// The largest move of any point in one Newton iteration, as a fraction of the shortest edge.
constexpr double maxMoveFraction = 0.25;
// A (sub-)step is accepted when its iterations stopped early, or when they leave every row that
// holds the rod together within this fraction of its rest value (largestHardRowError); otherwise
// it is taken again as two halves. Far from its solution the Newton iteration converges only
// linearly here (the system leaves out the constraints' second derivatives, and the rod's
// multipliers are large), so a step rarely meets its equations to rounding while the rod whips;
// what matters for the rod is that it stays whole. At 0.1 the benchmark's scene (scene 0, 421
// points, after 60 steps) costs what it did; at 0.01 it took 8 times as long.
constexpr double acceptedRowError = 0.1;
// Nor is a (sub-)step accepted that leaves two neighbouring edges' frames turned more than three
// quarters of a half turn apart: the Darboux vector, 2 tan(theta / 2) about the axis of their turn,
// knows the turn only within a half turn, and a joint carried past it in one step loses a whole
// turn of twist (seen when a twisted rod's loop sprang open: a joint went from 0.45 to 0.94 of a
// half turn in one step, and the rod's linking number from 10 to 9). X = 1 + tr(FA^T FB) =
// 2 + 2 cos theta is below 2 - sqrt(2) past three quarters.
constexpr double acceptedJointX = 2.0 - 1.4142135623730951;
// Nor is a (sub-)step accepted, with contact, whose iterations leave a pair of edges closer than
// this fraction of 2r: contact rows not met, as when a turned rod squeezes a loop faster than its
// cut updates let the contact push back.
constexpr double acceptedGapFraction = 0.95;
// Ground rounds after a sub-step's iterations (resolveGround): at most groundRounds, until the
// projection moves no point by more than groundRoundFraction of the shortest edge.
constexpr int groundRounds = 3;
constexpr double groundRoundFraction = 1e-3;
// A sub-step whose first ground projection moves a point by more than this fraction of the
// shortest edge is taken again as two halves.
constexpr double groundDepthFraction = 0.05;

int firstRow(int edge) { return rowsPerEdge * (edge - 1); }

// The larger of a running maximum and a new value, ignoring a value that is not a number as fmax
// does, without its library call.
inline double larger(double maximum, double value) { return value > maximum ? value : maximum; }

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
    for (int e = 1; e <= edges; ++e) {
        const int r = firstRow(e);
        set(r + stretchRow, {e - 1, e});
        set(r + bisectorRow, {e - 1, e, n + e});
        set(r + ghostDistanceRow, {e - 1, e, n + e});
        if (e < edges) {
            for (int k = 0; k < 3; ++k) {
                set(r + bendTwistRow + k, {e - 1, e, e + 1, n + e, n + e + 1});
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
                d.slotEntry[static_cast<std::size_t>(s) * maxSlotRows + d.slotEntryCount[s]++] = entry;
            }
        }
    }
}

// Values, gradients and compliances (alpha / h^2, h the sub-step) of every row at the current
// predictions.
// Compliance is l / stiffness: EA / l for stretch, EI / l for the two bending components of the
// Darboux vector and GJ / l for twist (l the mean of the two edges' rest lengths there); the ghost
// rows are hard. Returns how many bend-and-twist rows met half-turned frames.
int evaluateRows(RodModel& m, double h)
{
    DirectSolverState& d = m.direct;
    const int n = m.pointCount;
    const int edges = m.edgeCount;
    const double h2 = h * h;
    const RodMaterial& mat = m.material;
    const double ea = mat.youngModulus * mat.area();
    const double ei = mat.youngModulus * mat.secondMoment();
    const double gj = mat.shearModulus * mat.polarMoment();
    const Vector3 rest(m.bend_u, m.bend_v, m.twist);
    const Vector3* p = m.predictedPositions.data();
    int halfTurned = 0;
    DarbouxEvaluation bend; // filled anew at every inner point

    for (int e = 1; e <= edges; ++e) {
        const int r = firstRow(e);
        const Vector3& a = p[e - 1];
        const Vector3& b = p[e];
        const Vector3& g = p[n + e];
        Vector3* grad = &d.rowGradient[static_cast<std::size_t>(r) * DirectSolverState::maxRowPoints];

        ScalarConstraint2 stretch;
        const double l = m.stretchConstraints[e - 1].restLength;
        evaluateStretch(a, b, l, stretch);
        d.value[r + stretchRow] = stretch.value[0];
        d.compliance[r + stretchRow] = l / ea / h2;
        grad[0] = stretch.gradient[0][0];
        grad[1] = stretch.gradient[1][0];

        ScalarConstraint3 bisector;
        evaluateBisector(a, b, g, bisector);
        d.value[r + bisectorRow] = bisector.value[0];
        d.compliance[r + bisectorRow] = 0.0;
        for (int q = 0; q < 3; ++q) {
            grad[DirectSolverState::maxRowPoints + q] = bisector.gradient[q][0];
        }

        ScalarConstraint3 distance;
        evaluateGhostDistance(a, b, g, m.ghostDistanceConstraints[e - 1].restLength, distance);
        d.value[r + ghostDistanceRow] = distance.value[0];
        d.compliance[r + ghostDistanceRow] = 0.0;
        for (int q = 0; q < 3; ++q) {
            grad[2 * DirectSolverState::maxRowPoints + q] = distance.gradient[q][0];
        }

        if (e < edges) {
            const Vector3 points[DarbouxPointCount] = {a, b, p[e + 1], g, p[n + e + 1]};
            if (!evaluateDarbouxClosedForm(points, rest, bend)) {
                bend = evaluateDarboux(points, rest);
            }
            // Half-turned frames have no Darboux vector: their rows go out of the solve (zero
            // gradients drop them), and so does anything not finite, which would spread through
            // the whole system.
            bool finite = std::isfinite(bend.value[0]) && std::isfinite(bend.value[1]) && std::isfinite(bend.value[2]);
            for (int q = 0; q < DarbouxPointCount && finite; ++q) {
                for (int k = 0; k < 3; ++k) {
                    const Vector3& g = bend.gradient[q][k];
                    finite = finite && std::isfinite(g.x) && std::isfinite(g.y) && std::isfinite(g.z);
                }
            }
            if (bend.halfTurned || !finite) {
                ++halfTurned;
                for (int k = 0; k < 3; ++k) {
                    bend.value[k] = 0.0;
                    for (int q = 0; q < DarbouxPointCount; ++q) {
                        bend.gradient[q][k] = Vector3();
                    }
                }
            }
            const double lv = 0.5 * (l + m.stretchConstraints[e].restLength);
            const double stiffness[3] = {ei / lv, ei / lv, gj / lv};
            for (int k = 0; k < 3; ++k) {
                d.value[r + bendTwistRow + k] = bend.value[k];
                d.compliance[r + bendTwistRow + k] = 1.0 / (stiffness[k] * h2);
                for (int q = 0; q < DarbouxPointCount; ++q) {
                    grad[(bendTwistRow + k) * DirectSolverState::maxRowPoints + q] = bend.gradient[q][k];
                }
            }
        }
    }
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
// first row): w (grad_i . grad_j) for i <= j. Fixed is the span when known at compile time, 0 when
// span says it.
constexpr int ghostSlotRows = 9; // a ghost's rows: its edge's three, the two bend-and-twist groups
template <int Fixed>
inline void addSlotPairs(double* __restrict__ band, int span, double w, const double* __restrict__ gx,
                         const double* __restrict__ gy, const double* __restrict__ gz)
{
    if (Fixed > 0) {
        span = Fixed;
    }
#pragma GCC unroll 16
    for (int i = 0; i < span; ++i) {
        double* column = band + static_cast<std::size_t>(i) * ldab;
        const double ux = w * gx[i], uy = w * gy[i], uz = w * gz[i];
#pragma GCC unroll 16
        for (int j = i; j < span; ++j) {
            column[j - i] += ux * gx[j] + uy * gy[j] + uz * gz[j];
        }
    }
}

// The Schur complement J M^-1 J^T + alpha / h^2 in lower band storage, assembled point by point:
// each movable slot adds w (grad_j . grad_k) for every pair of its rows. A row whose points are all
// fixed, or whose gradient vanishes, is set to the identity with a zero right-hand side: it drops
// out of the solve.
void assembleSystem(DirectSolverState& d)
{
    for (double& v : d.band) {
        v = 0.0;
    }
    for (int s = 0; s < d.slots; ++s) {
        const double w = d.inverseMass[s];
        if (w <= 0.0) {
            continue;
        }
        // The slot's gradients component by component over the span of rows it touches (they come
        // in ascending order and within 15 consecutive rows), so that the pairs' dot products run
        // as straight loops over one band column each.
        const int count = d.slotEntryCount[s];
        const int* entries = &d.slotEntry[static_cast<std::size_t>(s) * maxSlotRows];
        const int first = entries[0] / DirectSolverState::maxRowPoints;
        const int span = entries[count - 1] / DirectSolverState::maxRowPoints - first + 1;
        double gx[maxSlotRows], gy[maxSlotRows], gz[maxSlotRows];
        for (int k = 0; k < span; ++k) { // a ghost has no stretch gradient: the one gap
            gx[k] = gy[k] = gz[k] = 0.0;
        }
        for (int i = 0; i < count; ++i) {
            const Vector3& g = d.rowGradient[entries[i]];
            const int k = entries[i] / DirectSolverState::maxRowPoints - first;
            gx[k] = g.x;
            gy[k] = g.y;
            gz[k] = g.z;
        }
        double* band = &d.band[static_cast<std::size_t>(first) * ldab];
        // An inner rod point touches 15 rows, an inner ghost 9: fixed spans, unrolled.
        if (span == maxSlotRows) {
            addSlotPairs<maxSlotRows>(band, maxSlotRows, w, gx, gy, gz);
        } else if (span == ghostSlotRows) {
            addSlotPairs<ghostSlotRows>(band, ghostSlotRows, w, gx, gy, gz);
        } else {
            addSlotPairs<0>(band, span, w, gx, gy, gz);
        }
    }
    for (int row = 0; row < d.rows; ++row) {
        double& diagonal = d.band[static_cast<std::size_t>(row) * ldab];
        d.rowDropped[row] = !rowMoves(d, row) || diagonal == 0.0 ? 1 : 0;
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
    }
}

} // namespace

double directSlotMass(const RodModel& m, int s)
{
    const int n = m.pointCount;
    if (s < 0 || s >= n + m.edgeCount + 1 || s == n || m.invMasses[s] == 0.0) {
        return 0.0;
    }
    const RodMaterial& mat = m.material;
    if (s < n) {
        double length = 0.0;
        if (s >= 1) {
            length += 0.5 * m.stretchConstraints[s - 1].restLength;
        }
        if (s < m.edgeCount) {
            length += 0.5 * m.stretchConstraints[s].restLength;
        }
        return mat.density * mat.area() * length;
    }
    const int e = s - n;
    const double d = m.ghostDistanceConstraints[e - 1].restLength;
    return mat.density * mat.polarMoment() * m.stretchConstraints[e - 1].restLength / (d * d);
}

void prepareDirectSolver(RodModel& m)
{
    DirectSolverState& d = m.direct;
    const int edges = m.edgeCount;
    d.rows = edges >= 1 ? rowsPerEdge * edges - 3 : 0;
    d.slots = m.pointCount == 0 ? 0 : m.pointCount + edges + 1;
    const std::size_t rows = static_cast<std::size_t>(d.rows);
    const std::size_t slots = static_cast<std::size_t>(d.slots);
    d.band.assign(rows * ldab, 0.0);
    d.lambda.assign(rows, 0.0);
    d.lambdaStart.assign(rows, 0.0);
    d.deltaLambda.assign(rows, 0.0);
    d.value.assign(rows, 0.0);
    d.compliance.assign(rows, 0.0);
    d.rowDropped.assign(rows, 0);
    d.rowSlot.assign(rows * DirectSolverState::maxRowPoints, -1);
    d.rowGradient.assign(rows * DirectSolverState::maxRowPoints, Vector3());
    d.slotEntry.assign(slots * maxSlotRows, 0);
    d.slotEntryCount.assign(slots, 0);
    d.inverseMass.assign(slots, 0.0);
    d.inertial.assign(slots, Vector3());
    d.residual.assign(slots, Vector3());
    d.move.assign(slots, Vector3());
    d.stageStart.assign(slots, Vector3());
    const std::size_t pairs = static_cast<std::size_t>(ContactState::pairsPerEdge) * static_cast<std::size_t>(edges);
    d.keptForces.assign(pairs, DirectContactImpulse());
    d.keptCount = 0;
    d.shortestEdge = 0.0;
    d.substeps = d.rejected = d.unconverged = 0;
    d.totalSubsteps = d.totalRejected = d.totalUnconverged = d.totalSolves = 0;
    for (int e = 0; e < edges; ++e) {
        const double l = m.stretchConstraints[e].restLength;
        d.shortestEdge = e == 0 ? l : std::fmin(d.shortestEdge, l);
    }
    fillRowSlots(d, m.pointCount, edges);
    fillSlotEntries(d);
    prepareDirectContact(m);
}

namespace {

// The smallest X = 1 + tr(FA^T FB) of the joints whose points are not all fixed, at the predictions.
double smallestJointX(const RodModel& m)
{
    const DirectSolverState& d = m.direct;
    const int n = m.pointCount;
    const Vector3* p = m.predictedPositions.data();
    double smallest = 4.0;
    for (int e = 1; e < m.edgeCount; ++e) {
        if (!rowMoves(d, firstRow(e) + bendTwistRow)) {
            continue;
        }
        const Vector3 points[DarbouxPointCount] = {p[e - 1], p[e], p[e + 1], p[n + e], p[n + e + 1]};
        smallest = std::fmin(smallest, frameAlignment(points));
    }
    return smallest;
}

// The largest error left in the rows that hold the rod together, at the predictions, relative to
// their rest values: each edge's stretch equation C + alpha lambda / h^2 (a rod under tension is
// longer than at rest; what counts is that the equation holds) against its rest length, and its
// ghost's distance from the edge's middle and its offset from the bisecting plane against the
// ghost's rest distance. Edges whose points and ghost are all fixed are left out: no iteration can
// change them.
double largestHardRowError(const RodModel& m, double h)
{
    const DirectSolverState& d = m.direct;
    const int n = m.pointCount;
    const Vector3* p = m.predictedPositions.data();
    const double ea = m.material.youngModulus * m.material.area();
    double largest = 0.0;
    for (int e = 1; e <= m.edgeCount; ++e) {
        if (!rowMoves(d, firstRow(e) + ghostDistanceRow)) { // its points: the edge's two and its ghost
            continue;
        }
        const Vector3 edge = p[e] - p[e - 1];
        const Vector3 offset = p[n + e] - 0.5 * (p[e - 1] + p[e]);
        const double l = m.stretchConstraints[e - 1].restLength;
        const double g = m.ghostDistanceConstraints[e - 1].restLength;
        const double edgeLength = length(edge);
        const double stretch = edgeLength - l + l / (ea * h * h) * d.lambda[firstRow(e) + stretchRow];
        largest = larger(largest, std::fabs(stretch) / l);
        largest = larger(largest, std::fabs(length(offset) - g) / g);
        largest = larger(largest, std::fabs(dot(offset, edge)) / (edgeLength * g));
    }
    return largest;
}

// How a (sub-)step's Newton iterations ended: stopped early, met to rounding; and whether any
// iteration moved the points.
struct NewtonOutcome {
    bool met = false;
    bool moved = false;
};

// The Newton iterations of one (sub-)step of length h towards the inertial target d.inertial, from
// the predictions as they are.
// With an AVX2 clone, like the position-based step: the same operations, no fused multiply-add.
STRANDORA_WIDER_ENCODING NewtonOutcome directNewtonIterations(RodModel& m, double h)
{
    DirectSolverState& d = m.direct;
    ++d.totalSolves;
    Vector3* p = m.predictedPositions.data();
    bool met = d.rows == 0;
    int taken = 0; // iterations that moved the points
    using Cholesky = BandedCholesky<DirectSolverState::bandwidth>;
    for (int iteration = 0; iteration < m.newtonIterations && d.rows > 0; ++iteration) {
        const int halfTurned = evaluateRows(m, h);
        if (halfTurned > 0) {
            const bool report = !m.degenerateReported;
            m.degenerateFramesMet += static_cast<unsigned long long>(halfTurned);
            m.degenerateReported = true;
            if (report) {
                consolePrint(" Omega Error: %f \n", 0.0);
            }
        }

        // r = M (x - x~) - J^T lambda, per slot, gathered over the slot's rows in ascending order.
        // (Fixed slots keep none: nothing reads it.)
        for (int s = 0; s < d.slots; ++s) {
            if (d.inverseMass[s] <= 0.0) {
                d.residual[s] = Vector3();
                continue;
            }
            Vector3 r = (1.0 / d.inverseMass[s]) * (p[s] - d.inertial[s]);
            const int count = d.slotEntryCount[s];
            const int* entries = &d.slotEntry[static_cast<std::size_t>(s) * maxSlotRows];
            for (int i = 0; i < count; ++i) {
                r = r - d.lambda[entries[i] / DirectSolverState::maxRowPoints] * d.rowGradient[entries[i]];
            }
            d.residual[s] = r;
        }
        // Contact between edges: its rows at the predictions, their impulses in r.
        const double contactViolation = m.contactEnabled ? buildContactRows(m) : 0.0;
        // The right-hand side -(C + alpha lambda / h^2) + J M^-1 r, and how far the iterate is
        // from meeting both equations: the largest row violation and the largest move M^-1 r.
        double violation = 0.0;
        for (int row = 0; row < d.rows; ++row) {
            const double equation = d.value[row] + d.compliance[row] * d.lambda[row];
            if (d.rowDropped[row] == 0) {
                violation = larger(violation, std::fabs(equation));
            }
            double rhs = -equation;
            for (int k = 0; k < DirectSolverState::maxRowPoints; ++k) {
                const std::size_t entry = static_cast<std::size_t>(row) * DirectSolverState::maxRowPoints + k;
                const int s = d.rowSlot[entry];
                if (s >= 0) {
                    rhs += d.inverseMass[s] * dot(d.rowGradient[entry], d.residual[s]);
                }
            }
            d.deltaLambda[row] = rhs;
        }
        double unbalanced = 0.0; // squared
        for (int s = 0; s < d.slots; ++s) {
            const double w = d.inverseMass[s];
            unbalanced = larger(unbalanced, w * w * dot(d.residual[s], d.residual[s]));
        }
        if (violation < convergedViolation && unbalanced < convergedMove * convergedMove &&
            contactViolation < convergedViolation) {
            met = true;
            break; // met to rounding: further iterations would change nothing that matters
        }

        // Each iteration assembles and factors the system at the current geometry. Reusing an
        // earlier factor (a modified Newton iteration) was tried: the rod's multipliers are large,
        // so the small turn of the gradients between iterations throws its steps off and the
        // violation grew a hundredfold where full iterations cut it to a thousandth.
        assembleSystem(d);
        for (int row = 0; row < d.rows; ++row) {
            if (d.rowDropped[row] != 0) {
                d.deltaLambda[row] = 0.0;
            }
        }
        const bool positiveDefinite = Cholesky::factor(d.band.data(), d.rows);
        if (positiveDefinite) {
            Cholesky::solve(d.band.data(), d.rows, d.deltaLambda.data());
            if (m.contactEnabled) {
                solveContactRows(m);
            }
        } else {
            // A system that is not positive definite: degenerate geometry. Keep what the earlier
            // iterations reached.
            const bool report = !m.degenerateReported;
            ++m.degenerateFramesMet;
            m.degenerateReported = true;
            if (report) {
                consolePrint(" Determinant Error: %f \n", 0.0);
            }
            break;
        }

        // dx = M^-1 (J^T dlambda + J_c^T dmu - r). Far from its solution, as when a straight rod
        // is let go to curl into a rest shape of large curvature, the linearised step overshoots
        // and can diverge; so the step along (dx, dlambda, dmu) is cut to move no point by more
        // than maxMoveFraction of the shortest edge. Near the solution the cut never applies. With
        // contact it is cut further where it would bring a pair of edges too close.
        double largest = 0.0;
        for (int s = 0; s < d.slots; ++s) {
            if (d.inverseMass[s] <= 0.0) {
                d.move[s] = Vector3();
                continue;
            }
            Vector3 move = -1.0 * d.residual[s];
            if (m.contactEnabled) {
                move = move + d.contact.push[s];
            }
            const int count = d.slotEntryCount[s];
            const int* entries = &d.slotEntry[static_cast<std::size_t>(s) * maxSlotRows];
            for (int i = 0; i < count; ++i) {
                const int row = entries[i] / DirectSolverState::maxRowPoints;
                move = move + d.deltaLambda[row] * d.rowGradient[entries[i]];
            }
            d.move[s] = applySlotInverse(d, s, move);
            largest = larger(largest, dot(d.move[s], d.move[s]));
        }
        largest = std::sqrt(largest);
        const double limit = maxMoveFraction * d.shortestEdge;
        double scale = largest > limit ? limit / largest : 1.0;
        if (m.contactEnabled) {
            scale *= crossingFreeFraction(m, scale);
        }
        for (int s = 0; s < d.slots; ++s) {
            p[s] = p[s] + scale * d.move[s];
        }
        for (int row = 0; row < d.rows; ++row) {
            d.lambda[row] += scale * d.deltaLambda[row];
        }
        if (m.contactEnabled) {
            takeContactStep(m, scale);
        }
        ++taken;
    }
    return {met, taken > 0};
}

// Whether iterations that ended so leave a (sub-)step to accept: stopped early, or moved the points
// and left the rows that hold the rod together within acceptedRowError; and no joint turned past
// acceptedJointX.
bool iterationsAccepted(const RodModel& m, double h, NewtonOutcome outcome)
{
    return (outcome.met || (outcome.moved && largestHardRowError(m, h) <= acceptedRowError)) &&
           smallestJointX(m) >= acceptedJointX &&
           (!m.contactEnabled || smallestPairGap(m) >= acceptedGapFraction * 2.0 * m.material.radius);
}

// The ground, after a sub-step's iterations: each round projects it on the predictions, the
// ghosts following their edges' points, and when that moved any point by more than
// groundRoundFraction of the shortest edge, the moves become an impulse: the inertial target is
// moved by them too, and the Newton iterations take the rod to its balance with that impulse, so
// that a pushed point brings its neighbours along rather than stretching its edges. At most
// groundRounds rounds; the last projection stands, its moves velocity (the ground takes away the
// velocity into it). Returns false, when the sub-step may still be split, if the first projection
// had to move a point by more than groundDepthFraction of the shortest edge. Contact between edges
// is in the iterations' rows; the pairs' figures are taken here.
bool resolveGround(RodModel& m, double h, bool canSplit)
{
    DirectSolverState& d = m.direct;
    const int n = m.pointCount;
    Vector3* p = m.predictedPositions.data();
    for (int round = 0;; ++round) {
        std::copy(p, p + d.slots, d.stageStart.begin());
        m.projectGroundCollision();
        double largestSquared = 0.0;
        for (int e = 1; e <= m.edgeCount; ++e) {
            if (d.inverseMass[n + e] > 0.0) {
                p[n + e] = p[n + e] + 0.5 * ((p[e - 1] - d.stageStart[e - 1]) + (p[e] - d.stageStart[e]));
            }
        }
        for (int i = 0; i < n; ++i) {
            const Vector3 move = p[i] - d.stageStart[i];
            largestSquared = larger(largestSquared, dot(move, move));
        }
        const double largest = std::sqrt(largestSquared); // the largest move of a rod point
        if (round == 0 && canSplit && largest > groundDepthFraction * d.shortestEdge) {
            return false;
        }
        if (largest <= groundRoundFraction * d.shortestEdge || round == groundRounds) {
            break;
        }
        for (int s = 0; s < d.slots; ++s) {
            if (d.inverseMass[s] > 0.0) {
                d.inertial[s] = d.inertial[s] + (p[s] - d.stageStart[s]);
            }
        }
        directNewtonIterations(m, h);
    }
    // The projections move the ghosts with their edges' points, not with their turn: a hard push
    // can carry a joint past the turn the bend-and-twist rows can hold.
    if (canSplit && smallestJointX(m) < acceptedJointX) {
        return false;
    }
    if (m.contactEnabled) {
        finishContactStep(m);
    }
    return true;
}

} // namespace

// The step, as sub-steps of h / 2^level. It starts with the whole step; a sub-step whose iterations
// have not converged is taken again as two halves (down to level maxSubstepLevel, where it is kept
// as it is), and after each accepted sub-step the next one is as long as the binary division of
// the step allows: the recursion of halving, without its stack. A step that converges in one piece
// does exactly what one implicit Euler step does.
void directSimulationStep(RodModel& m)
{
    if (m.pointCount == 0) {
        return;
    }
    DirectSolverState& d = m.direct;
    const int n = m.pointCount;
    const double dt = m.timeStep;
    Vector3* x = m.positions.data();
    Vector3* v = m.velocities.data();
    Vector3* p = m.predictedPositions.data();
    m.time += dt;
    m.degenerateReported = false;

    // Masses from the material. Fixed slots stay where they are.
    for (int s = 0; s < d.slots; ++s) {
        const double mass = directSlotMass(m, s);
        d.inverseMass[s] = mass > 0.0 ? 1.0 / mass : 0.0;
        if (s < n) {
            m.previousVelocities[s] = v[s];
            if (m.invMasses[s] != 0.0) {
                m.previousPositions[s] = x[s];
            }
        }
    }
    // The multipliers start from the last step's: the forces in the rod change little from one
    // step to the next, so the first iteration starts close to the solution. A build zeroes them.
    // They scale with the square of the step (lambda ~ force h^2), and so does a sub-step's.

    constexpr int maxLevel = DirectSolverState::maxSubstepLevel;
    constexpr int whole = 1 << maxLevel; // the step in units of the finest sub-step
    int level = 0;
    int covered = 0;
    d.substeps = d.rejected = d.unconverged = 0;
    while (covered < whole) {
        const double h = dt / static_cast<double>(1 << level);
        // The inertial target x~ = x + h v + h^2 g, gravity on the rod points only (the ghosts
        // carry rotational inertia, not weight).
        for (int s = 0; s < d.slots; ++s) {
            if (d.inverseMass[s] == 0.0) {
                d.inertial[s] = x[s];
            } else {
                d.inertial[s] = x[s] + h * v[s] + (s < n ? (h * h) * m.gravity : Vector3());
            }
            p[s] = d.inertial[s];
        }
        if (m.contactEnabled) {
            beginDirectContacts(m, h);
        }
        std::copy(d.lambda.begin(), d.lambda.end(), d.lambdaStart.begin());
        const unsigned long long caught = m.contact.crossingsCaught;
        const unsigned long long dropped = m.contact.droppedPairs;
        bool converged = iterationsAccepted(m, h, directNewtonIterations(m, h));
        if (converged || level == maxLevel) {
            converged = resolveGround(m, h, level < maxLevel) && converged;
        }
        if (!converged && level < maxLevel) {
            m.contact.crossingsCaught = caught;
            m.contact.droppedPairs = dropped;
            // Again as two halves, from the multipliers this attempt started with.
            ++d.rejected;
            ++level;
            for (int row = 0; row < d.rows; ++row) {
                d.lambda[row] = 0.25 * d.lambdaStart[row];
            }
            continue;
        }
        d.unconverged += converged ? 0 : 1;
        ++d.substeps;
        keepContactImpulses(m, h);

        // Velocities from the position change, damped as in the position-based step: by the
        // damping factor once a step, so a sub-step of h / 2^level by its 2^level-th root.
        double damping = m.damping;
        for (int k = 0; k < level; ++k) {
            damping = std::sqrt(damping);
        }
        for (int s = 0; s < d.slots; ++s) {
            if (m.invMasses[s] == 0.0) {
                continue;
            }
            v[s] = (p[s] - x[s]) / h;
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
    d.totalSubsteps += static_cast<unsigned long long>(d.substeps);
    d.totalRejected += static_cast<unsigned long long>(d.rejected);
    d.totalUnconverged += static_cast<unsigned long long>(d.unconverged);
}
