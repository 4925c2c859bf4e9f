#include "contact/Contact.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "constraints/EdgeContact.h"
#include "constraints/PositionUpdate.h"
#include "contact/CellGrid.h"
#include "math/Compare.h"
#include "world/Rod.h"

namespace {

// A contact counts as touching up to this fraction of 2r past it: the projections leave the pairs
// they met at 2r to rounding, not exactly.
constexpr double touchingMargin = 0.01;

// How far, as a fraction of r, the passes may move a point from where a narrow list found it
// before the list has to be found again at the step's end (see closeContactStep). A narrow list
// holds the pairs within 2r plus twice this at the predictions, so that while no point has moved
// further, every pair closer than 2r is in it.
constexpr double listSlackFraction = 0.5;

// The bucket table of the broad phase has at least this many buckets per edge: a table that
// stays in the cache costs less than the collisions of cells that a larger one would spare.
constexpr int bucketsPerEdge = 4;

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

// Calls visit(ix, iy, iz) for each cell that edge e's box meets (edgeCells, its low cell and the
// high one, at most one further along each axis).
template <typename Visit> void forEachCell(const ContactState& c, int e, Visit visit)
{
    forEachCellOf(&c.edgeCells[6 * (e - 1)], visit);
}

double contactDistance(const ContactRod& m) { return 2.0 * m.radius; }

double listSlack(const ContactRod& m) { return listSlackFraction * m.radius; }

// Coulomb friction on a pair just projected: the contact points' relative motion over the step,
// along the contact, taken back by at most limit (mu times the depth corrected; all of it when that
// is enough: sticking).
void projectFriction(const Vector3* p, const Vector3* settled, const int slot[4], Vector3* const x[4],
                     const double wq[4], const SegmentClosestPoints& closest, const Vector3& normal, double limit)
{
    const Vector3 slip = contactSlip(p, settled, slot, closest, normal);
    const double slipLength = length(slip);
    if (slipLength <= tolerance::degenerateLength) {
        return;
    }
    const Vector3 along = slip / slipLength;
    ConstraintEvaluation<4, 1> friction;
    friction.value[0] = std::fmin(slipLength, limit);
    friction.gradient[0][0] = (1.0 - closest.s) * along;
    friction.gradient[1][0] = closest.s * along;
    friction.gradient[2][0] = -(1.0 - closest.t) * along;
    friction.gradient[3][0] = -closest.t * along;
    measureGradientLengths(friction);
    projectScalarConstraint(x, wq, friction, 1.0);
}

} // namespace

double positionBasedContactRadius(double contactRadius, const Rod& rod)
{
    return contactRadius > 0.0 ? contactRadius : rod.material.radius;
}

int contactEdgeCount(const Rod& rod) { return rod.slots().closed() ? rod.edgeCount - 1 : rod.edgeCount; }

void prepareContact(const ContactRod& m)
{
    ContactState& c = m.contact;
    const std::size_t edges = static_cast<std::size_t>(contactEdgeCount(m.rod));
    unsigned int buckets = 1;
    while (buckets < bucketsPerEdge * edges) {
        buckets *= 2;
    }
    // Edge e's rest length is its stretch constraint's (e - 1); a rod built without them, its
    // length as placed.
    c.arc.assign(static_cast<std::size_t>(m.rod.pointCount), 0.0);
    for (int i = 1; i < m.rod.pointCount; ++i) {
        const std::size_t k = static_cast<std::size_t>(i - 1);
        const double rest = k < m.rod.stretchConstraints.size() ? m.rod.stretchConstraints[k].restLength
                                                                : length(m.rod.positions[i] - m.rod.positions[i - 1]);
        c.arc[k + 1] = c.arc[k] + rest;
    }
    c.settled.assign(m.rod.positions.begin(), m.rod.positions.begin() + m.rod.pointCount);
    c.listed.assign(m.rod.positions.begin(), m.rod.positions.begin() + m.rod.pointCount);
    c.listFresh = false;
    c.boxLow.assign(edges, Vector3());
    c.boxHigh.assign(edges, Vector3());
    c.edgeMotion.assign(edges, 0.0);
    c.edgeCells.assign(6 * edges, 0);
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

void findContactPairs(const ContactRod& m, bool narrow)
{
    ContactState& c = m.contact;
    c.pairCount = 0;
    c.narrowList = narrow;
    c.listFresh = false;
    const int edges = contactEdgeCount(m.rod);
    if (edges < 3 || static_cast<int>(c.boxLow.size()) != edges) {
        return;
    }
    if (!c.settledValid) {
        // Contact was off in the last step: sweep from where the step starts.
        std::copy(m.rod.positions.begin(), m.rod.positions.begin() + m.rod.pointCount, c.settled.begin());
        c.settledValid = true;
    }
    const Vector3* x = c.settled.data();
    const Vector3* p = m.predicted;

    // Without narrow, each box is grown by r and by the largest motion of any point (the direct
    // stage's passes move points far from the predictions): room for what the passes move. With
    // narrow, by r and the list's slack, so that two boxes meet when their edges come within 2r
    // and twice the slack at the predictions; while no point moves more than the slack from there,
    // a pair left out stays more than 2r apart (closeContactStep).
    double largest = 0.0;
    if (!narrow) {
        for (int i = 0; i < m.rod.pointCount; ++i) {
            largest = larger(largest, length(p[i] - x[i]));
        }
    }
    const double slack = listSlack(m);
    const double grow = 0.5 * contactDistance(m) + (narrow ? slack : largest);
    const Vector3 g(grow, grow, grow);
    double widest = 0.0;
    double* motion = c.edgeMotion.data();
    for (int e = 1; e <= edges; ++e) {
        motion[e - 1] = larger(length(p[e - 1] - x[e - 1]), length(p[e] - x[e]));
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
    const double reach = contactDistance(m) + 2.0 * slack;
    const double* arc = c.arc.data();
    const double nearestAlong = contactDistance(m) * (1.0 - contactArcRounding);
    const int buckets = static_cast<int>(mask) + 1;

    // Each box's cells: the low corner's and at most one further along each axis.
    for (int e = 1; e <= edges; ++e) {
        const Vector3& low = c.boxLow[e - 1];
        const Vector3& high = c.boxHigh[e - 1];
        int* cells = &c.edgeCells[6 * (e - 1)];
        boxCells(low, high, inverseCell, cells);
    }

    // Counting sort of the (edge, cell) entries by bucket.
    std::fill(c.bucketStart.begin(), c.bucketStart.end(), 0);
    for (int e = 1; e <= edges; ++e) {
        forEachCell(c, e, [&](int ix, int iy, int iz) { ++c.bucketStart[bucketOf(ix, iy, iz, mask) + 1]; });
    }
    for (int b = 0; b < buckets; ++b) {
        c.bucketStart[b + 1] += c.bucketStart[b];
    }
    std::copy(c.bucketStart.begin(), c.bucketStart.begin() + buckets, c.scratch.begin());
    for (int e = 1; e <= edges; ++e) {
        forEachCell(c, e, [&](int ix, int iy, int iz) {
            const int k = c.scratch[bucketOf(ix, iy, iz, mask)]++;
            c.entryEdge[k] = e;
            c.entryCell[3 * k] = ix;
            c.entryCell[3 * k + 1] = iy;
            c.entryCell[3 * k + 2] = iz;
        });
    }

    // Pairs within a bucket. A pair whose boxes overlap shares every cell that the overlap meets;
    // it is taken only in the cell of the overlap's low corner, so once, and never across a
    // collision of two cells in one bucket. That cell is the larger of the two boxes' low cells
    // along each axis, so the test needs no coordinates.
    const int capacity = static_cast<int>(c.pairs.size());
    const bool ring = m.rod.slots().closed();
    const double ringArc = ring ? arc[m.rod.pointCount - 1] + m.rod.stretchConstraints.back().restLength : 0.0;
    const int* edgeCells = c.edgeCells.data();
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
                // Neighbours along the rod within 2r of each other (from edge ea's last point to
                // edge eb's first), those that share a point among them.
                if (eb - ea <= 1 || arc[eb - 1] - arc[ea] < nearestAlong) {
                    continue;
                }
                // On a ring, neighbours the other way round too: from edge eb's last point
                // through the join to edge ea's first.
                if (ring && ringArc - (arc[eb] - arc[ea - 1]) < nearestAlong) {
                    continue;
                }
                const int* lowA = &edgeCells[6 * (ea - 1)];
                const int* lowB = &edgeCells[6 * (eb - 1)];
                if (std::max(lowA[0], lowB[0]) != cellI[0] || std::max(lowA[1], lowB[1]) != cellI[1] ||
                    std::max(lowA[2], lowB[2]) != cellI[2] || !boxesOverlap(c, ea, eb)) {
                    continue;
                }
                // Narrow phase, when asked: a pair is kept when it has crossed since the last step
                // or is within reach at the predictions; the passes move points little from there,
                // and what they move further the step's closing sweep finds again.
                const Vector3 now = closestPointsOfSegments(p[ea - 1], p[ea], p[eb - 1], p[eb]).d;
                const double apart = dot(now, now);
                if (narrow && apart > reach * reach) {
                    const double moved = motion[ea - 1] + motion[eb - 1];
                    if (apart > moved * moved) {
                        continue;
                    }
                }
                const Vector3 side = closestPointsOfSegments(x[ea - 1], x[ea], x[eb - 1], x[eb]).d;
                const bool crossed = dot(side, now) < 0.0;
                if (narrow && !crossed && apart > reach * reach) {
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
    if (narrow) {
        std::copy(p, p + m.rod.pointCount, c.listed.begin());
        c.listFresh = true;
    }
}

double projectContacts(const ContactRod& m, const double* w)
{
    double deepest = 0.0;
    ContactState& c = m.contact;
    const double minDistance = contactDistance(m);
    const double mu = m.friction;
    const Vector3* settled = c.settled.data();
    Vector3* p = m.predicted;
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
        deepest = larger(deepest, depth);
        projectScalarConstraint(x, wq, contact, 1.0);
        if (mu > 0.0) {
            const Vector3 normal = contact.gradient[0][0] + contact.gradient[1][0];
            projectFriction(p, settled, slot, x, wq, closest, normal, mu * depth);
        }
    }
    return deepest;
}

void finishContactStep(const ContactRod& m)
{
    ContactState& c = m.contact;
    const double minDistance = contactDistance(m);
    const Vector3* p = m.predicted;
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
    std::copy(m.predicted, m.predicted + m.rod.pointCount, c.settled.begin());
}

bool contactListHolds(const ContactRod& m)
{
    const ContactState& c = m.contact;
    if (!c.listFresh || !c.narrowList) {
        return false;
    }
    const Vector3* p = m.predicted;
    const Vector3* q = c.listed.data();
    const double slack = listSlack(m);
    const double most = slack * slack;
    bool holds = true;
    for (int i = 0; i < m.rod.pointCount; ++i) {
        const Vector3 d = p[i] - q[i];
        holds &= dot(d, d) <= most; // false for a point that is no longer finite
    }
    return holds;
}

void refreshContactPairs(const ContactRod& m)
{
    if (!contactListHolds(m)) {
        findContactPairs(m, true);
    }
}

void closeContactStep(const ContactRod& m, const double* inverseMasses)
{
    refreshContactPairs(m);
    m.contact.listFresh = false;
    for (int pass = 0; pass < closingContactPasses; ++pass) {
        static_cast<void>(projectContacts(m, inverseMasses));
    }
    finishContactStep(m);
}
