#include "solvers/DirectContact.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "constraints/EdgeContact.h"
#include "contact/Contact.h"
#include "math/BandedCholesky.h"
#include "math/Tolerances.h"
#include "solvers/DirectSolver.h"
#include "world/Rod.h"
#include "world/WorldSettings.h"

namespace {

using Cholesky = BandedCholesky<DirectSolverState::bandwidth>;
constexpr int maxSlotRows = 15; // as the solver's slotEntry lists

// Pairs closer than this beyond 2r, as a fraction of 2r, get rows: those a move may bring into
// contact, so that the sweep seldom has to cut it.
constexpr double rowReachFraction = 1.0;
// A pair within this fraction of 2r beyond it counts as touching and gets friction rows.
constexpr double touchingFraction = 0.01;
// Projected Gauss-Seidel: at most maxSweeps sweeps, until no row's impulse changes its gap by
// more than sweepTolerance of 2r.
constexpr int maxSweeps = 64;
constexpr double sweepTolerance = 1e-7;
// The sweep of a move over a pair stops within this fraction of its threshold; at most this many
// advancements (each a safe lower bound).
constexpr double sweepSettle = 1e-3;
constexpr int maxAdvancements = 40;
// Columns of A^-1 B solved together: one pass over the factor for all of them.
constexpr int columnBatch = 8;

// The order of pairs by their edges, for the broad phase's pairs and the impulses alike.
template <class Pair> bool before(const Pair& a, const Pair& b)
{
    return a.edgeA != b.edgeA ? a.edgeA < b.edgeA : a.edgeB < b.edgeB;
}

// The entry of a list sorted by edges for the edges a < b, or -1.
int find(const DirectContactImpulse* list, int count, int a, int b)
{
    DirectContactImpulse key;
    key.edgeA = a;
    key.edgeB = b;
    const DirectContactImpulse* it = std::lower_bound(list, list + count, key, before<DirectContactImpulse>);
    return it != list + count && it->edgeA == a && it->edgeB == b ? static_cast<int>(it - list) : -1;
}

void pairSlots(int edgeA, int edgeB, int slot[4])
{
    slot[0] = edgeA - 1;
    slot[1] = edgeA;
    slot[2] = edgeB - 1;
    slot[3] = edgeB;
}

// The centre-line distance of a pair of edges at p, negative on the far side of side (the direction
// between their closest points where the sub-step first saw the pair).
double signedPairDistance(const Vector3* p, const int slot[4], const Vector3& side)
{
    const Vector3 between = closestPointsOfSegments(p[slot[0]], p[slot[1]], p[slot[2]], p[slot[3]]).d;
    return dot(between, side) < 0.0 ? -length(between) : length(between);
}

// Two unit vectors across n, and each across the other.
void tangents(const Vector3& n, Vector3& t1, Vector3& t2)
{
    const Vector3 axis =
        std::fabs(n.x) < 0.6 ? Vector3(1, 0, 0) : (std::fabs(n.y) < 0.6 ? Vector3(0, 1, 0) : Vector3(0, 0, 1));
    t1 = normalized(cross(n, axis));
    t2 = cross(n, t1);
}

// The broad phase of contact/Contact.h over the rod points' move from `from` to the predictions,
// its pairs sorted by edges. The broad phase sweeps from contact.settled; for a move that starts
// elsewhere, settled is lent `from` for the call. The crossings it counts are the sub-step's
// first sweep's business, not a move's.
void sweepPairs(const DirectRod& m, std::vector<Vector3>* from)
{
    ContactState& c = m.contact;
    const unsigned long long caught = c.crossingsCaught;
    if (from != nullptr) {
        std::swap(c.settled, *from);
        findContactPairs(contactOf(m), false);
        std::swap(c.settled, *from);
        c.crossingsCaught = caught;
    } else {
        findContactPairs(contactOf(m), false);
    }
    std::sort(c.pairs.begin(), c.pairs.begin() + c.pairCount, before<ContactPair>);
}

// The broad phase's pairs as the next list: each with the side and impulse it has in the list, or,
// new to it, the broad phase's side and nothing held; nextIndex maps the list to the next one.
void mergeSweptPairs(const DirectRod& m)
{
    DirectContactState& k = m.direct.contact;
    const ContactState& c = m.contact;
    int i = 0;
    k.nextCount = 0;
    for (int j = 0; j < k.pairCount; ++j) {
        k.nextIndex[j] = -1;
    }
    for (int q = 0; q < c.pairCount; ++q) {
        const ContactPair& pair = c.pairs[q];
        DirectContactImpulse next;
        next.edgeA = pair.edgeA;
        next.edgeB = pair.edgeB;
        Vector3 side = pair.side;
        while (i < k.pairCount && before(k.pairs[i], next)) {
            ++i;
        }
        if (i < k.pairCount && k.pairs[i].edgeA == next.edgeA && k.pairs[i].edgeB == next.edgeB) {
            next = k.pairs[i];
            side = k.side[i];
            k.nextIndex[i] = k.nextCount;
        }
        k.nextPairs[k.nextCount] = next;
        k.nextSide[k.nextCount] = side;
        ++k.nextCount;
    }
}

void adoptNextPairs(DirectContactState& k)
{
    std::swap(k.pairs, k.nextPairs);
    std::swap(k.side, k.nextSide);
    k.pairCount = k.nextCount;
    k.nextCount = 0;
}

// Each pair's side follows the direction between its closest points at x, as no move lets a pair
// pass through: a direction turned by more than a quarter turn since the last one is a turn, not a
// crossing. Only a pair found crossed where a sub-step starts (a held point dragged through) keeps
// the side it came from, until its row has taken it back.
void followSides(DirectContactState& k, const Vector3* x)
{
    for (int q = 0; q < k.pairCount; ++q) {
        int slot[4];
        pairSlots(k.pairs[q].edgeA, k.pairs[q].edgeB, slot);
        const Vector3 between = closestPointsOfSegments(x[slot[0]], x[slot[1]], x[slot[2]], x[slot[3]]).d;
        if (dot(between, k.side[q]) >= 0.0 && dot(between, between) > 0.0) {
            k.side[q] = between;
        }
    }
}

// The largest t in (0, 1] such that the segments a0-a1 and b0-b1, their ends moving straight by
// ma0 .. mb1, stay at least `least` apart for every fraction up to t; 1 when they do over the
// whole move. Conservative advancement: no point of either segment moves faster than the larger
// move of its ends, so the distance falls by at most speed * dt in dt, and each advancement by
// (distance - least) / speed is safe.
double sweptFraction(const Vector3 a[4], const Vector3 move[4], double least)
{
    const double speed = std::fmax(length(move[0]), length(move[1])) + std::fmax(length(move[2]), length(move[3]));
    double gap = length(closestPointsOfSegments(a[0], a[1], a[2], a[3]).d);
    if (speed <= 0.0 || gap - speed > least) {
        return 1.0;
    }
    double t = 0.0;
    for (int step = 0; step < maxAdvancements; ++step) {
        const double room = gap - least;
        if (room <= sweepSettle * least) {
            return t;
        }
        t += room / speed;
        if (t >= 1.0) {
            return 1.0;
        }
        const Vector3 p0 = a[0] + t * move[0], p1 = a[1] + t * move[1];
        const Vector3 q0 = a[2] + t * move[2], q1 = a[3] + t * move[3];
        gap = length(closestPointsOfSegments(p0, p1, q0, q1).d);
    }
    return t;
}

// The crossing-free fraction of the move from x by move (rod points) over the list's pairs.
double listFraction(const DirectRod& m, const DirectContactImpulse* pairs, const Vector3* side, int count,
                    const Vector3* x, const Vector3* move)
{
    const double contactDistance = 2.0 * m.rod.material.radius;
    double fraction = 1.0;
    for (int k = 0; k < count; ++k) {
        int slot[4];
        pairSlots(pairs[k].edgeA, pairs[k].edgeB, slot);
        const Vector3 a[4] = {x[slot[0]], x[slot[1]], x[slot[2]], x[slot[3]]};
        const Vector3 d[4] = {move[slot[0]], move[slot[1]], move[slot[2]], move[slot[3]]};
        const Vector3 between = closestPointsOfSegments(a[0], a[1], a[2], a[3]).d;
        const double gap = length(between);
        // Crossed since the sub-step's sweep first saw the pair: its row takes it back through.
        if (gap <= tolerance::degenerateLength || dot(between, side[k]) < 0.0) {
            continue;
        }
        const double least = std::fmin(crossingGapFraction * contactDistance, 0.99 * gap);
        fraction = std::fmin(fraction, sweptFraction(a, d, least));
    }
    return fraction;
}

// The rod's translation from the positions to the predictions, the rod points weighted by their
// masses, for a rod that nothing holds: no fixed slot, no point predicted under the ground.
// Nothing otherwise.
Vector3 freeTranslation(const DirectRod& m)
{
    const DirectSolverState& d = m.direct;
    for (int s = 0; s < d.slots; ++s) {
        if (d.inverseMass[s] <= 0.0 && s != m.rod.pointCount) {
            return Vector3();
        }
    }
    Vector3 sum;
    double mass = 0.0;
    for (int i = 0; i < m.rod.pointCount; ++i) {
        if (m.direct.iterate[i].y < m.world.ground_height) {
            return Vector3();
        }
        const double mi = 1.0 / d.inverseMass[i];
        sum = sum + mi * (m.direct.iterate[i] - m.rod.positions[i]);
        mass += mi;
    }
    return mass > 0.0 ? (1.0 / mass) * sum : Vector3();
}

} // namespace

ContactRod contactOf(const DirectRod& m)
{
    return ContactRod{m.rod, m.contact, m.rod.material.radius, m.world.contactFriction, m.direct.iterate.data()};
}

void prepareDirectContact(const DirectRod& m)
{
    DirectContactState& k = m.direct.contact;
    const int edges = contactEdgeCount(m.rod);
    const std::size_t pairs = static_cast<std::size_t>(ContactState::pairsPerEdge) * static_cast<std::size_t>(edges);
    const int rows = std::min(DirectContactState::maxRows,
                              DirectContactState::rowsPerPair * std::min(static_cast<int>(pairs), 4 * edges));
    const std::size_t r = static_cast<std::size_t>(rows);
    k.pairs.assign(pairs, DirectContactImpulse());
    k.side.assign(pairs, Vector3());
    k.nextPairs.assign(pairs, DirectContactImpulse());
    k.nextSide.assign(pairs, Vector3());
    k.nextIndex.assign(pairs, -1);
    k.pairCount = k.nextCount = 0;
    k.rows.assign(r, DirectContactRow());
    k.rowCount = 0;
    k.couplingRow.assign(r * DirectContactState::couplingsPerRow, 0);
    k.couplingValue.assign(r * DirectContactState::couplingsPerRow, 0.0);
    k.working.assign(r, 0);
    k.workingPlace.assign(r, -1);
    k.workingCount = 0;
    k.schur.assign(r * r, 0.0);
    k.diagonal.assign(r, 0.0);
    k.bias.assign(r, 0.0);
    k.shiftedBias.assign(r, 0.0);
    k.impulse.assign(r, 0.0);
    k.gapAfter.assign(r, 0.0);
    k.kept.assign(r, 0.0);
    k.pivot.assign(r * r, 0.0);
    k.pivotRight.assign(r, 0.0);
    k.pivotRow.assign(r, 0);
    k.rowState.assign(r, 0);
    k.start.assign(r, 0.0);
    k.solved.assign(r, 0.0);
    k.rodWork.assign(static_cast<std::size_t>(m.direct.rows), 0.0);
    k.columns.assign(static_cast<std::size_t>(m.direct.rows) * columnBatch, 0.0);
    k.push.assign(static_cast<std::size_t>(m.direct.slots), Vector3());
    k.sweepFrom.assign(static_cast<std::size_t>(m.rod.pointCount), Vector3());
    k.order.assign(pairs, 0);
    k.orderValue.assign(pairs, 0.0);
    k.pairsWithoutRows = 0;
    k.totalSweeps = 0;
}

void beginDirectContacts(const DirectRod& m, double h)
{
    DirectSolverState& d = m.direct;
    DirectContactState& k = d.contact;
    const ContactState& c = m.contact;
    k.rowCount = 0;
    sweepPairs(m, nullptr);
    const double h2 = h * h;
    k.pairCount = 0;
    for (int q = 0; q < c.pairCount; ++q) {
        const ContactPair& pair = c.pairs[q];
        DirectContactImpulse& impulse = k.pairs[k.pairCount];
        impulse = DirectContactImpulse();
        impulse.edgeA = pair.edgeA;
        impulse.edgeB = pair.edgeB;
        const int kept = find(d.keptForces.data(), d.keptCount, pair.edgeA, pair.edgeB);
        if (kept >= 0) {
            impulse.normal = h2 * d.keptForces[kept].normal;
            impulse.friction = h2 * d.keptForces[kept].friction;
        }
        k.side[k.pairCount] = pair.side;
        ++k.pairCount;
    }
    // The straight way from the positions to the inertial target, cut where it would first bring
    // a pair too close.
    const int n = m.rod.pointCount;
    const Vector3* x = m.rod.positions.data();
    followSides(k, x);
    Vector3* p = m.direct.iterate.data();
    for (int i = 0; i < n; ++i) {
        k.push[i] = p[i] - x[i];
    }
    const double t = listFraction(m, k.pairs.data(), k.side.data(), k.pairCount, x, k.push.data());
    if (t < 1.0) {
        // The cut spares the rod's translation when nothing holds the rod (no fixed point, none
        // at the ground): gaps see only the points' moves relative to each other, and the Newton
        // iterations, whose line search may cut their updates too, keep the translation they
        // start from, so a free rod whose coils close fast would lose its momentum.
        const Vector3 shift = freeTranslation(m);
        for (int s = 0; s < d.slots; ++s) {
            p[s] = x[s] + shift + t * (p[s] - x[s] - shift);
        }
    }
}

double buildContactRows(const DirectRod& m)
{
    DirectSolverState& d = m.direct;
    DirectContactState& k = d.contact;
    const double contactDistance = 2.0 * m.rod.material.radius;
    const double mu = m.world.contactFriction;
    const Vector3* p = m.direct.iterate.data();
    const Vector3* x = m.rod.positions.data();
    const int capacity = static_cast<int>(k.rows.size());

    // The pairs within reach, or holding an impulse; past the room for rows, the closest. A pair
    // without a row holds nothing.
    int candidates = 0;
    for (int q = 0; q < k.pairCount; ++q) {
        k.orderValue[q] = -1.0;
        const DirectContactImpulse& pair = k.pairs[q];
        int slot[4];
        pairSlots(pair.edgeA, pair.edgeB, slot);
        bool moves = false;
        for (int s : slot) {
            moves = moves || d.inverseMass[s] > 0.0;
        }
        if (!moves) {
            continue;
        }
        const double gap = length(closestPointsOfSegments(p[slot[0]], p[slot[1]], p[slot[2]], p[slot[3]]).d);
        if (gap - contactDistance < rowReachFraction * contactDistance || pair.normal > 0.0) {
            k.order[candidates] = q;
            k.orderValue[q] = gap;
            ++candidates;
        }
    }
    const int perPair = mu > 0.0 ? DirectContactState::rowsPerPair : 1;
    if (candidates * perPair > capacity) {
        const int keep = capacity / perPair;
        std::nth_element(k.order.begin(), k.order.begin() + keep, k.order.begin() + candidates,
                         [&k](int a, int b) { return k.orderValue[a] < k.orderValue[b]; });
        k.pairsWithoutRows += static_cast<unsigned long long>(candidates - keep);
        for (int i = keep; i < candidates; ++i) {
            k.orderValue[k.order[i]] = -1.0;
        }
        candidates = keep;
    }
    for (int q = 0; q < k.pairCount; ++q) {
        if (k.orderValue[q] < 0.0) {
            k.pairs[q].normal = 0.0;
            k.pairs[q].friction = Vector3();
        }
    }

    double violation = 0.0;
    k.rowCount = 0;
    for (int i = 0; i < candidates; ++i) {
        const int q = k.order[i];
        DirectContactImpulse& pair = k.pairs[q];
        int slot[4];
        pairSlots(pair.edgeA, pair.edgeB, slot);
        ConstraintEvaluation<4, 1> contact;
        SegmentClosestPoints closest;
        evaluateEdgeContact(p[slot[0]], p[slot[1]], p[slot[2]], p[slot[3]], contactDistance, k.side[q], contact,
                            closest);
        const Vector3 normal = contact.gradient[0][0] + contact.gradient[1][0];
        const double weight[4] = {1.0 - closest.s, closest.s, -(1.0 - closest.t), -closest.t};
        const double value = contact.value[0];
        violation = std::fmax(violation, pair.normal > 0.0 ? std::fabs(value) : -value);
        Vector3 t1, t2;
        tangents(normal, t1, t2);
        const bool friction = mu > 0.0 && (pair.normal > 0.0 || value < touchingFraction * contactDistance);
        const Vector3 slip = friction ? contactSlip(p, x, slot, closest, normal) : Vector3();
        const Vector3 held = pair.friction - dot(pair.friction, normal) * normal;
        const Vector3 directions[3] = {normal, t1, t2};
        const double values[3] = {value, dot(slip, t1), dot(slip, t2)};
        const double impulses[3] = {pair.normal, dot(held, t1), dot(held, t2)};
        for (int kind = 0; kind < (friction ? 3 : 1); ++kind) {
            DirectContactRow& row = k.rows[k.rowCount];
            row.pair = q;
            row.kind = kind;
            row.direction = directions[kind];
            row.value = values[kind];
            for (int j = 0; j < 4; ++j) {
                row.slot[j] = slot[j];
                row.weight[j] = weight[j];
            }
            k.start[k.rowCount] = impulses[kind];
            ++k.rowCount;
        }
        // The friction held, re-expressed across this normal.
        pair.friction = held;
    }
    // r = M (x - x~) - J^T lambda - J_c^T mu.
    for (int i = 0; i < k.rowCount; ++i) {
        const DirectContactRow& row = k.rows[i];
        for (int j = 0; j < 4; ++j) {
            if (d.inverseMass[row.slot[j]] > 0.0) {
                d.residual[row.slot[j]] = d.residual[row.slot[j]] - (row.weight[j] * k.start[i]) * row.direction;
            }
        }
    }
    return violation;
}

namespace {

// A pair whose gap beyond 2r is under this fraction of 2r, or that holds an impulse, starts in the
// contact system; another joins it only when the update of a solve without it would press it, at
// most maxWorkingRounds times an iteration. Most pairs in reach never touch, and each row in the
// system costs a banded solve and a row of S.
constexpr double workingReachFraction = 0.02;
constexpr int maxWorkingRounds = 4;
// Gauss-Seidel converges slowly on the rows of a coil resting on itself (neighbouring pairs press
// along nearly the same directions, through a stiff rod): left unsettled, its update points uphill
// for the line search's merit, which cuts it to nothing. Then the touching rows are solved exactly,
// as equations, and the set of touching and sticking rows changed until it holds, at most
// maxActiveSetRounds times; redundantRowShift on the diagonal keeps rows that say the same thing
// (a contact at the joint of two edges) from making the equations singular.
constexpr int maxActiveSetRounds = 16;
constexpr double redundantRowShift = 1e-10;
// Friction within this fraction of its cone's bound counts as sliding; a sliding pair's friction
// brought to the bound of its normal's cone by more than slideRescale of it is solved for again.
constexpr double coneMargin = 1e-6;
constexpr double slideRescale = 1e-6;

// The sum of a[i] b[i] over n entries, in four running sums that do not wait on each other.
double rowDot(const double* a, const double* b, int n)
{
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        s0 += a[i] * b[i];
        s1 += a[i + 1] * b[i + 1];
        s2 += a[i + 2] * b[i + 2];
        s3 += a[i + 3] * b[i + 3];
    }
    for (; i < n; ++i) {
        s0 += a[i] * b[i];
    }
    return (s0 + s1) + (s2 + s3);
}

// A X = B for columnBatch columns at once, interleaved by row (X[r * columnBatch + c]), with the
// factor of BandedCholesky and its operations in its order, column by column; the forward pass
// starts at first, above which every column is zero, and the backward pass stops at needed, above
// which no entry is read.
void solveColumns(const double* band, int n, double* x, int first, int needed)
{
    constexpr int w = DirectSolverState::bandwidth;
    constexpr int stride = w + 1;
    constexpr int c = columnBatch;
    for (int j = first; j < n; ++j) {
        const int before = std::min(j - first, w);
        double* xj = x + static_cast<std::ptrdiff_t>(j) * c;
        double value[c];
        for (int q = 0; q < c; ++q) {
            value[q] = xj[q];
        }
        for (int d = before; d >= 1; --d) {
            const double e = band[static_cast<std::ptrdiff_t>(j - d) * stride + d];
            const double* xp = x + static_cast<std::ptrdiff_t>(j - d) * c;
            for (int q = 0; q < c; ++q) {
                value[q] -= e * xp[q];
            }
        }
        const double inverse = band[static_cast<std::ptrdiff_t>(j) * stride];
        for (int q = 0; q < c; ++q) {
            xj[q] = value[q] * inverse;
        }
    }
    for (int j = n - 1; j >= needed; --j) {
        const double* column = band + static_cast<std::ptrdiff_t>(j) * stride;
        const int below = std::min(n - 1 - j, w);
        double sum[c] = {};
        for (int k = below; k >= 1; --k) {
            const double* xk = x + static_cast<std::ptrdiff_t>(j + k) * c;
            for (int q = 0; q < c; ++q) {
                sum[q] += column[k] * xk[q];
            }
        }
        double* xj = x + static_cast<std::ptrdiff_t>(j) * c;
        for (int q = 0; q < c; ++q) {
            xj[q] -= sum[q] * column[0];
        }
    }
}

// D_ij = J_ci W J_cj^T: the two rows' coupling through the points they share.
double directCoupling(const DirectSolverState& d, const DirectContactRow& ri, const DirectContactRow& rj)
{
    double value = 0.0;
    for (int a = 0; a < 4; ++a) {
        if (d.inverseMass[ri.slot[a]] <= 0.0) {
            continue;
        }
        for (int b = 0; b < 4; ++b) {
            if (ri.slot[a] == rj.slot[b]) {
                value += ri.weight[a] * rj.weight[b] * dot(ri.direction, applySlotInverse(d, ri.slot[a], rj.direction));
            }
        }
    }
    return value;
}

// The rows of a pair from row i on: its normal, and its tangents when it has them.
int pairRows(const DirectContactState& k, int i) { return i + 1 < k.rowCount && k.rows[i + 1].kind == 1 ? 3 : 1; }

void addToWorking(DirectContactState& k, int i)
{
    const int count = pairRows(k, i);
    for (int j = i; j < i + count; ++j) {
        k.workingPlace[j] = k.workingCount;
        k.working[k.workingCount++] = j;
    }
}

// S for the working rows from place `from` on: their columns A^-1 B_j a batch at a time, and with
// them S_ij for every working row i before or at j (S is symmetric).
void extendSchur(DirectSolverState& d, int from)
{
    DirectContactState& k = d.contact;
    const std::size_t stride = k.rows.size();
    double* schur = k.schur.data();
    double* x = k.columns.data();
    // S reads the columns only at the working rows' couplings.
    int needed = d.rows;
    for (int a = 0; a < k.workingCount; ++a) {
        const DirectContactRow& row = k.rows[k.working[a]];
        for (int e = 0; e < row.couplingCount; ++e) {
            needed = std::min(needed, k.couplingRow[row.couplingStart + e]);
        }
    }
    for (int b0 = from; b0 < k.workingCount; b0 += columnBatch) {
        const int count = std::min(columnBatch, k.workingCount - b0);
        std::fill(k.columns.begin(), k.columns.begin() + static_cast<std::ptrdiff_t>(d.rows) * columnBatch, 0.0);
        int first = d.rows;
        for (int c = 0; c < count; ++c) {
            const DirectContactRow& rj = k.rows[k.working[b0 + c]];
            for (int e = 0; e < rj.couplingCount; ++e) {
                const int r = k.couplingRow[rj.couplingStart + e];
                x[static_cast<std::ptrdiff_t>(r) * columnBatch + c] += k.couplingValue[rj.couplingStart + e];
                first = std::min(first, r);
            }
        }
        if (!d.corner.empty()) {
            // A ring's system takes its corner in with every solve: each column whole.
            for (int c = 0; c < count; ++c) {
                for (int r = 0; r < d.rows; ++r) {
                    d.cornerWork[static_cast<std::size_t>(r)] = x[static_cast<std::ptrdiff_t>(r) * columnBatch + c];
                }
                solveDirectSystem(d, d.cornerWork.data());
                for (int r = 0; r < d.rows; ++r) {
                    x[static_cast<std::ptrdiff_t>(r) * columnBatch + c] = d.cornerWork[static_cast<std::size_t>(r)];
                }
            }
        } else if (first < d.rows) {
            solveColumns(d.band.data(), d.rows, x, first, needed);
        }
        for (int c = 0; c < count; ++c) {
            const int b = b0 + c;
            const DirectContactRow& rj = k.rows[k.working[b]];
            for (int a = 0; a <= b; ++a) {
                const DirectContactRow& ri = k.rows[k.working[a]];
                double value = directCoupling(d, ri, rj);
                for (int e = 0; e < ri.couplingCount; ++e) {
                    value -= k.couplingValue[ri.couplingStart + e] *
                             x[static_cast<std::ptrdiff_t>(k.couplingRow[ri.couplingStart + e]) * columnBatch + c];
                }
                schur[static_cast<std::size_t>(a) * stride + static_cast<std::size_t>(b)] = value;
                schur[static_cast<std::size_t>(b) * stride + static_cast<std::size_t>(a)] = value;
            }
            k.diagonal[k.working[b]] = schur[static_cast<std::size_t>(b) * (stride + 1)];
        }
    }
}

// The working rows' gaps (and slips) after their impulses x: S x + q - S mu_start.
void gapsAfter(DirectContactState& k, const double* x)
{
    const std::size_t stride = k.rows.size();
    const double* schur = k.schur.data();
    for (int a = 0; a < k.workingCount; ++a) {
        const double* row = schur + static_cast<std::size_t>(a) * stride;
        k.gapAfter[a] = k.shiftedBias[a] + rowDot(row, x, k.workingCount);
    }
}

// How far impulses x are from solving the contact system (m): a normal row's gap below 2r, or its
// gap beyond 2r while it pushes (measured as the smaller of the gap and what its impulse moves
// it); a sticking pair's slip; a sliding pair is taken as sliding in the direction it has.
double contactSolveError(DirectContactState& k, const double* x, double mu)
{
    gapsAfter(k, x);
    const std::size_t stride = k.rows.size();
    double error = 0.0;
    for (int a = 0; a < k.workingCount; ++a) {
        if (k.rows[k.working[a]].kind != 0) {
            continue;
        }
        const double diagonal = k.schur[static_cast<std::size_t>(a) * (stride + 1)];
        error = std::fmax(error, std::fabs(std::fmin(x[a] * diagonal, k.gapAfter[a])));
        if (pairRows(k, k.working[a]) == 3) {
            const double w1 = k.gapAfter[a + 1], w2 = k.gapAfter[a + 2];
            const double size = std::sqrt(x[a + 1] * x[a + 1] + x[a + 2] * x[a + 2]);
            const double slip = std::sqrt(w1 * w1 + w2 * w2);
            if (size < (1.0 - coneMargin) * mu * x[a]) {
                error = std::fmax(error, slip);
            }
        }
    }
    return error;
}

// Projected Gauss-Seidel on the working rows, from k.impulse: the normal never negative, the
// pair's friction within mu times its normal. Returns whether it settled within the tolerance.
bool gaussSeidel(DirectContactState& k, double mu, double tolerance, int sweeps)
{
    const int rows = k.workingCount;
    const std::size_t stride = k.rows.size();
    const double* schur = k.schur.data();
    double* solved = k.impulse.data();
    for (int sweep = 0; sweep < sweeps; ++sweep) {
        ++k.totalSweeps;
        double largest = 0.0;
        double previousTangent = 0.0;
        for (int i = 0; i < rows; ++i) {
            const double* row = schur + static_cast<std::size_t>(i) * stride;
            const double diagonal = row[i];
            if (!(diagonal > 0.0)) {
                continue;
            }
            const double w = k.shiftedBias[i] + rowDot(row, solved, rows);
            const int kind = k.rows[k.working[i]].kind;
            double value = solved[i] - w / diagonal;
            if (kind == 0) {
                value = std::fmax(0.0, value);
                largest = std::fmax(largest, std::fabs(value - solved[i]) * diagonal);
                solved[i] = value;
            } else if (kind == 1) {
                previousTangent = solved[i];
                solved[i] = value;
            } else {
                // The pair's two tangents within the cone of its normal, two rows back; what
                // they changed by, once there.
                const double old = solved[i];
                solved[i] = value;
                const double bound = mu * solved[i - 2];
                const double size = std::sqrt(solved[i - 1] * solved[i - 1] + solved[i] * solved[i]);
                if (size > bound) {
                    const double scale = size > 0.0 ? bound / size : 0.0;
                    solved[i - 1] *= scale;
                    solved[i] *= scale;
                }
                largest = std::fmax(largest, std::fabs(solved[i - 1] - previousTangent) *
                                                 schur[static_cast<std::size_t>(i - 1) * (stride + 1)]);
                largest = std::fmax(largest, std::fabs(solved[i] - old) * diagonal);
            }
        }
        if (largest <= tolerance) {
            return true;
        }
    }
    return false;
}

// Cholesky's factorisation L L^T of the n x n matrix a (stride `stride`, lower triangle), in
// place; false for a pivot that is not positive.
bool denseCholesky(double* a, int n, std::size_t stride)
{
    for (int j = 0; j < n; ++j) {
        double* rj = a + static_cast<std::size_t>(j) * stride;
        const double sum = rj[j] - rowDot(rj, rj, j);
        if (!(sum > 0.0) || !std::isfinite(sum)) {
            return false;
        }
        rj[j] = std::sqrt(sum);
        const double inverse = 1.0 / rj[j];
        for (int i = j + 1; i < n; ++i) {
            double* ri = a + static_cast<std::size_t>(i) * stride;
            ri[j] = (ri[j] - rowDot(ri, rj, j)) * inverse;
        }
    }
    return true;
}

void denseSolve(const double* l, int n, std::size_t stride, double* b)
{
    for (int i = 0; i < n; ++i) {
        const double* ri = l + static_cast<std::size_t>(i) * stride;
        b[i] = (b[i] - rowDot(ri, b, i)) / ri[i];
    }
    for (int i = n - 1; i >= 0; --i) {
        double value = b[i];
        for (int p = i + 1; p < n; ++p) {
            value -= l[static_cast<std::size_t>(p) * stride + static_cast<std::size_t>(i)] * b[p];
        }
        b[i] = value / l[static_cast<std::size_t>(i) * (stride + 1)];
    }
}

constexpr char touching = 1;
constexpr char sticking = 2;

// The contact system solved with its touching rows as equations: the normal rows that push (gap
// 2r after the update) and the tangents of the pairs that stick (no slip); the others held (a
// normal that does not push at nothing, a sliding pair's friction at the cone's bound along the
// direction it has). As in an active-set method for non-negative least squares, the impulses stay
// feasible: a solve that would make a normal pull is taken only as far as the first one reaches
// nothing, which leaves the set; once a solve is taken whole, the normals it leaves closer than 2r
// join, and a sticking pair's friction that leaves its cone slides at the bound. From k.impulse,
// feasible, which it leaves solved; false if the rounds ran out or the equations were singular.
bool solveActiveSet(DirectContactState& k, double mu, double tolerance)
{
    const int rows = k.workingCount;
    const std::size_t stride = k.rows.size();
    const double* schur = k.schur.data();
    double* x = k.impulse.data();
    auto hasFriction = [&k](int a) { return pairRows(k, k.working[a]) == 3; };
    auto intoCone = [&](int a) {
        const double bound = mu * x[a];
        const double size = std::sqrt(x[a + 1] * x[a + 1] + x[a + 2] * x[a + 2]);
        if (size > bound) {
            const double scale = size > 0.0 ? bound / size : 0.0;
            x[a + 1] *= scale;
            x[a + 2] *= scale;
            return true;
        }
        return false;
    };
    for (int a = 0; a < rows; ++a) {
        k.rowState[a] = 0;
        if (k.rows[k.working[a]].kind == 0 && x[a] > 0.0) {
            k.rowState[a] = touching;
            if (hasFriction(a) &&
                std::sqrt(x[a + 1] * x[a + 1] + x[a + 2] * x[a + 2]) < (1.0 - coneMargin) * mu * x[a]) {
                k.rowState[a] |= sticking;
            }
        }
    }
    double* y = k.pivotRight.data();
    for (int round = 0; round < maxActiveSetRounds; ++round) {
        int count = 0;
        for (int a = 0; a < rows; ++a) {
            if (k.rows[k.working[a]].kind != 0) {
                continue;
            }
            if ((k.rowState[a] & touching) == 0) {
                x[a] = 0.0;
                if (hasFriction(a)) {
                    x[a + 1] = x[a + 2] = 0.0;
                }
                continue;
            }
            k.pivotRow[count++] = a;
            if (hasFriction(a) && (k.rowState[a] & sticking) != 0) {
                k.pivotRow[count++] = a + 1;
                k.pivotRow[count++] = a + 2;
            }
        }
        // S_EE y = -(q_E + S_EF x_F): the equations with the held rows' impulses moved right.
        for (int e = 0; e < count; ++e) {
            const int a = k.pivotRow[e];
            const double* row = schur + static_cast<std::size_t>(a) * stride;
            double value = k.shiftedBias[a] + rowDot(row, x, rows);
            for (int f = 0; f < count; ++f) {
                value -= row[k.pivotRow[f]] * x[k.pivotRow[f]];
            }
            y[e] = -value;
            double* target = k.pivot.data() + static_cast<std::size_t>(e) * stride;
            for (int f = 0; f <= e; ++f) {
                target[f] = row[k.pivotRow[f]];
            }
            target[e] *= 1.0 + redundantRowShift;
        }
        if (!denseCholesky(k.pivot.data(), count, stride)) {
            return false;
        }
        denseSolve(k.pivot.data(), count, stride, y);
        // As far towards y as keeps every normal from pulling.
        double step = 1.0;
        for (int e = 0; e < count; ++e) {
            const int a = k.pivotRow[e];
            if (k.rows[k.working[a]].kind == 0 && y[e] < 0.0) {
                step = std::fmin(step, x[a] / (x[a] - y[e]));
            }
        }
        for (int e = 0; e < count; ++e) {
            const int a = k.pivotRow[e];
            x[a] += step * (y[e] - x[a]);
        }
        bool changed = false;
        for (int e = 0; e < count; ++e) {
            const int a = k.pivotRow[e];
            if (k.rows[k.working[a]].kind != 0) {
                continue;
            }
            if (step < 1.0 && y[e] < 0.0 && x[a] <= 1e-12 * (std::fabs(y[e]) + x[a])) {
                k.rowState[a] = 0; // the next round sets its impulses to nothing
                changed = true;
            } else if (hasFriction(a) && (k.rowState[a] & sticking) != 0) {
                if (intoCone(a)) {
                    k.rowState[a] = touching;
                    changed = true;
                }
            } else if (hasFriction(a)) {
                // Sliding: at the bound of the cone of its normal as it is now.
                const double bound = mu * x[a];
                const double size = std::sqrt(x[a + 1] * x[a + 1] + x[a + 2] * x[a + 2]);
                const double scale = size > 0.0 ? bound / size : 0.0;
                changed = changed || std::fabs(scale - 1.0) > slideRescale;
                x[a + 1] *= scale;
                x[a + 2] *= scale;
            }
        }
        if (changed) {
            continue;
        }
        gapsAfter(k, x);
        for (int a = 0; a < rows; ++a) {
            if (k.rows[k.working[a]].kind == 0 && (k.rowState[a] & touching) == 0 && k.gapAfter[a] < -tolerance) {
                k.rowState[a] = touching | sticking;
                changed = true;
            }
        }
        if (!changed) {
            return true;
        }
    }
    return false;
}

// The working rows' impulses: Gauss-Seidel from the impulses held; left unsettled, the exact solve
// of the touching rows, kept if it leaves the rows nearer being met.
void settleContactSystem(DirectContactState& k, double mu, double tolerance)
{
    if (gaussSeidel(k, mu, tolerance, maxSweeps)) {
        return;
    }
    const int rows = k.workingCount;
    std::copy(k.impulse.begin(), k.impulse.begin() + rows, k.kept.begin());
    const double before = contactSolveError(k, k.kept.data(), mu);
    solveActiveSet(k, mu, tolerance);
    const double after = contactSolveError(k, k.impulse.data(), mu);
    if (!(after < before)) {
        std::copy(k.kept.begin(), k.kept.begin() + rows, k.impulse.begin());
    }
}

} // namespace

void solveContactRows(const DirectRod& m)
{
    DirectSolverState& d = m.direct;
    DirectContactState& k = d.contact;
    const int rows = k.rowCount;
    std::fill(k.push.begin(), k.push.end(), Vector3());
    k.workingCount = 0;
    if (rows == 0) {
        return;
    }
    const double mu = m.world.contactFriction;
    const double contactDistance = 2.0 * m.rod.material.radius;
    const double tolerance = sweepTolerance * contactDistance;
    double* work = k.rodWork.data();

    // B, row by row, q = C - J_c W r + B^T dlambda0, and D_ii.
    for (int i = 0; i < rows; ++i) {
        DirectContactRow& row = k.rows[i];
        row.couplingStart = i * DirectContactState::couplingsPerRow;
        row.couplingCount = 0;
        double bias = row.value;
        for (int j = 0; j < 4; ++j) {
            const int s = row.slot[j];
            if (d.inverseMass[s] <= 0.0) {
                continue;
            }
            bias -= row.weight[j] * dot(row.direction, applySlotInverse(d, s, d.residual[s]));
            const Vector3 w = applySlotInverse(d, s, row.weight[j] * row.direction);
            const int count = d.slotEntryCount[s];
            const int* entries = &d.slotEntry[static_cast<std::size_t>(s) * maxSlotRows];
            for (int e = 0; e < count; ++e) {
                const int rodRow = entries[e] / DirectSolverState::maxRowPoints;
                if (d.rowDropped[rodRow] != 0) {
                    continue;
                }
                const int at = row.couplingStart + row.couplingCount++;
                k.couplingRow[at] = rodRow;
                k.couplingValue[at] = dot(d.rowGradient[entries[e]], w);
            }
        }
        for (int e = 0; e < row.couplingCount; ++e) {
            bias += k.couplingValue[row.couplingStart + e] * d.deltaLambda[k.couplingRow[row.couplingStart + e]];
        }
        k.bias[i] = bias;
        k.diagonal[i] = directCoupling(d, row, row);
        k.solved[i] = k.start[i];
        k.workingPlace[i] = -1;
    }

    // The working rows to begin with: the pairs near touching or holding an impulse.
    for (int i = 0; i < rows; i += pairRows(k, i)) {
        bool holds = false;
        for (int j = i; j < i + pairRows(k, i); ++j) {
            holds = holds || k.start[j] != 0.0;
        }
        if (holds || k.rows[i].value < workingReachFraction * contactDistance) {
            addToWorking(k, i);
        }
    }
    const std::size_t stride = k.rows.size();
    int built = 0;
    for (int round = 0;; ++round) {
        if (built < k.workingCount) {
            extendSchur(d, built);
            built = k.workingCount;
        }
        // Solve S mu + (q - S mu_start) >= 0 over the working rows, from the impulses held.
        for (int a = 0; a < k.workingCount; ++a) {
            k.kept[a] = k.start[k.working[a]];
        }
        for (int a = 0; a < k.workingCount; ++a) {
            const double* row = k.schur.data() + static_cast<std::size_t>(a) * stride;
            k.shiftedBias[a] = k.bias[k.working[a]] - rowDot(row, k.kept.data(), k.workingCount);
            k.impulse[a] = k.solved[k.working[a]];
        }
        settleContactSystem(k, mu, tolerance);
        for (int a = 0; a < k.workingCount; ++a) {
            k.solved[k.working[a]] = k.impulse[a];
        }

        // A^-1 B dmu, and the points' push J_c^T dmu.
        std::fill(work, work + d.rows, 0.0);
        std::fill(k.push.begin(), k.push.end(), Vector3());
        for (int a = 0; a < k.workingCount; ++a) {
            const int i = k.working[a];
            const DirectContactRow& row = k.rows[i];
            const double change = k.solved[i] - k.start[i];
            for (int e = 0; e < row.couplingCount; ++e) {
                work[k.couplingRow[row.couplingStart + e]] += k.couplingValue[row.couplingStart + e] * change;
            }
            for (int j = 0; j < 4; ++j) {
                k.push[row.slot[j]] = k.push[row.slot[j]] + (row.weight[j] * change) * row.direction;
            }
        }
        solveDirectSystem(d, work);
        if (round + 1 == maxWorkingRounds) {
            break;
        }
        // The other pairs' gaps after this update, q + D dmu - B^T A^-1 B dmu: those it brings
        // closer than 2r join.
        const int before = k.workingCount;
        for (int i = 0; i < rows; i += pairRows(k, i)) {
            if (k.workingPlace[i] >= 0) {
                continue;
            }
            const DirectContactRow& row = k.rows[i];
            double gap = k.bias[i];
            for (int j = 0; j < 4; ++j) {
                if (d.inverseMass[row.slot[j]] > 0.0) {
                    gap += row.weight[j] * dot(row.direction, applySlotInverse(d, row.slot[j], k.push[row.slot[j]]));
                }
            }
            for (int e = 0; e < row.couplingCount; ++e) {
                gap -= k.couplingValue[row.couplingStart + e] * work[k.couplingRow[row.couplingStart + e]];
            }
            if (gap < -tolerance) {
                addToWorking(k, i);
            }
        }
        if (k.workingCount == before) {
            break;
        }
    }

    // dlambda = dlambda0 - A^-1 B dmu.
    for (int r = 0; r < d.rows; ++r) {
        if (d.rowDropped[r] == 0) {
            d.deltaLambda[r] -= work[r];
        }
    }
}

double crossingFreeFraction(const DirectRod& m, double scale)
{
    DirectSolverState& d = m.direct;
    DirectContactState& k = d.contact;
    const int n = m.rod.pointCount;
    Vector3* p = m.direct.iterate.data();
    // The broad phase over the move: settled is lent its start, the predictions its end.
    std::copy(p, p + n, k.sweepFrom.begin());
    for (int i = 0; i < n; ++i) {
        p[i] = p[i] + scale * d.move[i];
    }
    sweepPairs(m, &k.sweepFrom);
    std::copy(k.sweepFrom.begin(), k.sweepFrom.end(), p);
    mergeSweptPairs(m);
    for (int i = 0; i < n; ++i) {
        k.sweepFrom[i] = scale * d.move[i];
    }
    return listFraction(m, k.nextPairs.data(), k.nextSide.data(), k.nextCount, p, k.sweepFrom.data());
}

void takeContactStep(const DirectRod& m, double fraction)
{
    DirectContactState& k = m.direct.contact;
    for (int i = 0; i < k.rowCount; ++i) {
        const DirectContactRow& row = k.rows[i];
        const int next = k.nextIndex[row.pair];
        if (next < 0) {
            continue; // the pair has come apart beyond the move's reach
        }
        const double value = k.start[i] + fraction * (k.solved[i] - k.start[i]);
        DirectContactImpulse& pair = k.nextPairs[next];
        if (row.kind == 0) {
            pair.normal = value;
        } else {
            pair.friction = pair.friction + (value - k.start[i]) * row.direction;
        }
    }
    adoptNextPairs(k);
    followSides(k, m.direct.iterate.data());
    k.rowCount = 0;
}

double smallestPairGap(const DirectRod& m)
{
    const DirectContactState& k = m.direct.contact;
    const Vector3* p = m.direct.iterate.data();
    double smallest = 1e300;
    for (int q = 0; q < k.pairCount; ++q) {
        int slot[4];
        pairSlots(k.pairs[q].edgeA, k.pairs[q].edgeB, slot);
        smallest = std::fmin(smallest, signedPairDistance(p, slot, k.side[q]));
    }
    return smallest;
}

void keepContactImpulses(const DirectRod& m, double h)
{
    DirectSolverState& d = m.direct;
    const DirectContactState& k = d.contact;
    const double inverseH2 = 1.0 / (h * h);
    int count = 0;
    const int capacity = static_cast<int>(d.keptForces.size());
    if (m.world.contactEnabled) {
        for (int q = 0; q < k.pairCount && count < capacity; ++q) {
            const DirectContactImpulse& pair = k.pairs[q];
            if (pair.normal <= 0.0 && dot(pair.friction, pair.friction) == 0.0) {
                continue;
            }
            DirectContactImpulse& kept = d.keptForces[count++];
            kept = pair;
            kept.normal = inverseH2 * pair.normal;
            kept.friction = inverseH2 * pair.friction;
        }
    }
    d.keptCount = count; // in the list's order: by edges
}

namespace {

// A normal row's gap beyond 2r at the predictions, negative on the far side of where the sub-step
// first saw its pair.
double rowGap(const DirectRod& m, const DirectContactRow& row)
{
    return signedPairDistance(m.direct.iterate.data(), row.slot, m.direct.contact.side[row.pair]) -
           2.0 * m.rod.material.radius;
}

} // namespace

double contactMerit(const DirectRod& m, double hardCompliance)
{
    const DirectContactState& k = m.direct.contact;
    const Vector3* p = m.direct.iterate.data();
    const Vector3* x = m.rod.positions.data();
    double merit = 0.0;
    for (int i = 0; i < k.rowCount; ++i) {
        const DirectContactRow& row = k.rows[i];
        const double diagonal = k.diagonal[i];
        if (row.kind != 0) {
            double along = 0.0;
            for (int j = 0; j < 4; ++j) {
                along += row.weight[j] * dot(row.direction, p[row.slot[j]] - x[row.slot[j]]);
            }
            merit -= k.solved[i] * along;
            continue;
        }
        if (diagonal <= 0.0) {
            continue;
        }
        const double gap = rowGap(m, row);
        const double a = hardCompliance * diagonal;
        const double held = k.solved[i];
        merit += gap < held * a ? 0.5 * gap * gap / a - held * gap : -0.5 * held * held * a;
    }
    return merit;
}

double contactMeritSlope(const DirectRod& m, double hardCompliance)
{
    const DirectSolverState& d = m.direct;
    const DirectContactState& k = d.contact;
    double slope = 0.0;
    for (int i = 0; i < k.rowCount; ++i) {
        const DirectContactRow& row = k.rows[i];
        const double diagonal = k.diagonal[i];
        double along = 0.0;
        for (int j = 0; j < 4; ++j) {
            along += row.weight[j] * dot(row.direction, d.move[row.slot[j]]);
        }
        if (row.kind != 0) {
            slope -= k.solved[i] * along;
            continue;
        }
        const double a = hardCompliance * diagonal;
        if (diagonal <= 0.0 || row.value >= k.solved[i] * a) {
            continue;
        }
        slope += (row.value / a - k.solved[i]) * along;
    }
    return slope;
}
