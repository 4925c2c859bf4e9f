#include "contact/WorldContact.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <omp.h>

#include "constraints/EdgeContact.h"
#include "constraints/PositionUpdate.h"
#include "contact/CellGrid.h"
#include "contact/Ground.h"
#include "math/Compare.h"
#include "world/Rod.h"
#include "world/WorldSettings.h"

namespace {

// A pair counts as touching up to this fraction of its distance past it.
constexpr double touchingMargin = 0.01;
// Pairs are kept within this many times their distance at the step's end: room for what the
// passes move them.
constexpr double reachFactor = 1.5;
// The passes stop once none corrects more than this fraction of the smallest radius.
constexpr double settledFraction = 1.0e-3;
// The most times a step finds its pairs again after passes that moved points beyond the list's reach.
constexpr int listRounds = 4;

int threadsFor(const WorldSettings& s) { return s.threads > 0 ? s.threads : omp_get_num_procs(); }

// Below this many edges in all, the stage's loops over rods run on one thread: the barriers of a
// parallel loop cost more than the work, and far more when other programs hold the cores. Either
// way gives the same result: every loop's iterations are independent, or reduce by a maximum.
constexpr int parallelEdges = 512;
constexpr std::size_t pairsPerEdge = 16;

Vector3 componentMin(const Vector3& a, const Vector3& b)
{
    return {smaller(a.x, b.x), smaller(a.y, b.y), smaller(a.z, b.z)};
}

Vector3 componentMax(const Vector3& a, const Vector3& b)
{
    return {larger(a.x, b.x), larger(a.y, b.y), larger(a.z, b.z)};
}

template <typename Visit> void forEachCell(const WorldContactState& c, int g, Visit visit)
{
    forEachCellOf(&c.edgeCells[6 * static_cast<std::size_t>(g)], visit);
}

bool boxesOverlap(const WorldContactState& c, int a, int b)
{
    const Vector3& la = c.boxLow[a];
    const Vector3& ha = c.boxHigh[a];
    const Vector3& lb = c.boxLow[b];
    const Vector3& hb = c.boxHigh[b];
    return la.x <= hb.x && lb.x <= ha.x && la.y <= hb.y && lb.y <= ha.y && la.z <= hb.z && lb.z <= ha.z;
}

bool pairOrder(const RodPair& p, const RodPair& q)
{
    if (p.rodA != q.rodA) {
        return p.rodA < q.rodA;
    }
    if (p.edgeA != q.edgeA) {
        return p.edgeA < q.edgeA;
    }
    if (p.rodB != q.rodB) {
        return p.rodB < q.rodB;
    }
    return p.edgeB < q.edgeB;
}

double inverseMass(const Rod& rod, int slot)
{
    const std::size_t s = static_cast<std::size_t>(slot);
    return rod.fixed[s] != 0 ? 0.0 : rod.invMasses[s];
}

// Takes back the slip of a contact point since the last step along the contact, by at most limit
// (mu times the depth corrected; all of it when that is enough: sticking). Two points of weights
// (1 - s, s) on one side, and (1 - t, t) on the other unless it is fixed (a collider).
template <int Points>
void projectSlip(Vector3* const x[Points], const double w[Points], const Vector3& slip, const double weight[Points],
                 double limit)
{
    const double slipLength = length(slip);
    if (slipLength <= tolerance::degenerateLength) {
        return;
    }
    const Vector3 along = slip / slipLength;
    ConstraintEvaluation<Points, 1> friction;
    friction.value[0] = std::fmin(slipLength, limit);
    for (int q = 0; q < Points; ++q) {
        friction.gradient[q][0] = weight[q] * along;
    }
    measureGradientLengths(friction);
    projectScalarConstraint(x, w, friction, 1.0);
}

double orientation(const Vector3& a0, const Vector3& a1, const Vector3& b0, const Vector3& b1)
{
    return dot(cross(a1 - a0, b0 - a0), b1 - a0);
}

// Whether segments a and b, each moving straight from where the last step left it (x) to where it
// is now (p), passed through each other: their four points became coplanar with the segments
// meeting. The closest points' direction alone misses a pass that also slides along the edges.
bool sweptThrough(const Vector3* xa, const Vector3* pa, const Vector3* xb, const Vector3* pb, int ea, int eb,
                  double minDistance)
{
    const double o0 = orientation(xa[ea - 1], xa[ea], xb[eb - 1], xb[eb]);
    const double o1 = orientation(pa[ea - 1], pa[ea], pb[eb - 1], pb[eb]);
    if ((o0 < 0.0) == (o1 < 0.0)) {
        return false;
    }
    const auto at = [](const Vector3& from, const Vector3& to, double s) { return from + s * (to - from); };
    double lo = 0.0;
    double hi = 1.0;
    for (int i = 0; i < 40; ++i) {
        const double mid = 0.5 * (lo + hi);
        const double o = orientation(at(xa[ea - 1], pa[ea - 1], mid), at(xa[ea], pa[ea], mid),
                                     at(xb[eb - 1], pb[eb - 1], mid), at(xb[eb], pb[eb], mid));
        ((o < 0.0) == (o0 < 0.0) ? lo : hi) = mid;
    }
    const double s = 0.5 * (lo + hi);
    const Vector3 d = closestPointsOfSegments(at(xa[ea - 1], pa[ea - 1], s), at(xa[ea], pa[ea], s),
                                              at(xb[eb - 1], pb[eb - 1], s), at(xb[eb], pb[eb], s))
                          .d;
    return length(d) < 1.0e-3 * minDistance;
}

// The broad phase: the pairs of edges of different rods whose boxes over the last step meet, kept
// when they have crossed or are within reach now.
void findPairs(WorldContactState& c, const WorldContactInput& in, int threads)
{
    c.pairs.clear();
    const int rods = static_cast<int>(in.rodCount);
    const int edges = c.edgeStart.empty() ? 0 : c.edgeStart.back();
    if (rods < 2 || edges == 0) {
        return;
    }
    const bool parallel = edges >= parallelEdges;
    double largestRadius = 0.0;
    for (int k = 0; k < rods; ++k) {
        largestRadius = larger(largestRadius, worldContactRadius(in.settings, *in.rods[k]));
    }
    double widest = 0.0;
#pragma omp parallel for num_threads(threads) if (parallel) schedule(static) reduction(max : widest)
    for (int k = 0; k < rods; ++k) {
        const Rod& rod = *in.rods[k];
        const Vector3* x = c.settled[static_cast<std::size_t>(k)].data();
        const Vector3* p = rod.positions.data();
        // Half the largest pair distance and its reach, so that two boxes meet whenever their
        // edges come within reach of each other.
        const double grow = 0.5 * reachFactor * (worldContactRadius(in.settings, rod) + largestRadius);
        const Vector3 g(grow, grow, grow);
        for (int e = 1; e <= rod.edgeCount; ++e) {
            const int i = c.edgeStart[static_cast<std::size_t>(k)] + e - 1;
            c.edgeMotion[i] = larger(length(p[e - 1] - x[e - 1]), length(p[e] - x[e]));
            const Vector3 low = componentMin(componentMin(x[e - 1], x[e]), componentMin(p[e - 1], p[e])) - g;
            const Vector3 high = componentMax(componentMax(x[e - 1], x[e]), componentMax(p[e - 1], p[e])) + g;
            c.boxLow[i] = low;
            c.boxHigh[i] = high;
            widest = std::fmax(widest, std::fmax(high.x - low.x, std::fmax(high.y - low.y, high.z - low.z)));
        }
    }
    if (!std::isfinite(widest) || widest <= 0.0) {
        return;
    }
    const double inverseCell = 1.0 / widest;
    const unsigned int mask = c.bucketMask;
    const int buckets = static_cast<int>(mask) + 1;
#pragma omp parallel for num_threads(threads) if (parallel) schedule(static)
    for (int i = 0; i < edges; ++i) {
        const Vector3& low = c.boxLow[i];
        const Vector3& high = c.boxHigh[i];
        int* cells = &c.edgeCells[6 * static_cast<std::size_t>(i)];
        boxCells(low, high, inverseCell, cells);
    }
    std::fill(c.bucketStart.begin(), c.bucketStart.end(), 0);
    for (int i = 0; i < edges; ++i) {
        forEachCell(c, i, [&](int ix, int iy, int iz) { ++c.bucketStart[bucketOf(ix, iy, iz, mask) + 1]; });
    }
    for (int b = 0; b < buckets; ++b) {
        c.bucketStart[b + 1] += c.bucketStart[b];
    }
    std::copy(c.bucketStart.begin(), c.bucketStart.begin() + buckets, c.scratch.begin());
    for (int i = 0; i < edges; ++i) {
        forEachCell(c, i, [&](int ix, int iy, int iz) {
            const int k = c.scratch[bucketOf(ix, iy, iz, mask)]++;
            c.entryEdge[k] = i;
            c.entryCell[3 * k] = ix;
            c.entryCell[3 * k + 1] = iy;
            c.entryCell[3 * k + 2] = iz;
        });
    }

    if (static_cast<int>(c.found.size()) < threads) {
        c.found.resize(static_cast<std::size_t>(threads));
    }
#pragma omp parallel num_threads(threads) if (parallel)
    {
        std::vector<RodPair>& mine = c.found[static_cast<std::size_t>(omp_get_thread_num())];
        mine.clear();
#pragma omp for schedule(dynamic, 256)
        for (int b = 0; b < buckets; ++b) {
            const int end = c.bucketStart[b + 1];
            for (int i = c.bucketStart[b]; i < end; ++i) {
                const int* cellI = &c.entryCell[3 * i];
                for (int j = i + 1; j < end; ++j) {
                    const int* cellJ = &c.entryCell[3 * j];
                    if (cellI[0] != cellJ[0] || cellI[1] != cellJ[1] || cellI[2] != cellJ[2]) {
                        continue;
                    }
                    const int ga = std::min(c.entryEdge[i], c.entryEdge[j]);
                    const int gb = std::max(c.entryEdge[i], c.entryEdge[j]);
                    const int ra = c.edgeRod[ga];
                    const int rb = c.edgeRod[gb];
                    if (ra == rb) {
                        continue; // the rod's own contact meets it
                    }
                    // Once per pair: in the cell of the overlap's low corner.
                    const int* lowA = &c.edgeCells[6 * static_cast<std::size_t>(ga)];
                    const int* lowB = &c.edgeCells[6 * static_cast<std::size_t>(gb)];
                    if (std::max(lowA[0], lowB[0]) != cellI[0] || std::max(lowA[1], lowB[1]) != cellI[1] ||
                        std::max(lowA[2], lowB[2]) != cellI[2] || !boxesOverlap(c, ga, gb)) {
                        continue;
                    }
                    const Rod& a = *in.rods[ra];
                    const Rod& rb_ = *in.rods[rb];
                    const int ea = ga - c.edgeStart[static_cast<std::size_t>(ra)] + 1;
                    const int eb = gb - c.edgeStart[static_cast<std::size_t>(rb)] + 1;
                    const Vector3* pa = a.positions.data();
                    const Vector3* pb = rb_.positions.data();
                    const Vector3* xa = c.settled[static_cast<std::size_t>(ra)].data();
                    const Vector3* xb = c.settled[static_cast<std::size_t>(rb)].data();
                    const double reach =
                        reachFactor * (worldContactRadius(in.settings, a) + worldContactRadius(in.settings, rb_));
                    const Vector3 now = closestPointsOfSegments(pa[ea - 1], pa[ea], pb[eb - 1], pb[eb]).d;
                    const double apart = dot(now, now);
                    const double moved = c.edgeMotion[ga] + c.edgeMotion[gb];
                    // Farther apart now than the edges have moved: they cannot have passed through.
                    if (apart > reach * reach && apart > moved * moved) {
                        continue;
                    }
                    Vector3 side = closestPointsOfSegments(xa[ea - 1], xa[ea], xb[eb - 1], xb[eb]).d;
                    bool crossed = dot(side, now) < 0.0;
                    if (!crossed && sweptThrough(xa, pa, xb, pb, ea, eb, reach / reachFactor)) {
                        // Passed through while sliding along, so that the closest points' direction
                        // did not turn: the side they came from is the other side of where they are.
                        crossed = true;
                        side = -1.0 * now;
                    }
                    if (!crossed && apart > reach * reach) {
                        continue;
                    }
                    mine.push_back(RodPair{ra, ea, rb, eb, side, crossed});
                }
            }
        }
    }
    for (int t = 0; t < threads; ++t) {
        const std::vector<RodPair>& f = c.found[static_cast<std::size_t>(t)];
        c.pairs.insert(c.pairs.end(), f.begin(), f.end());
    }
    std::sort(c.pairs.begin(), c.pairs.end(), pairOrder);
    for (const RodPair& p : c.pairs) {
        c.crossingsCaught += p.crossed ? 1 : 0;
    }
}

// One pass over the pairs in their order; returns the deepest overlap it corrected, m.
double projectPairs(WorldContactState& c, const WorldContactInput& in)
{
    double deepest = 0.0;
    const double mu = in.settings.contactFriction;
    for (const RodPair& pair : c.pairs) {
        Rod& a = *in.rods[pair.rodA];
        Rod& b = *in.rods[pair.rodB];
        Vector3* pa = a.positions.data();
        Vector3* pb = b.positions.data();
        const int slot[4] = {pair.edgeA - 1, pair.edgeA, pair.edgeB - 1, pair.edgeB};
        Vector3* const x[4] = {&pa[slot[0]], &pa[slot[1]], &pb[slot[2]], &pb[slot[3]]};
        const double w[4] = {inverseMass(a, slot[0]), inverseMass(a, slot[1]), inverseMass(b, slot[2]),
                             inverseMass(b, slot[3])};
        const double minDistance = worldContactRadius(in.settings, a) + worldContactRadius(in.settings, b);
        ConstraintEvaluation<4, 1> contact;
        SegmentClosestPoints closest;
        if (!evaluateEdgeContact(*x[0], *x[1], *x[2], *x[3], minDistance, pair.side, contact, closest)) {
            continue;
        }
        const double depth = -contact.value[0];
        deepest = larger(deepest, depth);
        projectScalarConstraint(x, w, contact, 1.0);
        if (mu > 0.0) {
            const Vector3 n = contact.gradient[0][0] + contact.gradient[1][0];
            const Vector3* sa = c.settled[static_cast<std::size_t>(pair.rodA)].data();
            const Vector3* sb = c.settled[static_cast<std::size_t>(pair.rodB)].data();
            const Vector3 moveA = (1.0 - closest.s) * (*x[0] - sa[slot[0]]) + closest.s * (*x[1] - sa[slot[1]]);
            const Vector3 moveB = (1.0 - closest.t) * (*x[2] - sb[slot[2]]) + closest.t * (*x[3] - sb[slot[3]]);
            const Vector3 relative = moveA - moveB;
            const Vector3 slip = relative - dot(relative, n) * n;
            const double weight[4] = {1.0 - closest.s, closest.s, -(1.0 - closest.t), -closest.t};
            projectSlip<4>(x, w, slip, weight, mu * depth);
        }
    }
    return deepest;
}

// The closest point of segment p0-p1 to the collider, as the segment's parameter, with the
// signed distance and outward direction there.
double closestToCollider(const Collider& k, const Vector3& p0, const Vector3& p1, double& t, Vector3& outward)
{
    const Vector3 u = p1 - p0;
    const double uu = dot(u, u);
    const auto along = [&](const Vector3& q) {
        return uu > 0.0 ? std::fmin(1.0, std::fmax(0.0, dot(q - p0, u) / uu)) : 0.0;
    };
    switch (k.shape) {
    case ColliderShape::Sphere:
        t = along(k.a);
        break;
    case ColliderShape::Capsule:
        t = closestPointsOfSegments(p0, p1, k.a, k.b).s;
        break;
    case ColliderShape::Box: {
        // Alternating projections between the segment and the box converge on their closest
        // points; a few suffice for edges short beside the box. Inside, the segment's point
        // deepest along the least-covered axis is near enough.
        t = 0.5;
        for (int i = 0; i < 4; ++i) {
            const Vector3 q = p0 + t * u;
            const Vector3 lo = k.a - k.b;
            const Vector3 hi = k.a + k.b;
            const Vector3 onBox(std::fmin(hi.x, std::fmax(lo.x, q.x)), std::fmin(hi.y, std::fmax(lo.y, q.y)),
                                std::fmin(hi.z, std::fmax(lo.z, q.z)));
            t = along(onBox);
        }
        // The ends and the middle as well: the deepest of them where the segment lies inside.
        double best = colliderDistance(k, p0 + t * u, outward);
        for (const double candidate : {0.0, 0.5, 1.0}) {
            Vector3 o;
            const double d = colliderDistance(k, p0 + candidate * u, o);
            if (d < best) {
                best = d;
                t = candidate;
                outward = o;
            }
        }
        return best;
    }
    }
    return colliderDistance(k, p0 + t * u, outward);
}

// Every edge of the rod kept a rod radius outside each collider, then the ground under every point
// the pairs moved; returns the deepest correction, m.
double projectCollidersAndGround(WorldContactState& c, const WorldContactInput& in, int k, bool ground)
{
    Rod& rod = *in.rods[k];
    const double r = worldContactRadius(in.settings, rod);
    Vector3* p = rod.positions.data();
    const Vector3* settled = c.settled[static_cast<std::size_t>(k)].data();
    double deepest = 0.0;
    for (std::size_t j = 0; j < in.colliderCount; ++j) {
        const Collider& collider = in.colliders[j];
        for (int e = 1; e <= rod.edgeCount; ++e) {
            double t = 0.0;
            Vector3 n;
            const double distance = closestToCollider(collider, p[e - 1], p[e], t, n);
            const double depth = r - distance;
            if (!(depth > 0.0)) {
                continue;
            }
            deepest = larger(deepest, depth);
            Vector3* const x[2] = {&p[e - 1], &p[e]};
            const double w[2] = {inverseMass(rod, e - 1), inverseMass(rod, e)};
            ConstraintEvaluation<2, 1> contact;
            contact.value[0] = -depth;
            contact.gradient[0][0] = (1.0 - t) * n;
            contact.gradient[1][0] = t * n;
            measureGradientLengths(contact);
            projectScalarConstraint(x, w, contact, 1.0);
            if (collider.friction > 0.0) {
                const Vector3 move = (1.0 - t) * (p[e - 1] - settled[e - 1]) + t * (p[e] - settled[e]);
                const Vector3 slip = move - dot(move, n) * n;
                const double weight[2] = {1.0 - t, t};
                projectSlip<2>(x, w, slip, weight, collider.friction * depth);
            }
        }
    }
    if (ground) {
        const double h = in.settings.ground_height;
        const Vector3* before = c.before[static_cast<std::size_t>(k)].data();
        for (int i = 0; i < rod.pointCount; ++i) {
            // Only points the stage has moved: the rod's own step met the ground as it does.
            if (p[i].y >= h || inverseMass(rod, i) == 0.0 || p[i] == before[i]) {
                continue;
            }
            deepest = larger(deepest, h - p[i].y);
            projectOntoGround(&p[i], &settled[i], 1, h, groundFriction);
        }
    }
    return deepest;
}

} // namespace

double worldContactRadius(const WorldSettings& s, const Rod& rod)
{
    return s.contactRadius > 0.0 ? s.contactRadius : rod.material.radius;
}

double colliderDistance(const Collider& k, const Vector3& x, Vector3& outward)
{
    const auto away = [&outward](const Vector3& d, double fallbackY) {
        const double l = length(d);
        outward = l > tolerance::degenerateLength ? d / l : Vector3(0.0, fallbackY, 0.0);
        return l;
    };
    switch (k.shape) {
    case ColliderShape::Sphere:
        return away(x - k.a, 1.0) - k.radius;
    case ColliderShape::Capsule: {
        const Vector3 u = k.b - k.a;
        const double uu = dot(u, u);
        const double s = uu > 0.0 ? std::fmin(1.0, std::fmax(0.0, dot(x - k.a, u) / uu)) : 0.0;
        return away(x - (k.a + s * u), 1.0) - k.radius;
    }
    case ColliderShape::Box: {
        const Vector3 d = x - k.a;
        const double q[3] = {std::fabs(d.x) - k.b.x, std::fabs(d.y) - k.b.y, std::fabs(d.z) - k.b.z};
        if (q[0] > 0.0 || q[1] > 0.0 || q[2] > 0.0) {
            const Vector3 outside(std::fmax(q[0], 0.0) * (d.x < 0.0 ? -1.0 : 1.0),
                                  std::fmax(q[1], 0.0) * (d.y < 0.0 ? -1.0 : 1.0),
                                  std::fmax(q[2], 0.0) * (d.z < 0.0 ? -1.0 : 1.0));
            return away(outside, 1.0);
        }
        // Inside: out through the nearest face.
        int axis = 0;
        for (int i = 1; i < 3; ++i) {
            axis = q[i] > q[axis] ? i : axis;
        }
        const double sign[3] = {d.x < 0.0 ? -1.0 : 1.0, d.y < 0.0 ? -1.0 : 1.0, d.z < 0.0 ? -1.0 : 1.0};
        outward = Vector3(axis == 0 ? sign[0] : 0.0, axis == 1 ? sign[1] : 0.0, axis == 2 ? sign[2] : 0.0);
        return q[axis];
    }
    }
    outward = Vector3(0.0, 1.0, 0.0);
    return 0.0;
}

void prepareWorldContact(WorldContactState& c, const WorldContactInput& in)
{
    c.settled.resize(in.rodCount);
    c.before.resize(in.rodCount);
    c.listed.resize(in.rodCount);
    c.edgeStart.assign(in.rodCount + 1, 0);
    for (std::size_t k = 0; k < in.rodCount; ++k) {
        const Rod& rod = *in.rods[k];
        c.settled[k].assign(rod.positions.begin(), rod.positions.begin() + rod.pointCount);
        c.before[k] = c.settled[k];
        c.listed[k] = c.settled[k];
        c.edgeStart[k + 1] = c.edgeStart[k] + rod.edgeCount;
    }
    const std::size_t edges = static_cast<std::size_t>(c.edgeStart.back());
    c.edgeRod.resize(edges);
    for (std::size_t k = 0; k < in.rodCount; ++k) {
        for (int i = c.edgeStart[k]; i < c.edgeStart[k + 1]; ++i) {
            c.edgeRod[static_cast<std::size_t>(i)] = static_cast<int>(k);
        }
    }
    unsigned int buckets = 1;
    while (buckets < WorldContactState::bucketsPerEdge * edges) {
        buckets *= 2;
    }
    c.boxLow.assign(edges, Vector3());
    c.boxHigh.assign(edges, Vector3());
    c.edgeMotion.assign(edges, 0.0);
    c.edgeCells.assign(6 * edges, 0);
    c.bucketStart.assign(buckets + 1, 0);
    c.scratch.assign(buckets, 0);
    c.entryEdge.assign(WorldContactState::cellsPerEdge * edges, 0);
    c.entryCell.assign(3 * WorldContactState::cellsPerEdge * edges, 0);
    c.bucketMask = buckets - 1;
    // Room for the pairs, so that a step allocates nothing: every edge touching a few others of
    // other rods, the whole list on the first thread (a small world finds its pairs on one) and a
    // share of it on each other.
    const std::size_t room = pairsPerEdge * edges;
    const std::size_t threads = static_cast<std::size_t>(std::max(1, threadsFor(in.settings)));
    c.pairs.clear();
    c.pairs.reserve(room);
    c.found.resize(threads);
    for (std::size_t t = 0; t < threads; ++t) {
        c.found[t].clear();
        c.found[t].reserve(t == 0 ? room : room / threads + 64);
    }
    c.contacts = 0;
    c.smallestGap = -1.0;
    c.colliderContacts = 0;
    c.deepestEntry = 0.0;
    c.passes = 0;
    c.crossingsCaught = 0;
    c.crossingsLeft = 0;
}

void resolveWorldContact(WorldContactState& c, const WorldContactInput& in, double dt)
{
    const int rods = static_cast<int>(in.rodCount);
    if (static_cast<int>(c.settled.size()) != rods) {
        return; // not prepared for these rods
    }
    // No more threads than rods: the rest would only wait.
    const int threads = std::max(1, std::min(threadsFor(in.settings), rods));
    const bool betweenRods = in.settings.contactEnabled && rods > 1;
    const bool parallel = c.edgeStart.back() >= parallelEdges;
#pragma omp parallel for num_threads(threads) if (parallel) schedule(static)
    for (int k = 0; k < rods; ++k) {
        const Rod& rod = *in.rods[k];
        std::copy(rod.positions.begin(), rod.positions.begin() + rod.pointCount,
                  c.before[static_cast<std::size_t>(k)].begin());
    }
    c.contacts = 0;
    c.smallestGap = -1.0;
    c.colliderContacts = 0;
    c.deepestEntry = 0.0;
    c.passes = 0;
    double smallestRadius = 0.0;
    for (int k = 0; k < rods; ++k) {
        const double r = worldContactRadius(in.settings, *in.rods[k]);
        smallestRadius = k == 0 ? r : smaller(smallestRadius, r);
    }
    const double settledDepth = settledFraction * smallestRadius;
    // A pair left out of the list was more than reachFactor times its distance apart; while no
    // point moves more than this from where the list was found, it cannot have come within it.
    const double slack = 0.5 * (reachFactor - 1.0) * 2.0 * smallestRadius;
    c.pairs.clear();
    bool moved = false;
    for (int round = 0; round < listRounds; ++round) {
        if (betweenRods) {
            // In later rounds the passes have carried points beyond the list's reach: the pairs
            // again, over the whole step's motion, so that one they pushed through is pushed back.
            findPairs(c, in, threads);
#pragma omp parallel for num_threads(threads) if (parallel) schedule(static)
            for (int k = 0; k < rods; ++k) {
                const Rod& rod = *in.rods[k];
                std::copy(rod.positions.begin(), rod.positions.begin() + rod.pointCount,
                          c.listed[static_cast<std::size_t>(k)].begin());
            }
        }
        if (c.pairs.empty() && in.colliderCount == 0) {
            break;
        }
        moved = true;
        for (int pass = 0; pass < worldContactPasses; ++pass) {
            ++c.passes;
            double deepest = 0.0;
            if (in.colliderCount > 0 || pass > 0 || round > 0) {
#pragma omp parallel for num_threads(threads) if (parallel) schedule(static) reduction(max : deepest)
                for (int k = 0; k < rods; ++k) {
                    deepest = std::fmax(deepest, projectCollidersAndGround(c, in, k, pass > 0 || round > 0));
                }
            }
            deepest = larger(deepest, projectPairs(c, in));
            if (deepest <= settledDepth) {
                break;
            }
        }
        if (!betweenRods) {
            break;
        }
        double farthest = 0.0;
#pragma omp parallel for num_threads(threads) if (parallel) schedule(static) reduction(max : farthest)
        for (int k = 0; k < rods; ++k) {
            const Rod& rod = *in.rods[k];
            const Vector3* listed = c.listed[static_cast<std::size_t>(k)].data();
            for (int i = 0; i < rod.pointCount; ++i) {
                farthest = std::fmax(farthest, length(rod.positions[i] - listed[i]));
            }
        }
        if (farthest <= slack) {
            break;
        }
    }
    if (moved) {
        // The moves become velocities; each ghost follows its edge's points, so the frames stay.
#pragma omp parallel for num_threads(threads) if (parallel) schedule(static)
        for (int k = 0; k < rods; ++k) {
            Rod& rod = *in.rods[k];
            const Vector3* before = c.before[static_cast<std::size_t>(k)].data();
            const RodSlots slots = rod.slots();
            const int n = rod.pointCount;
            for (int i = 0; i < n; ++i) {
                const Vector3 move = rod.positions[i] - before[i];
                if (move != Vector3()) {
                    rod.velocities[i] = rod.velocities[i] + move / dt;
                    rod.predictedPositions[i] = rod.positions[i];
                }
            }
            for (int e = 1; e <= rod.edgeCount; ++e) {
                const int g = slots.ghost(e);
                const Vector3 move = 0.5 * ((rod.positions[e - 1] - before[e - 1]) + (rod.positions[e] - before[e]));
                if (move != Vector3() && inverseMass(rod, g) != 0.0) {
                    rod.positions[g] = rod.positions[g] + move;
                    rod.predictedPositions[g] = rod.positions[g];
                    rod.velocities[g] = rod.velocities[g] + move / dt;
                }
            }
        }
    }
    // The figures, and crossings the passes have not undone.
    for (const RodPair& pair : c.pairs) {
        const Rod& a = *in.rods[pair.rodA];
        const Rod& b = *in.rods[pair.rodB];
        const double minDistance = worldContactRadius(in.settings, a) + worldContactRadius(in.settings, b);
        const Vector3 d = closestPointsOfSegments(a.positions[pair.edgeA - 1], a.positions[pair.edgeA],
                                                  b.positions[pair.edgeB - 1], b.positions[pair.edgeB])
                              .d;
        const double gap = length(d) / minDistance;
        c.contacts += gap <= 1.0 + touchingMargin ? 1 : 0;
        c.smallestGap = c.smallestGap < 0.0 ? gap : std::fmin(c.smallestGap, gap);
        c.crossingsLeft += dot(d, pair.side) < 0.0 ? 1 : 0;
    }
    for (int k = 0; k < rods; ++k) {
        const Rod& rod = *in.rods[k];
        const double r = worldContactRadius(in.settings, rod);
        for (std::size_t j = 0; j < in.colliderCount; ++j) {
            for (int e = 1; e <= rod.edgeCount; ++e) {
                double t = 0.0;
                Vector3 n;
                const double distance =
                    closestToCollider(in.colliders[j], rod.positions[e - 1], rod.positions[e], t, n);
                c.colliderContacts += distance <= r * (1.0 + touchingMargin) ? 1 : 0;
                c.deepestEntry = larger(c.deepestEntry, r - distance);
            }
        }
    }
#pragma omp parallel for num_threads(threads) if (parallel) schedule(static)
    for (int k = 0; k < rods; ++k) {
        const Rod& rod = *in.rods[k];
        std::copy(rod.positions.begin(), rod.positions.begin() + rod.pointCount,
                  c.settled[static_cast<std::size_t>(k)].begin());
    }
}
