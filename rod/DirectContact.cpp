#include "rod/DirectContact.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "constraints/EdgeContact.h"
#include "math/BandedCholesky.h"
#include "math/Tolerances.h"
#include "rod/Contact.h"
#include "rod/RodModel.h"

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

// The broad phase of rod/Contact.h over the rod points' move from `from` to the predictions,
// its pairs sorted by edges. The broad phase sweeps from contact.settled; for a move that starts
// elsewhere, settled is lent `from` for the call. The crossings it counts are the sub-step's
// first sweep's business, not a move's.
void sweepPairs(RodModel& m, std::vector<Vector3>* from)
{
    ContactState& c = m.contact;
    const unsigned long long caught = c.crossingsCaught;
    if (from != nullptr) {
        std::swap(c.settled, *from);
        findContactPairs(m, false);
        std::swap(c.settled, *from);
        c.crossingsCaught = caught;
    } else {
        findContactPairs(m, false);
    }
    std::sort(c.pairs.begin(), c.pairs.begin() + c.pairCount, before<ContactPair>);
}

// The broad phase's pairs as the next list: each with the side and impulse it has in the list, or,
// new to it, the broad phase's side and nothing held; nextIndex maps the list to the next one.
void mergeSweptPairs(RodModel& m)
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
double listFraction(const RodModel& m, const DirectContactImpulse* pairs, const Vector3* side, int count,
                    const Vector3* x, const Vector3* move)
{
    const double contactDistance = 2.0 * m.material.radius;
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

} // namespace

void prepareDirectContact(RodModel& m)
{
    DirectContactState& k = m.direct.contact;
    const int edges = m.edgeCount;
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
    k.schur.assign(r * r, 0.0);
    k.bias.assign(r, 0.0);
    k.start.assign(r, 0.0);
    k.solved.assign(r, 0.0);
    k.rodWork.assign(static_cast<std::size_t>(m.direct.rows), 0.0);
    k.push.assign(static_cast<std::size_t>(m.direct.slots), Vector3());
    k.sweepFrom.assign(static_cast<std::size_t>(m.pointCount), Vector3());
    k.order.assign(pairs, 0);
    k.orderValue.assign(pairs, 0.0);
    k.pairsWithoutRows = 0;
    k.totalSweeps = 0;
}

void beginDirectContacts(RodModel& m, double h)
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
    const int n = m.pointCount;
    const Vector3* x = m.positions.data();
    followSides(k, x);
    Vector3* p = m.predictedPositions.data();
    for (int i = 0; i < n; ++i) {
        k.push[i] = p[i] - x[i];
    }
    const double t = listFraction(m, k.pairs.data(), k.side.data(), k.pairCount, x, k.push.data());
    if (t < 1.0) {
        for (int s = 0; s < d.slots; ++s) {
            p[s] = m.positions[s] + t * (p[s] - m.positions[s]);
        }
    }
}

double buildContactRows(RodModel& m)
{
    DirectSolverState& d = m.direct;
    DirectContactState& k = d.contact;
    const double contactDistance = 2.0 * m.material.radius;
    const double mu = m.contactFriction;
    const Vector3* p = m.predictedPositions.data();
    const Vector3* x = m.positions.data();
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

void solveContactRows(RodModel& m)
{
    DirectSolverState& d = m.direct;
    DirectContactState& k = d.contact;
    const int rows = k.rowCount;
    std::fill(k.push.begin(), k.push.end(), Vector3());
    if (rows == 0) {
        return;
    }
    const double mu = m.contactFriction;
    double* work = k.rodWork.data();

    // B, row by row, and q = C - J_c W r + B^T dlambda0.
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
    }

    // S = D - B^T A^-1 B, a column at a time: A^-1 B_j by one banded solve.
    double* schur = k.schur.data();
    const std::size_t stride = static_cast<std::size_t>(rows);
    for (int j = 0; j < rows; ++j) {
        const DirectContactRow& rj = k.rows[j];
        std::fill(work, work + d.rows, 0.0);
        for (int e = 0; e < rj.couplingCount; ++e) {
            work[k.couplingRow[rj.couplingStart + e]] += k.couplingValue[rj.couplingStart + e];
        }
        Cholesky::solve(d.band.data(), d.rows, work);
        for (int i = j; i < rows; ++i) {
            const DirectContactRow& ri = k.rows[i];
            double value = 0.0;
            for (int a = 0; a < 4; ++a) {
                if (d.inverseMass[ri.slot[a]] <= 0.0) {
                    continue;
                }
                for (int b = 0; b < 4; ++b) {
                    if (ri.slot[a] == rj.slot[b]) {
                        value += ri.weight[a] * rj.weight[b] *
                                 dot(ri.direction, applySlotInverse(d, ri.slot[a], rj.direction));
                    }
                }
            }
            for (int e = 0; e < ri.couplingCount; ++e) {
                value -= k.couplingValue[ri.couplingStart + e] * work[k.couplingRow[ri.couplingStart + e]];
            }
            schur[i * stride + j] = value;
            schur[j * stride + i] = value;
        }
    }

    // Projected Gauss-Seidel on S mu + (q - S mu_start) >= 0, from the impulses held: the normal
    // never negative, the pair's friction within mu times its normal.
    double* solved = k.solved.data();
    std::copy(k.start.begin(), k.start.begin() + rows, solved);
    for (int i = 0; i < rows; ++i) {
        double sum = 0.0;
        for (int j = 0; j < rows; ++j) {
            sum += schur[i * stride + j] * k.start[j];
        }
        k.bias[i] -= sum;
    }
    const double tolerance = sweepTolerance * 2.0 * m.material.radius;
    for (int sweep = 0; sweep < maxSweeps; ++sweep) {
        ++k.totalSweeps;
        double largest = 0.0;
        double previousTangent = 0.0;
        for (int i = 0; i < rows; ++i) {
            const double diagonal = schur[i * stride + i];
            if (!(diagonal > 0.0)) {
                continue;
            }
            double w = k.bias[i];
            for (int j = 0; j < rows; ++j) {
                w += schur[i * stride + j] * solved[j];
            }
            const DirectContactRow& row = k.rows[i];
            double value = solved[i] - w / diagonal;
            if (row.kind == 0) {
                value = std::fmax(0.0, value);
                largest = std::fmax(largest, std::fabs(value - solved[i]) * diagonal);
                solved[i] = value;
            } else if (row.kind == 1) {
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
                largest =
                    std::fmax(largest, std::fabs(solved[i - 1] - previousTangent) * schur[(i - 1) * stride + i - 1]);
                largest = std::fmax(largest, std::fabs(solved[i] - old) * diagonal);
            }
        }
        if (largest <= tolerance) {
            break;
        }
    }

    // dlambda = dlambda0 - A^-1 B dmu; the points' push J_c^T dmu.
    std::fill(work, work + d.rows, 0.0);
    for (int i = 0; i < rows; ++i) {
        const DirectContactRow& row = k.rows[i];
        const double change = solved[i] - k.start[i];
        for (int e = 0; e < row.couplingCount; ++e) {
            work[k.couplingRow[row.couplingStart + e]] += k.couplingValue[row.couplingStart + e] * change;
        }
    }
    Cholesky::solve(d.band.data(), d.rows, work);
    for (int r = 0; r < d.rows; ++r) {
        if (d.rowDropped[r] == 0) {
            d.deltaLambda[r] -= work[r];
        }
    }
    for (int i = 0; i < rows; ++i) {
        const DirectContactRow& row = k.rows[i];
        const double change = solved[i] - k.start[i];
        for (int j = 0; j < 4; ++j) {
            k.push[row.slot[j]] = k.push[row.slot[j]] + (row.weight[j] * change) * row.direction;
        }
    }
}

double crossingFreeFraction(RodModel& m, double scale)
{
    DirectSolverState& d = m.direct;
    DirectContactState& k = d.contact;
    const int n = m.pointCount;
    Vector3* p = m.predictedPositions.data();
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

void takeContactStep(RodModel& m, double fraction)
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
    followSides(k, m.predictedPositions.data());
    k.rowCount = 0;
}

double smallestPairGap(const RodModel& m)
{
    const DirectContactState& k = m.direct.contact;
    const Vector3* p = m.predictedPositions.data();
    double smallest = 1e300;
    for (int q = 0; q < k.pairCount; ++q) {
        int slot[4];
        pairSlots(k.pairs[q].edgeA, k.pairs[q].edgeB, slot);
        smallest = std::fmin(smallest, signedPairDistance(p, slot, k.side[q]));
    }
    return smallest;
}

void keepContactImpulses(RodModel& m, double h)
{
    DirectSolverState& d = m.direct;
    const DirectContactState& k = d.contact;
    const double inverseH2 = 1.0 / (h * h);
    int count = 0;
    const int capacity = static_cast<int>(d.keptForces.size());
    if (m.contactEnabled) {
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
double rowGap(const RodModel& m, const DirectContactRow& row)
{
    return signedPairDistance(m.predictedPositions.data(), row.slot, m.direct.contact.side[row.pair]) -
           2.0 * m.material.radius;
}

} // namespace

double contactMerit(const RodModel& m, double hardCompliance)
{
    const DirectContactState& k = m.direct.contact;
    const Vector3* p = m.predictedPositions.data();
    const Vector3* x = m.positions.data();
    const std::size_t stride = static_cast<std::size_t>(k.rowCount);
    double merit = 0.0;
    for (int i = 0; i < k.rowCount; ++i) {
        const DirectContactRow& row = k.rows[i];
        const double diagonal = k.schur[static_cast<std::size_t>(i) * stride + static_cast<std::size_t>(i)];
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

double contactMeritSlope(const RodModel& m, double hardCompliance)
{
    const DirectSolverState& d = m.direct;
    const DirectContactState& k = d.contact;
    const std::size_t stride = static_cast<std::size_t>(k.rowCount);
    double slope = 0.0;
    for (int i = 0; i < k.rowCount; ++i) {
        const DirectContactRow& row = k.rows[i];
        const double diagonal = k.schur[static_cast<std::size_t>(i) * stride + static_cast<std::size_t>(i)];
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
