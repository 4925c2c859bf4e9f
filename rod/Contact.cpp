#include "rod/Contact.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "constraints/EdgeContact.h"
#include "constraints/PositionUpdate.h"
#include "rod/RodModel.h"

namespace {

// A contact counts as touching up to this fraction of 2r past it: the projections leave the pairs
// they met at 2r to rounding, not exactly.
constexpr double touchingMargin = 0.01;

// The narrow phase keeps the pairs within this fraction of 2r beyond 2r at the predictions.
constexpr double narrowReach = 0.5;

// Plain comparisons rather than std::fmin and std::fmax, which are library calls here.
inline double smaller(double a, double b) { return a < b ? a : b; }
inline double larger(double a, double b) { return a > b ? a : b; }

Vector3 componentMin(const Vector3& a, const Vector3& b)
{
    return {smaller(a.x, b.x), smaller(a.y, b.y), smaller(a.z, b.z)};
}

Vector3 componentMax(const Vector3& a, const Vector3& b)
{
    return {larger(a.x, b.x), larger(a.y, b.y), larger(a.z, b.z)};
}

// Whether the boxes of segments a0-a1 and b0-b1 come within distance of each other along every
// axis: if not, the segments are more than distance apart.
bool boxesWithin(const Vector3& a0, const Vector3& a1, const Vector3& b0, const Vector3& b1, double distance)
{
    const Vector3 la = componentMin(a0, a1), ha = componentMax(a0, a1);
    const Vector3 lb = componentMin(b0, b1), hb = componentMax(b0, b1);
    return la.x - distance <= hb.x && lb.x - distance <= ha.x && la.y - distance <= hb.y && lb.y - distance <= ha.y &&
           la.z - distance <= hb.z && lb.z - distance <= ha.z;
}

bool boxesOverlap(const ContactState& c, int a, int b)
{
    const Vector3& la = c.boxLow[a - 1];
    const Vector3& ha = c.boxHigh[a - 1];
    const Vector3& lb = c.boxLow[b - 1];
    const Vector3& hb = c.boxHigh[b - 1];
    return la.x <= hb.x && lb.x <= ha.x && la.y <= hb.y && lb.y <= ha.y && la.z <= hb.z && lb.z <= ha.z;
}

int cellOf(double coordinate, double inverseCell) { return static_cast<int>(std::floor(coordinate * inverseCell)); }

unsigned int bucketOf(int ix, int iy, int iz, unsigned int mask)
{
    const std::uint32_t h = (static_cast<std::uint32_t>(ix) * 73856093u) ^
                            (static_cast<std::uint32_t>(iy) * 19349663u) ^ (static_cast<std::uint32_t>(iz) * 83492791u);
    return h & mask;
}

// Calls visit(ix, iy, iz) for each cell that edge e's box meets: at most two along each axis.
template <typename Visit> void forEachCell(const ContactState& c, int e, double inverseCell, Visit visit)
{
    const Vector3& low = c.boxLow[e - 1];
    const Vector3& high = c.boxHigh[e - 1];
    const int x0 = cellOf(low.x, inverseCell);
    const int y0 = cellOf(low.y, inverseCell);
    const int z0 = cellOf(low.z, inverseCell);
    const int x1 = std::min(cellOf(high.x, inverseCell), x0 + 1);
    const int y1 = std::min(cellOf(high.y, inverseCell), y0 + 1);
    const int z1 = std::min(cellOf(high.z, inverseCell), z0 + 1);
    for (int ix = x0; ix <= x1; ++ix) {
        for (int iy = y0; iy <= y1; ++iy) {
            for (int iz = z0; iz <= z1; ++iz) {
                visit(ix, iy, iz);
            }
        }
    }
}

double contactDistance(const RodModel& m) { return 2.0 * m.material.radius; }

} // namespace

void prepareContact(RodModel& m)
{
    ContactState& c = m.contact;
    const std::size_t edges = static_cast<std::size_t>(m.edgeCount);
    unsigned int buckets = 1;
    while (buckets < 2 * ContactState::cellsPerEdge * edges) {
        buckets *= 2;
    }
    c.settled.assign(m.positions.begin(), m.positions.begin() + m.pointCount);
    c.boxLow.assign(edges, Vector3());
    c.boxHigh.assign(edges, Vector3());
    c.bucketStart.assign(buckets + 1, 0);
    c.scratch.assign(buckets, 0);
    c.entryEdge.assign(ContactState::cellsPerEdge * edges, 0);
    c.entryCell.assign(3 * ContactState::cellsPerEdge * edges, 0);
    c.pairs.assign(ContactState::pairsPerEdge * edges, ContactPair());
    c.pairCount = 0;
    c.bucketMask = buckets - 1;
    c.contacts = 0;
    c.smallestGap = -1.0;
    c.settledValid = true;
}

void findContactPairs(RodModel& m, bool narrow)
{
    ContactState& c = m.contact;
    c.pairCount = 0;
    c.narrowList = narrow;
    const int edges = m.edgeCount;
    if (edges < 3 || static_cast<int>(c.boxLow.size()) != edges) {
        return;
    }
    if (!c.settledValid) {
        // Contact was off in the last step: sweep from where the step starts.
        std::copy(m.positions.begin(), m.positions.begin() + m.pointCount, c.settled.begin());
        c.settledValid = true;
    }
    const Vector3* x = c.settled.data();
    const Vector3* p = m.predictedPositions.data();

    // Each box grown by r and by what its own points move in the step, or without narrow by the
    // largest motion of any point (the direct stage's passes move points far from the
    // predictions): room for what the passes move. Two boxes overlap when their edges may come
    // within 2r plus both motions.
    double largest = 0.0;
    if (!narrow) {
        for (int i = 0; i < m.pointCount; ++i) {
            largest = larger(largest, length(p[i] - x[i]));
        }
    }
    double widest = 0.0;
    for (int e = 1; e <= edges; ++e) {
        const double motion = larger(largest, larger(length(p[e - 1] - x[e - 1]), length(p[e] - x[e])));
        const double grow = 0.5 * contactDistance(m) + motion;
        const Vector3 g(grow, grow, grow);
        const Vector3 low = componentMin(componentMin(x[e - 1], x[e]), componentMin(p[e - 1], p[e])) - g;
        const Vector3 high = componentMax(componentMax(x[e - 1], x[e]), componentMax(p[e - 1], p[e])) + g;
        c.boxLow[e - 1] = low;
        c.boxHigh[e - 1] = high;
        widest = larger(widest, larger(high.x - low.x, larger(high.y - low.y, high.z - low.z)));
    }
    // A rod that has blown up has no cells to sort into.
    if (!std::isfinite(widest) || widest <= 0.0) {
        return;
    }
    const double inverseCell = 1.0 / widest;
    const unsigned int mask = c.bucketMask;
    const double reach = (1.0 + narrowReach) * contactDistance(m);
    const int buckets = static_cast<int>(mask) + 1;

    // Counting sort of the (edge, cell) entries by bucket.
    std::fill(c.bucketStart.begin(), c.bucketStart.end(), 0);
    for (int e = 1; e <= edges; ++e) {
        forEachCell(c, e, inverseCell,
                    [&](int ix, int iy, int iz) { ++c.bucketStart[bucketOf(ix, iy, iz, mask) + 1]; });
    }
    for (int b = 0; b < buckets; ++b) {
        c.bucketStart[b + 1] += c.bucketStart[b];
    }
    std::copy(c.bucketStart.begin(), c.bucketStart.begin() + buckets, c.scratch.begin());
    for (int e = 1; e <= edges; ++e) {
        forEachCell(c, e, inverseCell, [&](int ix, int iy, int iz) {
            const int k = c.scratch[bucketOf(ix, iy, iz, mask)]++;
            c.entryEdge[k] = e;
            c.entryCell[3 * k] = ix;
            c.entryCell[3 * k + 1] = iy;
            c.entryCell[3 * k + 2] = iz;
        });
    }

    // Pairs within a bucket. A pair whose boxes overlap shares every cell that the overlap meets;
    // it is taken only in the cell of the overlap's low corner, so once, and never across a
    // collision of two cells in one bucket.
    const int capacity = static_cast<int>(c.pairs.size());
    for (int b = 0; b < buckets; ++b) {
        const int end = c.bucketStart[b + 1];
        for (int i = c.bucketStart[b]; i < end; ++i) {
            const int* cellI = &c.entryCell[3 * i];
            for (int j = i + 1; j < end; ++j) {
                const int* cellJ = &c.entryCell[3 * j];
                if (cellI[0] != cellJ[0] || cellI[1] != cellJ[1] || cellI[2] != cellJ[2]) {
                    continue;
                }
                const int ea = std::min(c.entryEdge[i], c.entryEdge[j]);
                const int eb = std::max(c.entryEdge[i], c.entryEdge[j]);
                if (eb - ea <= 1 || !boxesOverlap(c, ea, eb)) {
                    continue; // neighbours share a point
                }
                const Vector3 corner = componentMax(c.boxLow[ea - 1], c.boxLow[eb - 1]);
                if (cellOf(corner.x, inverseCell) != cellI[0] || cellOf(corner.y, inverseCell) != cellI[1] ||
                    cellOf(corner.z, inverseCell) != cellI[2]) {
                    continue;
                }
                // Narrow phase, when asked: a pair is kept when it has crossed since the last step
                // or is within reach at the predictions; the passes move points little from there,
                // and what they move further the step's closing sweep finds again.
                const Vector3 side = closestPointsOfSegments(x[ea - 1], x[ea], x[eb - 1], x[eb]).d;
                const Vector3 now = closestPointsOfSegments(p[ea - 1], p[ea], p[eb - 1], p[eb]).d;
                const bool crossed = dot(side, now) < 0.0;
                if (narrow && !crossed && dot(now, now) > reach * reach) {
                    continue;
                }
                if (c.pairCount == capacity) {
                    ++c.droppedPairs;
                    continue;
                }
                c.crossingsCaught += crossed ? 1 : 0;
                ContactPair& pair = c.pairs[c.pairCount++];
                pair.edgeA = ea;
                pair.edgeB = eb;
                pair.side = side;
                pair.crossed = crossed;
            }
        }
    }
}

void projectContacts(RodModel& m, const double* w)
{
    ContactState& c = m.contact;
    const double minDistance = contactDistance(m);
    const double mu = m.contactFriction;
    const Vector3* settled = c.settled.data();
    Vector3* p = m.predictedPositions.data();
    for (int k = 0; k < c.pairCount; ++k) {
        const ContactPair& pair = c.pairs[k];
        const int slot[4] = {pair.edgeA - 1, pair.edgeA, pair.edgeB - 1, pair.edgeB};
        Vector3* const x[4] = {&p[slot[0]], &p[slot[1]], &p[slot[2]], &p[slot[3]]};
        // A narrow list's pairs are near but mostly apart, and the passes move them little:
        // segment boxes more than 2r apart settle it without the closest points, unless the pair
        // was found crossed, when it can be any distance apart.
        if (c.narrowList && !pair.crossed && !boxesWithin(*x[0], *x[1], *x[2], *x[3], minDistance)) {
            continue;
        }
        const double wq[4] = {w[slot[0]], w[slot[1]], w[slot[2]], w[slot[3]]};
        ConstraintEvaluation<4, 1> contact;
        SegmentClosestPoints closest;
        if (!evaluateEdgeContact(*x[0], *x[1], *x[2], *x[3], minDistance, pair.side, contact, closest)) {
            continue;
        }
        const double depth = -contact.value[0];
        projectScalarConstraint(x, wq, contact, 1.0);
        if (mu <= 0.0) {
            continue;
        }

        // Coulomb friction: the contact points' relative motion over the step, along the contact,
        // taken back by at most mu times the depth just corrected (all of it when that is enough:
        // sticking).
        const Vector3 normal = contact.gradient[0][0] + contact.gradient[1][0];
        const double s = closest.s;
        const double t = closest.t;
        const Vector3 moveA = (1.0 - s) * (p[slot[0]] - settled[slot[0]]) + s * (p[slot[1]] - settled[slot[1]]);
        const Vector3 moveB = (1.0 - t) * (p[slot[2]] - settled[slot[2]]) + t * (p[slot[3]] - settled[slot[3]]);
        const Vector3 relative = moveA - moveB;
        const Vector3 slip = relative - dot(relative, normal) * normal;
        const double slipLength = length(slip);
        if (slipLength <= tolerance::degenerateLength) {
            continue;
        }
        const Vector3 along = slip / slipLength;
        ConstraintEvaluation<4, 1> friction;
        friction.value[0] = std::fmin(slipLength, mu * depth);
        friction.gradient[0][0] = (1.0 - s) * along;
        friction.gradient[1][0] = s * along;
        friction.gradient[2][0] = -(1.0 - t) * along;
        friction.gradient[3][0] = -t * along;
        measureGradientLengths(friction);
        projectScalarConstraint(x, wq, friction, 1.0);
    }
}

void finishContactStep(RodModel& m)
{
    ContactState& c = m.contact;
    const double minDistance = contactDistance(m);
    const Vector3* p = m.predictedPositions.data();
    int contacts = 0;
    double smallest = -1.0;
    for (int k = 0; k < c.pairCount; ++k) {
        const ContactPair& pair = c.pairs[k];
        const double gap =
            length(closestPointsOfSegments(p[pair.edgeA - 1], p[pair.edgeA], p[pair.edgeB - 1], p[pair.edgeB]).d);
        contacts += gap <= minDistance * (1.0 + touchingMargin) ? 1 : 0;
        smallest = smallest < 0.0 ? gap : std::fmin(smallest, gap);
    }
    c.contacts = contacts;
    c.smallestGap = smallest;
    std::copy(m.predictedPositions.begin(), m.predictedPositions.begin() + m.pointCount, c.settled.begin());
}

void closeContactStep(RodModel& m, const double* inverseMasses)
{
    findContactPairs(m, true);
    for (int pass = 0; pass < closingContactPasses; ++pass) {
        projectContacts(m, inverseMasses);
    }
    finishContactStep(m);
}
