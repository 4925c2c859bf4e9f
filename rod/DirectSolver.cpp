#include "rod/DirectSolver.h"

#include <cmath>
#include <cstddef>
#include <initializer_list>

#include "constraints/DarbouxClosedForm.h"
#include "constraints/EdgeConstraints.h"
#include "constraints/WiderEncoding.h"
#include "math/BandedCholesky.h"
#include "rod/Console.h"
#include "rod/Contact.h"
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

// Values, gradients and compliances (alpha / h^2) of every row at the current predictions.
// Compliance is l / stiffness: EA / l for stretch, EI / l for the two bending components of the
// Darboux vector and GJ / l for twist (l the mean of the two edges' rest lengths there); the ghost
// rows are hard. Returns how many bend-and-twist rows met half-turned frames.
int evaluateRows(RodModel& m)
{
    DirectSolverState& d = m.direct;
    const int n = m.pointCount;
    const int edges = m.edgeCount;
    const double h2 = m.timeStep * m.timeStep;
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
    d.shortestEdge = 0.0;
    for (int e = 0; e < edges; ++e) {
        const double l = m.stretchConstraints[e].restLength;
        d.shortestEdge = e == 0 ? l : std::fmin(d.shortestEdge, l);
    }
    fillRowSlots(d, m.pointCount, edges);
    fillSlotEntries(d);
}

// With an AVX2 clone, like the position-based step: the same operations, no fused multiply-add.
STRANDORA_WIDER_ENCODING void directSimulationStep(RodModel& m)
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

    // Masses from the material; the inertial target x~ = x + h v + h^2 g, gravity on the rod points
    // only (the ghosts carry rotational inertia, not weight). Fixed slots stay where they are.
    for (int s = 0; s < d.slots; ++s) {
        const double mass = directSlotMass(m, s);
        d.inverseMass[s] = mass > 0.0 ? 1.0 / mass : 0.0;
        if (s < n) {
            m.previousVelocities[s] = v[s];
        }
        if (d.inverseMass[s] == 0.0) {
            d.inertial[s] = x[s];
        } else {
            d.inertial[s] = x[s] + dt * v[s] + (s < n ? (dt * dt) * m.gravity : Vector3());
        }
        p[s] = d.inertial[s];
    }
    // The multipliers start from the last step's: the forces in the rod change little from one
    // step to the next, so the first iteration starts close to the solution. A build zeroes them.

    using Cholesky = BandedCholesky<DirectSolverState::bandwidth>;
    for (int iteration = 0; iteration < m.newtonIterations && d.rows > 0; ++iteration) {
        const int halfTurned = evaluateRows(m);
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
        if (violation < convergedViolation && unbalanced < convergedMove * convergedMove) {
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

        // dx = M^-1 (J^T dlambda - r). Far from its solution, as when a straight rod is let go to
        // curl into a rest shape of large curvature, the linearised step overshoots and can
        // diverge; so the step along (dx, dlambda) is cut to move no point by more than
        // maxMoveFraction of the shortest edge. Near the solution the cut never applies.
        double largest = 0.0;
        for (int s = 0; s < d.slots; ++s) {
            if (d.inverseMass[s] <= 0.0) {
                d.move[s] = Vector3();
                continue;
            }
            Vector3 move = -1.0 * d.residual[s];
            const int count = d.slotEntryCount[s];
            const int* entries = &d.slotEntry[static_cast<std::size_t>(s) * maxSlotRows];
            for (int i = 0; i < count; ++i) {
                const int row = entries[i] / DirectSolverState::maxRowPoints;
                move = move + d.deltaLambda[row] * d.rowGradient[entries[i]];
            }
            d.move[s] = d.inverseMass[s] * move;
            largest = larger(largest, dot(d.move[s], d.move[s]));
        }
        largest = std::sqrt(largest);
        const double limit = maxMoveFraction * d.shortestEdge;
        const double scale = largest > limit ? limit / largest : 1.0;
        for (int s = 0; s < d.slots; ++s) {
            p[s] = p[s] + scale * d.move[s];
        }
        for (int row = 0; row < d.rows; ++row) {
            d.lambda[row] += scale * d.deltaLambda[row];
        }
    }

    if (m.contactEnabled) {
        directContactStage(m, d.inverseMass.data());
    }
    m.projectGroundCollision();

    // Velocities from the position change, damped, as in the position-based step.
    for (int s = 0; s < d.slots; ++s) {
        if (m.invMasses[s] == 0.0) {
            continue;
        }
        v[s] = (p[s] - x[s]) / dt;
        v[s] = v[s] * m.damping;
        if (s < n) {
            m.previousPositions[s] = x[s];
        }
        x[s] = p[s];
    }
}
