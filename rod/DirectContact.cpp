#include "rod/DirectContact.h"

#include <algorithm>
#include <cmath>

#include "constraints/EdgeContact.h"
#include "math/Tolerances.h"
#include "rod/Contact.h"
#include "rod/RodModel.h"

namespace {

bool before(const DirectContactImpulse& a, const DirectContactImpulse& b)
{
    return a.edgeA != b.edgeA ? a.edgeA < b.edgeA : a.edgeB < b.edgeB;
}

// The kept force of the pair of edges a < b, or null.
const DirectContactImpulse* keptFor(const DirectSolverState& d, int a, int b, int* index)
{
    DirectContactImpulse key;
    key.edgeA = a;
    key.edgeB = b;
    const DirectContactImpulse* first = d.keptForces.data();
    const DirectContactImpulse* last = first + d.keptCount;
    const DirectContactImpulse* it = std::lower_bound(first, last, key, before);
    if (it == last || it->edgeA != a || it->edgeB != b) {
        return nullptr;
    }
    *index = static_cast<int>(it - first);
    return it;
}

// Each ghost moved as its edge's points moved on average, from d.contactShift of the points.
void shiftGhostsWithTheirEdges(DirectSolverState& d, int n, int edges)
{
    for (int e = 1; e <= edges; ++e) {
        d.contactShift[n + e] =
            d.inverseMass[n + e] > 0.0 ? 0.5 * (d.contactShift[e - 1] + d.contactShift[e]) : Vector3();
    }
}

} // namespace

void applyKeptContactImpulses(RodModel& m, double h)
{
    DirectSolverState& d = m.direct;
    if (d.keptCount == 0) {
        return;
    }
    const int n = m.pointCount;
    const Vector3* x = m.positions.data();
    std::fill(d.contactShift.begin(), d.contactShift.end(), Vector3());
    const double h2 = h * h;
    for (int k = 0; k < d.keptCount; ++k) {
        const DirectContactImpulse& kept = d.keptForces[k];
        const int slot[4] = {kept.edgeA - 1, kept.edgeA, kept.edgeB - 1, kept.edgeB};
        const SegmentClosestPoints closest = closestPointsOfSegments(x[slot[0]], x[slot[1]], x[slot[2]], x[slot[3]]);
        const double l = length(closest.d);
        if (l <= tolerance::degenerateLength) {
            continue;
        }
        const Vector3 normal = closest.d / l;
        const Vector3 friction = kept.friction - dot(kept.friction, normal) * normal;
        const Vector3 impulse = h2 * (kept.normal * normal + friction);
        const double coefficient[4] = {1.0 - closest.s, closest.s, -(1.0 - closest.t), -closest.t};
        for (int q = 0; q < 4; ++q) {
            d.contactShift[slot[q]] = d.contactShift[slot[q]] + (d.inverseMass[slot[q]] * coefficient[q]) * impulse;
        }
    }
    shiftGhostsWithTheirEdges(d, n, m.edgeCount);
    for (int s = 0; s < d.slots; ++s) {
        d.inertial[s] = d.inertial[s] + d.contactShift[s];
    }
}

void findDirectContactPairs(RodModel& m, double h)
{
    DirectSolverState& d = m.direct;
    ContactState& c = m.contact;
    findContactPairs(m, false);
    std::fill(d.keptFound.begin(), d.keptFound.begin() + d.keptCount, 0);
    const double h2 = h * h;
    for (int k = 0; k < c.pairCount; ++k) {
        const ContactPair& pair = c.pairs[k];
        DirectContactImpulse& impulse = d.pairImpulses[k];
        impulse.edgeA = pair.edgeA;
        impulse.edgeB = pair.edgeB;
        int index = 0;
        const DirectContactImpulse* kept = keptFor(d, pair.edgeA, pair.edgeB, &index);
        impulse.normal = kept != nullptr ? h2 * kept->normal : 0.0;
        impulse.friction = kept != nullptr ? h2 * kept->friction : Vector3();
        if (kept != nullptr) {
            d.keptFound[index] = 1;
        }
    }
    // Kept pairs that the broad phase no longer finds are far apart: they join the list, so that
    // the passes take back what the inertial target was given for them.
    const Vector3* x = c.settled.data();
    const int capacity = static_cast<int>(c.pairs.size());
    for (int k = 0; k < d.keptCount && c.pairCount < capacity; ++k) {
        if (d.keptFound[k] != 0) {
            continue;
        }
        const DirectContactImpulse& kept = d.keptForces[k];
        ContactPair& pair = c.pairs[c.pairCount];
        pair.edgeA = kept.edgeA;
        pair.edgeB = kept.edgeB;
        pair.side = closestPointsOfSegments(x[kept.edgeA - 1], x[kept.edgeA], x[kept.edgeB - 1], x[kept.edgeB]).d;
        pair.crossed = false;
        DirectContactImpulse& impulse = d.pairImpulses[c.pairCount];
        impulse = kept;
        impulse.normal = h2 * kept.normal;
        impulse.friction = h2 * kept.friction;
        ++c.pairCount;
    }
}

void projectDirectContacts(RodModel& m)
{
    DirectSolverState& d = m.direct;
    ContactState& c = m.contact;
    const double minDistance = 2.0 * m.material.radius;
    const double mu = m.contactFriction;
    const double* w = d.inverseMass.data();
    const Vector3* settled = c.settled.data();
    Vector3* p = m.predictedPositions.data();
    for (int pass = 0; pass < directContactPasses; ++pass) {
        for (int k = 0; k < c.pairCount; ++k) {
            const ContactPair& pair = c.pairs[k];
            DirectContactImpulse& impulse = d.pairImpulses[k];
            const int slot[4] = {pair.edgeA - 1, pair.edgeA, pair.edgeB - 1, pair.edgeB};
            ConstraintEvaluation<4, 1> contact;
            SegmentClosestPoints closest;
            evaluateEdgeContact(p[slot[0]], p[slot[1]], p[slot[2]], p[slot[3]], minDistance, pair.side, contact,
                                closest);
            const double coefficient[4] = {1.0 - closest.s, closest.s, -(1.0 - closest.t), -closest.t};
            double stiffness = 0.0;
            for (int q = 0; q < 4; ++q) {
                stiffness += w[slot[q]] * coefficient[q] * coefficient[q];
            }
            if (stiffness <= 0.0) {
                continue;
            }
            // The normal impulse: what brings the pair to 2r, never below nothing.
            const double value = contact.value[0];
            if (value >= 0.0 && impulse.normal <= 0.0 && dot(impulse.friction, impulse.friction) == 0.0) {
                continue; // apart and holding nothing
            }
            const double normalImpulse = std::fmax(0.0, impulse.normal - value / stiffness);
            const double change = normalImpulse - impulse.normal;
            impulse.normal = normalImpulse;
            const Vector3 normal = contact.gradient[0][0] + contact.gradient[1][0];
            for (int q = 0; q < 4; ++q) {
                p[slot[q]] = p[slot[q]] + (w[slot[q]] * coefficient[q] * change) * normal;
            }
            // Friction: the slip of the contact points since the sub-step began, along the
            // contact, taken to nothing by an impulse within mu times the normal one.
            if (mu <= 0.0) {
                continue;
            }
            const Vector3 slip = contactSlip(p, settled, slot, closest, normal);
            const Vector3 held = impulse.friction - dot(impulse.friction, normal) * normal;
            Vector3 friction = held - slip / stiffness;
            const double bound = mu * impulse.normal;
            const double size = length(friction);
            if (size > bound) {
                friction = size > 0.0 ? (bound / size) * friction : Vector3();
            }
            const Vector3 frictionChange = friction - held;
            impulse.friction = friction;
            for (int q = 0; q < 4; ++q) {
                p[slot[q]] = p[slot[q]] + (w[slot[q]] * coefficient[q]) * frictionChange;
            }
        }
    }
}

void keepContactImpulses(RodModel& m, double h)
{
    DirectSolverState& d = m.direct;
    const ContactState& c = m.contact;
    const double inverseH2 = 1.0 / (h * h);
    int count = 0;
    const int capacity = static_cast<int>(d.keptForces.size());
    if (m.contactEnabled) {
        for (int k = 0; k < c.pairCount && count < capacity; ++k) {
            const DirectContactImpulse& impulse = d.pairImpulses[k];
            if (impulse.normal <= 0.0 && dot(impulse.friction, impulse.friction) == 0.0) {
                continue;
            }
            DirectContactImpulse& kept = d.keptForces[count++];
            kept.edgeA = impulse.edgeA;
            kept.edgeB = impulse.edgeB;
            kept.normal = inverseH2 * impulse.normal;
            kept.friction = inverseH2 * impulse.friction;
        }
    }
    std::sort(d.keptForces.begin(), d.keptForces.begin() + count, before);
    d.keptCount = count;
}
