// Contact between edges in the direct solver's Newton system: a propped beam against beam theory,
// Coulomb friction at a tilted prop, edges driven into each other, and the kept impulses. Crossings
// between consecutive states are counted by a swept test written here.

#include "SegmentGeometry.h"
#include "TestSupport.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "math/Constants.h"
#include "rod/Contact.h"
#include "rod/DirectSolver.h"
#include "rod/RodModel.h"
#include "rod/Scenes.h"

namespace {

double smallestGap(const std::vector<Vector3>& x)
{
    double best = 1e300;
    const int edges = static_cast<int>(x.size()) - 1;
    for (int a = 1; a <= edges; ++a) {
        for (int b = a + 2; b <= edges; ++b) {
            best = std::min(best, segmentDistance(x[a - 1], x[a], x[b - 1], x[b]));
        }
    }
    return best;
}

// Pairs of edges that pass through each other on the straight way from one state to the next: the
// four ends become coplanar where the triple product (a1 - a0) x (b0 - a0) . (b1 - a0), a cubic
// in the fraction of the way, changes sign, and there the segments meet.
int crossingsBetween(const std::vector<Vector3>& from, const std::vector<Vector3>& to)
{
    const int edges = static_cast<int>(from.size()) - 1;
    int crossings = 0;
    for (int a = 1; a <= edges; ++a) {
        for (int b = a + 2; b <= edges; ++b) {
            const int slot[4] = {a - 1, a, b - 1, b};
            double moved = 0.0;
            for (int q = 0; q < 4; ++q) {
                moved = std::max(moved, length(to[slot[q]] - from[slot[q]]));
            }
            if (segmentDistance(from[a - 1], from[a], from[b - 1], from[b]) > 2.0 * moved) {
                continue;
            }
            auto at = [&](double t, Vector3 p[4]) {
                for (int q = 0; q < 4; ++q) {
                    p[q] = from[slot[q]] + t * (to[slot[q]] - from[slot[q]]);
                }
            };
            auto volume = [&](double t) {
                Vector3 p[4];
                at(t, p);
                return dot(cross(p[1] - p[0], p[2] - p[0]), p[3] - p[0]);
            };
            constexpr int samples = 200;
            double previous = volume(0.0);
            for (int i = 1; i <= samples; ++i) {
                const double t = static_cast<double>(i) / samples;
                const double current = volume(t);
                if ((previous < 0.0) != (current < 0.0)) {
                    double lo = t - 1.0 / samples, hi = t, low = previous;
                    for (int k = 0; k < 60; ++k) {
                        const double mid = 0.5 * (lo + hi);
                        const double v = volume(mid);
                        ((v < 0.0) == (low < 0.0) ? lo : hi) = mid;
                        low = (v < 0.0) == (low < 0.0) ? v : low;
                    }
                    Vector3 p[4];
                    at(0.5 * (lo + hi), p);
                    if (segmentDistance(p[0], p[1], p[2], p[3]) < 1e-6) {
                        ++crossings;
                        break;
                    }
                }
                previous = current;
            }
        }
    }
    return crossings;
}

std::vector<Vector3> rodPoints(const RodModel& m)
{
    return std::vector<Vector3>(m.positions.begin(), m.positions.begin() + m.pointCount);
}

// Every edge's ghost at its rest distance, up from the edge (or along x for a vertical one); each
// edge's rest length as placed.
void placeGhosts(RodModel& m)
{
    const int n = m.pointCount;
    for (int e = 1; e <= m.edgeCount; ++e) {
        const Vector3 a = m.positions[e - 1], b = m.positions[e];
        const Vector3 u = normalized(b - a);
        const Vector3 up = std::fabs(u.y) < 0.9 ? Vector3(0, 1, 0) : Vector3(1, 0, 0);
        const double g = m.ghostDistanceConstraints[e - 1].restLength;
        m.positions[ghostSlot(n, e)] = m.predictedPositions[ghostSlot(n, e)] =
            0.5 * (a + b) + g * normalized(up - dot(up, u) * u);
        m.stretchConstraints[e - 1].restLength = length(b - a);
    }
}

// A straight beam of `free` edges of 0.15 m along x at y = 4 + 2r, clamped at its first edge,
// its end resting on a held bar that crosses under it: the bar runs through the prop at
// (free * 0.15, 4, 0) along (0, sin tilt, cos tilt). The bar's points and those leading from it
// to the clamp are held. Scene 4's material (1 GPa, r = 0.05 m, 1000 kg/m^3), gravity 0.0981.
struct PropFixture {
    RodModel m;
    int firstFree = 0; // the beam's first free point
    double spacing = 0.15;
};

PropFixture proppedBeam(int free, double tilt, double friction)
{
    PropFixture f;
    RodModel& m = f.m;
    m.solver = RodSolver::Direct;
    const double l = f.spacing;
    const double r = 0.05;
    const double prop = free * l;
    std::vector<Vector3> points;
    const Vector3 along(0.0, std::sin(tilt), std::cos(tilt));
    // The bar, 2r from the beam's end, its third edge's middle under it.
    const Vector3 under(prop, 4.0 + 2.0 * r - 2.0 * r / std::cos(tilt), 0.0);
    for (int i = -2; i <= 2; ++i) {
        points.push_back(under + ((i - 0.5) * 0.3) * along);
    }
    const Vector3 barEnd = points.back();
    points.push_back(barEnd + Vector3(0.0, 1.0, 0.0));
    points.push_back(Vector3(-0.6, barEnd.y + 1.0, barEnd.z));
    points.push_back(Vector3(-0.6, 4.0 + 2.0 * r, 0.0));
    points.push_back(Vector3(-l, 4.0 + 2.0 * r, 0.0)); // the clamped edge
    f.firstFree = static_cast<int>(points.size()) + 1;
    for (int i = 0; i <= free; ++i) {
        points.push_back(Vector3(i * l, 4.0 + 2.0 * r, 0.0));
    }
    {
        const ScopedConsoleSink quiet(discardConsoleText, nullptr);
        buildScene(m, 4, static_cast<unsigned int>(points.size()));
    }
    m.bend_u = m.bend_v = m.twist = 0.0;
    m.gravity = Vector3(0.0, -0.0981, 0.0);
    m.contactEnabled = true;
    m.contactFriction = friction;
    m.ground_height = -100.0;
    const int n = m.pointCount;
    for (int i = 0; i < n; ++i) {
        m.positions[i] = m.predictedPositions[i] = points[i];
        m.velocities[i] = Vector3();
    }
    placeGhosts(m);
    for (int s = 0; s < slotsOf(m).count(); ++s) {
        m.velocities[s] = Vector3();
        if (s < f.firstFree || (s > n && s - n < f.firstFree)) {
            fixSlot(m, s); // the held points, and the ghosts of the edges between them
        }
    }
    prepareDirectSolver(m);
    prepareContact(m);
    return f;
}

void quietSteps(RodModel& m, int steps)
{
    const ScopedConsoleSink quiet(discardConsoleText, nullptr);
    for (int s = 0; s < steps; ++s) {
        m.SimulationStep();
    }
}

// The kept contact forces on the beam's last edge, N: normal and friction, summed over its pairs.
void propForces(const RodModel& m, double* normal, Vector3* friction)
{
    *normal = 0.0;
    *friction = Vector3();
    for (int k = 0; k < m.directState().keptCount; ++k) {
        const DirectContactImpulse& kept = m.directState().keptForces[k];
        if (kept.edgeB == m.edgeCount) {
            *normal += kept.normal;
            *friction = *friction + kept.friction;
        }
    }
}

// The distance from the beam's last edge to the bar.
double propGap(const RodModel& m)
{
    const std::vector<Vector3> x = rodPoints(m);
    double gap = 1e300;
    for (int e = 1; e <= 4; ++e) {
        gap = std::min(gap, segmentDistance(x[m.pointCount - 2], x[m.pointCount - 1], x[e - 1], x[e]));
    }
    return gap;
}

} // namespace

// A beam clamped at one end and propped at the other under its own weight q = rho A g: the prop
// carries 3 q L / 8 (L from the middle of the clamped edge to the prop), and holds the beam's end
// 2r above the bar. The beam's last point carries half an edge of weight straight onto the prop.
TEST(DirectContact, ProppedBeamRestsAtContactDistanceWithTheReactionOfBeamTheory)
{
    PropFixture f = proppedBeam(20, 0.0, 0.3);
    RodModel& m = f.m;
    quietSteps(m, 300);
    const double q = m.material.density * pi * 0.05 * 0.05 * 0.0981;
    const double span = 20 * f.spacing + 0.5 * f.spacing;
    double normal = 0.0;
    Vector3 friction;
    propForces(m, &normal, &friction);
    EXPECT_NEAR(propGap(m), 2.0 * m.material.radius, 1e-4 * m.material.radius);
    EXPECT_NEAR(normal, 3.0 * q * span / 8.0, 0.01 * 3.0 * q * span / 8.0);
    // The sagging beam's end would pull in towards the clamp; friction along it holds it.
    EXPECT_LE(length(friction), 0.3 * normal);
}

// The bar tilted by a: the beam pushes straight down on it, so a prop that holds takes that as a
// normal force R cos a and a friction R sin a along the bar; it holds while tan a <= mu. Past it the
// end slides down the bar, its friction on the cone (mu times the normal force), until the beam's
// sideways bending takes what friction cannot and it sticks again. Friction never leaves the cone.
TEST(DirectContact, FrictionHoldsThePropWithinTheCoulombCone)
{
    const double mu = 0.3;
    for (const double tanTilt : {0.5 * mu, 2.0 * mu}) {
        SCOPED_TRACE(testing::Message() << "tan a = " << tanTilt);
        PropFixture f = proppedBeam(20, std::atan(tanTilt), mu);
        RodModel& m = f.m;
        const Vector3 endStart = m.positions[m.pointCount - 1];
        int sliding = 0;
        double ratio = 0.0;
        for (int step = 0; step < 300; ++step) {
            quietSteps(m, 1);
            double normal = 0.0;
            Vector3 friction;
            propForces(m, &normal, &friction);
            ASSERT_GT(normal, 0.0) << "step " << step;
            ratio = length(friction) / normal;
            EXPECT_LE(ratio, mu * (1.0 + 1e-9)) << "step " << step;
            if (length(m.velocities[m.pointCount - 1]) > 1e-5) {
                ++sliding;
                EXPECT_NEAR(ratio, mu, 1e-6 * mu) << "step " << step;
            }
        }
        const double slid = length(m.positions[m.pointCount - 1] - endStart);
        if (tanTilt <= mu) {
            EXPECT_EQ(sliding, 0);
            EXPECT_LT(slid, 1e-6);
            EXPECT_NEAR(ratio, tanTilt, 0.01 * tanTilt);
        } else {
            EXPECT_GE(sliding, 5);
            EXPECT_GT(slid, 1e-4);
        }
        EXPECT_NEAR(propGap(m), 2.0 * m.material.radius, 1e-4 * m.material.radius);
    }
}

namespace {

// One weightless rod bent so that two straight arms of it cross 0.5 m apart: points 0..9 along x
// at y = 4.5, moving down at speed; points 11..20 along z at y = 4, still. From point 8 on, the
// rod is held, so that seen from above the arms keep crossing.
RodModel crossingArms(double speed, double timeStep, bool contact)
{
    RodModel m;
    m.solver = RodSolver::Direct;
    {
        const ScopedConsoleSink quiet(discardConsoleText, nullptr);
        buildScene(m, 4, 21);
    }
    m.bend_u = m.bend_v = m.twist = 0.0;
    m.contactEnabled = contact;
    m.timeStep = timeStep;
    const int n = m.pointCount;
    for (int i = 0; i < n; ++i) {
        m.positions[i] = m.predictedPositions[i] =
            i < 10 ? Vector3(-1.35 + 0.3 * i, 4.5, 0.0)
                   : (i == 10 ? Vector3(1.35, 4.25, -1.35) : Vector3(0.0, 4.0, -1.35 + 0.3 * (i - 11)));
    }
    placeGhosts(m);
    for (int s = 0; s < slotsOf(m).count(); ++s) {
        const bool moving = s < 10 || (s > n && s - n <= 9);
        m.velocities[s] = moving ? Vector3(0.0, -speed, 0.0) : Vector3();
        if ((s >= 8 && s < n) || s - n >= 8) {
            fixSlot(m, s);
        }
    }
    prepareDirectSolver(m);
    prepareContact(m);
    return m;
}

} // namespace

// The moving arm driven at the still one at up to 300 m/s, a thousand times the contact distance
// in a step of 0.1 s: no pair of edges passes through another between consecutive states, and none
// comes closer than 1.9 r. Without contact the same count finds the arms passing.
TEST(DirectContact, EdgesDrivenIntoEachOtherDoNotPass)
{
    for (const double timeStep : {1.0 / 30.0, 0.1}) {
        for (const double speed : {1.0, 30.0, 300.0}) {
            SCOPED_TRACE(testing::Message() << speed << " m/s, steps of " << timeStep << " s");
            RodModel m = crossingArms(speed, timeStep, true);
            int crossings = 0;
            double smallest = 1e300;
            for (int step = 0; step < 10; ++step) {
                const std::vector<Vector3> before = rodPoints(m);
                quietSteps(m, 1);
                crossings += crossingsBetween(before, rodPoints(m));
                smallest = std::min(smallest, smallestGap(rodPoints(m)));
            }
            EXPECT_EQ(crossings, 0);
            EXPECT_GE(smallest, 1.9 * m.material.radius);
        }
    }
    RodModel m = crossingArms(30.0, 1.0 / 30.0, false);
    int crossings = 0;
    for (int step = 0; step < 10; ++step) {
        const std::vector<Vector3> before = rodPoints(m);
        quietSteps(m, 1);
        crossings += crossingsBetween(before, rodPoints(m));
    }
    EXPECT_GT(crossings, 0);
}

// A resting contact: the knot, its ends pulled until about 16 s and then held, rests by 40 s. Its
// pairs press along nearly the same directions through a stiff cord, where Gauss-Seidel alone
// does not settle; the touching rows are then solved as equations, so over the next two seconds
// its tightest pair stays at 2r to within 1e-6 r, whether each step starts from the forces the
// last one kept or from nothing (measured: 7e-8 r both; Gauss-Seidel alone left 1.1e-5 r and
// 2.8e-5 r).
TEST(DirectContact, RestingKnotStaysAtContactDistanceWithOrWithoutKeptImpulses)
{
    double error[2] = {0.0, 0.0};
    unsigned long long sweeps[2] = {0, 0};
    for (const bool kept : {true, false}) {
        RodModel m;
        m.solver = RodSolver::Direct;
        {
            const ScopedConsoleSink quiet(discardConsoleText, nullptr);
            buildScene(m, 7, 61);
        }
        quietSteps(m, 1200);
        const unsigned long long sweepsBefore = m.directState().contact.totalSweeps;
        for (int step = 0; step < 60; ++step) {
            if (!kept) {
                m.directState().keptCount = 0;
            }
            quietSteps(m, 1);
            error[kept ? 0 : 1] =
                std::fmax(error[kept ? 0 : 1], std::fabs(smallestGap(rodPoints(m)) - 2.0 * m.material.radius));
        }
        sweeps[kept ? 0 : 1] = m.directState().contact.totalSweeps - sweepsBefore;
        std::printf("resting knot, kept impulses %s: gap off 2r by up to %.3g m, %llu sweeps\n", kept ? "on" : "off",
                    error[kept ? 0 : 1], sweeps[kept ? 0 : 1]);
    }
    EXPECT_LT(error[0], 1e-6 * 0.05);
    EXPECT_LT(error[1], 1e-6 * 0.05);
}

// A point held by hand and moved between steps, as the viewer drags one: the arms of crossingArms
// let go, the upper one's point over the crossing carried down through where the lower arm was,
// by r or by 5r in every step, 1 m in all. The lower arm is pushed ahead of it, never passed, nor
// brought nearer than 1.9 r.
TEST(DirectContact, DraggedPointPushesTheOtherArmAhead)
{
    for (const double drag : {0.05, 0.25}) {
        SCOPED_TRACE(testing::Message() << drag << " m a step");
        RodModel m = crossingArms(0.0, 1.0 / 30.0, true);
        const int dragged = 5; // at x = 0.15, over the lower arm at x = 0
        for (int s = 0; s < slotsOf(m).count(); ++s) {
            m.invMasses[s] = s == dragged || s == m.pointCount ? 0.0 : 1.0;
            m.fixed[s] = m.invMasses[s] == 0.0 ? 1 : 0;
        }
        int crossings = 0;
        double smallest = 1e300;
        for (int step = 0; step < static_cast<int>(std::lround(1.0 / drag)); ++step) {
            const std::vector<Vector3> before = rodPoints(m);
            m.positions[dragged].y -= drag;
            m.predictedPositions[dragged] = m.positions[dragged];
            quietSteps(m, 1);
            crossings += crossingsBetween(before, rodPoints(m));
            smallest = std::min(smallest, smallestGap(rodPoints(m)));
        }
        EXPECT_EQ(crossings, 0);
        EXPECT_GE(smallest, 1.9 * m.material.radius);
        // The lower arm's middle, pushed down: by 1.25 m at r a step; at 5r a step it lags a step
        // behind the point, 0.43 m down when the point has gone 1 m.
        EXPECT_LT(m.positions[11 + 4].y, 4.0 - 1.5 * drag);
    }
}

// A free rod curling onto itself as it falls: contact and the rod's forces are internal, so the
// vertical speed of its centre of mass grows by g h every step (sub-steps alike, undamped),
// however hard its coils press. A step the solver cannot meet is kept at rest, which stops the
// fall; so did a contact solve left unsettled on the coils (its update uphill, cut to nothing),
// and a start of a step pulled back from closing coils with the rod's translation.
TEST(DirectContact, CoilingFreeRodFallsAsItsCentreOfMassMust)
{
    RodModel m;
    m.solver = RodSolver::Direct;
    {
        const ScopedConsoleSink quiet(discardConsoleText, nullptr);
        buildScene(m, 3, 99);
    }
    m.contactEnabled = true;
    m.damping = 1.0;
    const int n = m.pointCount;
    // By the masses the solver gives the points.
    auto centre = [&m, n](const std::vector<Vector3>& of) {
        Vector3 sum;
        double mass = 0.0;
        for (int i = 0; i < n; ++i) {
            sum = sum + directSlotMass(m, i) * of[i];
            mass += directSlotMass(m, i);
        }
        return (1.0 / mass) * sum;
    };
    quietSteps(m, 1); // the first step sets the masses
    const Vector3 start = centre(m.velocities);
    const double g = m.gravity.y;
    int touchingSteps = 0;
    constexpr int steps = 150;
    for (int step = 0; step < steps; ++step) {
        quietSteps(m, 1);
        touchingSteps += m.directState().contact.pairCount > 0 ? 1 : 0;
    }
    EXPECT_GT(touchingSteps, 100); // the coils touch for most of the fall
    EXPECT_EQ(m.directState().totalUnconverged, 0u);
    const Vector3 speed = centre(m.velocities);
    EXPECT_NEAR(speed.y, start.y + steps * g * m.timeStep, 1e-9);
    EXPECT_NEAR(speed.x, start.x, 1e-9);
    EXPECT_NEAR(speed.z, start.z, 1e-9);
}
