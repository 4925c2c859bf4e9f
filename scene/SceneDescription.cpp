/*
 * Checks a scene description and turns it into a rod model. buildFromDescription runs
 * checkSceneDescription first, then works on a copy of the model: solver settings, the shape
 * through buildSceneShape, material and rest values, and last the loads and motions. The copy
 * replaces the caller's model only when nothing was refused. A shape comes from a built-in scene's
 * builder, the ring builder or a list of points, and a straight rod is first written out as such a
 * list. The description's `given` map is read throughout: it supplies the line numbers in messages
 * and tells a value somebody set from a default.
 */
#include "scene/SceneDescription.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "constraints/DarbouxConstraint.h"
#include "math/Constants.h"
#include "rod/SceneTable.h"
#include "rod/Scenes.h"
#include "rod/SettingRanges.h"
#include "settings/SettingsTable.h"

namespace {

// A new rod's points stand as the scenes' do, 0.3 m apart, and its ghosts as far across each edge,
// in edge lengths, as theirs (0.2 m at 0.3 m).
constexpr double ownSpacing = 0.3;
// Kept as a ratio so that a ghost scales with its edge: a 0.6 m edge gets its ghost 0.4 m across.
constexpr double ghostPerEdgeLength = 0.2 / 0.3;
// The shortest edge a list of points may give: shorter ones leave the frames to rounding.
constexpr double shortestEdge = 1.0e-4; // m

std::string at(const SceneDescription& d, const std::string& key)
{
    const auto found = d.given.find(key);
    const int line = found == d.given.end() ? 0 : found->second;
    return (line > 0 ? "line " + std::to_string(line) + ": " : std::string()) + key + ": ";
}

// For a list of points the list alone decides the count, and settings.points may still hold a
// default that has nothing to do with it.
int pointCountOf(const SceneDescription& d)
{
    return d.shape == SceneShape::Points ? static_cast<int>(d.shapePoints.size()) : d.settings.points;
}

// The shortest distance between neighbouring points as the shape will be built.
double shortestSpacing(const SceneDescription& d)
{
    const int n = pointCountOf(d);
    switch (d.shape) {
    case SceneShape::BuiltIn:
        return scenePointSpacing(d.builtIn, static_cast<unsigned int>(n), d.settings.length);
    case SceneShape::Straight:
        return scenePointSpacingFor(ownSpacing, static_cast<unsigned int>(n), d.settings.length);
    case SceneShape::Ring:
        // Neighbours on a ring are a chord apart, not an arc: 6 points on a 1 m radius give 2
        // sin(30 degrees) = 1 m. The test on n keeps the division from meeting zero.
        return n >= 1 ? 2.0 * d.ringRadius * std::sin(pi / n) : 0.0;
    case SceneShape::Points: {
        // Starts at infinity, so that the first edge replaces it. A list of fewer than two points
        // would return infinity, but checkSceneDescription refuses such a list before it asks for
        // the spacing.
        double shortest = HUGE_VAL;
        for (std::size_t i = 1; i < d.shapePoints.size(); ++i) {
            shortest = std::fmin(shortest, length(d.shapePoints[i] - d.shapePoints[i - 1]));
        }
        return shortest;
    }
    }
    return 0.0;
}

// Each point along the list, each edge's ghost across it at its share of the edge's length, the
// direction across carried from edge to edge (turned with the edge, never about it), so that a
// curved rod starts with no twist the shape does not ask for.
void buildThroughPoints(RodModel& model, const std::vector<Vector3>& points)
{
    const unsigned int count = static_cast<unsigned int>(points.size());
    model.buildFreeRod(count);
    const int n = model.pointCount;
    for (int i = 0; i < n; ++i) {
        model.positions[i] = points[static_cast<std::size_t>(i)];
    }
    // The direction across the previous edge. Nothing is carried yet at the first edge, which
    // therefore takes the fallback below.
    Vector3 across;
    for (int e = 1; e <= model.edgeCount; ++e) {
        const Vector3 edge = model.positions[e] - model.positions[e - 1];
        const double l = length(edge);
        const Vector3 u = edge / l;
        // Taking out the part along the new edge leaves what is square to it. This turns the
        // direction no further than the bend between the edges needs, which is what keeps twist
        // out.
        Vector3 carried = normalized(across - dot(across, u) * u);
        // A direction that could be normalized has length 1, so anything under a half means
        // nothing was left: at the first edge, or where an edge runs along the direction carried
        // to it.
        if (length(carried) < 0.5) {
            // Vertical, unless the edge is within about 26 degrees of vertical itself; then x.
            // Either choice keeps at least 0.43 of its length once the part along the edge is
            // removed, so the result is well defined. An edge along x gets (0, 0, 1).
            const Vector3 up = std::fabs(u.z) < 0.9 ? Vector3(0.0, 0.0, 1.0) : Vector3(1.0, 0.0, 0.0);
            carried = normalized(up - dot(up, u) * u);
        }
        across = carried;
        const double offset = ghostPerEdgeLength * l;
        // Points fill slots 0 to n - 1 and the ghost of edge e sits in slot n + e. A first edge
        // from (0, 0, 0) to (0.3, 0, 0) has its ghost at (0.15, 0, 0.2).
        model.positions[n + e] = 0.5 * (model.positions[e - 1] + model.positions[e]) + offset * across;
        model.stretchConstraints[e - 1].restLength = l;
        model.ghostDistanceConstraints[e - 1].restLength = offset;
    }
    // Points and ghosts alike: the predicted and previous positions must agree with the current
    // ones, so that the rod starts at rest and not with a jump from wherever the free rod stood.
    for (std::size_t s = 0; s < model.positions.size(); ++s) {
        model.predictedPositions[s] = model.positions[s];
        model.previousPositions[s] = model.positions[s];
        model.velocities[s] = Vector3();
        model.previousVelocities[s] = Vector3();
    }
    // After the loops, because they changed the rest lengths that buildFreeRod had set.
    model.prepareSolvers();
}

// Every edge, ghost and joint at rest where the shape was built.
void restAsBuilt(RodModel& model)
{
    const int n = model.pointCount;
    // The slots come from the model's own numbering and not from e - 1 and e, so that the edge
    // closing a ring finds its end at the ring's first point.
    const RodSlots slots = slotsOf(model);
    for (int e = 1; e <= model.edgeCount; ++e) {
        const Vector3 a = model.positions[slots.edgeStart(e)];
        const Vector3 b = model.positions[slots.edgeEnd(e)];
        model.stretchConstraints[e - 1].restLength = length(b - a);
        model.ghostDistanceConstraints[e - 1].restLength = length(model.positions[slots.ghost(e)] - 0.5 * (a + b));
    }
    // Indexed by point number. A point where no joint sits, such as the end of an open rod, keeps
    // zero.
    model.restDarboux.assign(static_cast<std::size_t>(n), Vector3());
    // Each joint after edge e, at point edgeEnd(e): a ring's join too.
    for (int e = 1; e <= slots.jointEdges(); ++e) {
        const int next = slots.nextEdge(e);
        // The points of the two edges in order along the rod, then the ghosts of the two edges.
        // The Darboux vector depends on this order.
        const Vector3 points[DarbouxPointCount] = {
            model.positions[slots.edgeStart(e)], model.positions[slots.edgeEnd(e)],
            model.positions[slots.edgeEnd(next)], model.positions[slots.ghost(e)], model.positions[slots.ghost(next)]};
        // The constraint drives W to -R.
        model.restDarboux[static_cast<std::size_t>(slots.edgeEnd(e))] = -darbouxVector(points);
    }
    // buildThroughPoints has already prepared the solvers once, but with the rest values from
    // before this measurement, so they are prepared again.
    model.prepareSolvers();
}

bool sameLoads(const std::vector<PointLoad>& a, const std::vector<PointLoad>& b)
{
    // With both ends given, lists of different lengths compare unequal instead of being read past
    // the shorter one. Order counts: the same loads listed the other way round are a different
    // description.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const PointLoad& x, const PointLoad& y) {
        return x.point == y.point && x.force == y.force && x.start == y.start && x.duration == y.duration;
    });
}

bool sameMotions(const std::vector<ImposedMotion>& a, const std::vector<ImposedMotion>& b)
{
    // Order and length count here as they do for loads, and times and velocities must match
    // exactly, without a tolerance.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const ImposedMotion& x, const ImposedMotion& y) {
        return x.edge == y.edge && x.point == y.point && x.velocity == y.velocity && x.turnRate == y.turnRate &&
               x.start == y.start && x.duration == y.duration;
    });
}

} // namespace

// Walks the table instead of naming fields, so a setting takes part in the comparison as soon as
// it has an entry there.
bool sameSettings(const Settings& a, const Settings& b)
{
    for (const SettingEntry& e : settingsTable()) {
        if (e.get(a) != e.get(b)) {
            return false;
        }
    }
    return true;
}

bool SceneDescription::operator==(const SceneDescription& o) const
{
    // Must come before the loop, which moves through both maps in step but tests only the first
    // for its end.
    if (given.size() != o.given.size()) {
        return false;
    }
    // Both maps are sorted by key, so equal sets of keys pair up one to one. Which keys were given
    // matters even when the values agree, because the shear modulus and several checks depend on
    // it.
    for (auto a = given.begin(), b = o.given.begin(); a != given.end(); ++a, ++b) {
        if (a->first != b->first) {
            return false;
        }
    }
    return name == o.name && sameSettings(settings, o.settings) && shape == o.shape && builtIn == o.builtIn &&
           start == o.start && direction == o.direction && shapePoints == o.shapePoints && ringRadius == o.ringRadius &&
           ringTwistTurns == o.ringTwistTurns && rest == o.rest && fixedPoints == o.fixedPoints &&
           clampedEdges == o.clampedEdges && sameLoads(loads, o.loads) && sameMotions(motions, o.motions);
}

SceneDescription defaultSceneDescription()
{
    SceneDescription d;
    d.name = "rod";
    // The three rest values are zeroed whatever the settings start with, since a new rod rests
    // straight.
    d.settings.bend_u = d.settings.bend_v = d.settings.twist = 0.0;
    return d;
}

SceneDescription sceneDescriptionOf(int sceneType)
{
    const SceneInfo* info = sceneInfo(sceneType);
    SceneDescription d = defaultSceneDescription();
    if (info == nullptr) {
        return d;
    }
    d.name = std::string(info->name);
    d.shape = SceneShape::BuiltIn;
    d.builtIn = sceneType;
    // `given` stays empty: the scene's values count as defaults, so sceneShearModulus returns the
    // scene's own modulus until a material key is set.
    d.settings = sceneSettings(sceneType);
    return d;
}

double sceneShearModulus(const SceneDescription& d)
{
    const Settings& s = d.settings;
    // The choice rests on which keys were given, not on their values. Setting only
    // material.young_modulus therefore derives the shear modulus from it and the Poisson's ratio
    // already in the settings.
    if (d.given.count("material.shear_modulus") != 0) {
        return s.shearModulus;
    }
    if (d.given.count("material.young_modulus") != 0 || d.given.count("material.poisson_ratio") != 0) {
        return shearModulusFromPoisson(s.youngModulus, s.poissonRatio);
    }
    return s.shearModulus;
}

// Stops at the first problem. The order matters: the scene number and the shape's point count are
// tested before the spacing is computed from them.
std::string checkSceneDescription(const SceneDescription& d)
{
    const Settings& s = d.settings;
    const int n = pointCountOf(d);
    if (d.shape == SceneShape::BuiltIn) {
        const SceneInfo* info = sceneInfo(d.builtIn);
        if (info == nullptr) {
            return "shape: no built-in scene " + std::to_string(d.builtIn);
        }
        if (n < static_cast<int>(info->minPointCount)) {
            return at(d, "points") + "expected at least " + std::to_string(info->minPointCount) + " in the " +
                   std::string(info->name) + ", got " + std::to_string(n);
        }
    }
    if (d.shape == SceneShape::Points) {
        if (d.shapePoints.size() < 2) {
            return at(d, "shape.points") + "expected at least 2 points";
        }
        // Compared only when somebody gave a count; otherwise the default count would clash with
        // almost any list.
        if (d.given.count("points") != 0 && s.points != n) {
            return at(d, "points") + "the shape's list has " + std::to_string(n) + " points, got " +
                   std::to_string(s.points);
        }
        // A length of 0 stands for no length asked for.
        if (s.length != 0.0) {
            return at(d, "length") + "the shape's points set the length; give no length beside them";
        }
        for (std::size_t i = 1; i < d.shapePoints.size(); ++i) {
            // Written as a negated "at least", so that a distance that is not a number is refused
            // as well.
            if (!(length(d.shapePoints[i] - d.shapePoints[i - 1]) >= shortestEdge)) {
                char message[120];
                std::snprintf(message, sizeof message, "points %zu and %zu closer than %g m", i - 1, i, shortestEdge);
                return at(d, "shape.points") + message;
            }
        }
    } else if (d.given.count("shape.points") != 0) {
        // Setting the list also sets the kind to points, so this is reached when another kind was
        // chosen afterwards. That is why the message points at shape.kind and not at the list.
        return at(d, "shape.kind") + "a list of points is a shape of kind \"points\"";
    }
    if (d.shape == SceneShape::Ring) {
        if (n < static_cast<int>(ringMinPoints)) {
            return at(d, "points") + "expected at least " + std::to_string(ringMinPoints) + " in a ring, got " +
                   std::to_string(n);
        }
        if (s.length != 0.0) {
            return at(d, "length") + "a ring's radius sets its length; give no length beside it";
        }
    } else if (d.given.count("shape.radius") != 0 || d.given.count("shape.twist_turns") != 0) {
        // Names the key that was really given, so that at() can find its line.
        return at(d, d.given.count("shape.radius") != 0 ? "shape.radius" : "shape.twist_turns") +
               "a radius and whole turns of twist shape a shape of kind \"ring\" only";
    }
    if (d.shape != SceneShape::Straight &&
        (d.given.count("shape.start") != 0 || d.given.count("shape.direction") != 0)) {
        return at(d, d.given.count("shape.start") != 0 ? "shape.start" : "shape.direction") +
               "a start and a direction place a shape of kind \"straight\" only";
    }
    // A length spread over too many points would set them closer than either solver holds; the
    // build would then hold the spacing and make the rod longer than asked.
    if (d.shape != SceneShape::Points && s.length > 0.0 && s.length / (n - 1) < minPointSpacing) {
        // n points have n - 1 edges, so 1 m over 5 points is 0.25 m apart. The message also works
        // out the shortest length that this count would accept.
        char message[200];
        std::snprintf(message, sizeof message,
                      "%g m over %d points sets them %g m apart, closer than %g m; give at least %g m or fewer points",
                      s.length, n, s.length / (n - 1), minPointSpacing, minPointSpacing * (n - 1));
        return at(d, "length") + message;
    }
    if (d.rest == SceneRest::AsBuilt) {
        // Even a rest value given as 0 is refused, because restAsBuilt measures every joint and
        // the number would have no clear meaning.
        for (const char* key : {"rest.bend_u", "rest.bend_v", "rest.twist"}) {
            if (d.given.count(key) != 0) {
                return at(d, key) + "an as-built rest shape takes its values from the shape; give none";
            }
        }
    }
    // sceneShearModulus would take the shear modulus and silently ignore the ratio.
    if (d.given.count("material.shear_modulus") != 0 && d.given.count("material.poisson_ratio") != 0) {
        return at(d, "material.poisson_ratio") + "give the shear modulus or Poisson's ratio, not both";
    }
    const double spacing = shortestSpacing(d);
    if (s.radius > contactRadiusCeiling(spacing)) {
        char message[160];
        std::snprintf(message, sizeof message,
                      "expected at most %g m (half the rod's shortest spacing of %g m, so that contact can "
                      "hold its edges apart), got %g",
                      contactRadiusCeiling(spacing), spacing, s.radius);
        return at(d, "material.radius") + message;
    }
    for (const int p : d.fixedPoints) {
        if (p >= n) {
            return at(d, "fixed_points") + "expected points 0 to " + std::to_string(n - 1) + ", got " +
                   std::to_string(p);
        }
    }
    for (const int e : d.clampedEdges) {
        // integerList lets 0 through, which is a point but not an edge, so the lower end is tested
        // here too. A rod of 10 points has edges 1 to 9.
        if (e < 1 || e >= n) {
            return at(d, "clamped_edges") + "expected edges 1 to " + std::to_string(n - 1) +
                   " (edge i joins points i - 1 and i), got " + std::to_string(e);
        }
    }
    for (std::size_t k = 0; k < d.loads.size(); ++k) {
        if (d.loads[k].point >= n) {
            return at(d, "load") + "load " + std::to_string(k) + ": expected a point 0 to " + std::to_string(n - 1) +
                   ", got " + std::to_string(d.loads[k].point);
        }
    }
    for (std::size_t k = 0; k < d.motions.size(); ++k) {
        const ImposedMotion& m = d.motions[k];
        // Only the end of the rod is tested. A motion names either an edge or a point, and the one
        // not named stays negative and passes.
        if (m.edge >= n || m.point >= n) {
            return at(d, "motion") + "motion " + std::to_string(k) + ": past the rod's end (" + std::to_string(n) +
                   " points)";
        }
    }
    return "";
}

void buildSceneShape(RodModel& model, const SceneDescription& d)
{
    const Settings& s = d.settings;
    if (d.shape == SceneShape::BuiltIn) {
        // Only the scene's number and the point count are passed; buildFromDescription puts the
        // rod length into the model beforehand.
        buildScene(model, d.builtIn, static_cast<unsigned int>(s.points));
    } else if (d.shape == SceneShape::Ring) {
        buildRing(model, static_cast<unsigned int>(s.points), d.ringRadius, d.ringTwistTurns);
        model.driver = SceneDriver::None;
        model.gravity = s.gravity ? sceneGravity : Vector3();
        model.contactEnabled = s.contact;
    } else {
        std::vector<Vector3> points = d.shapePoints;
        if (d.shape == SceneShape::Straight) {
            const unsigned int n = static_cast<unsigned int>(s.points);
            // The same function and arguments as in shortestSpacing, so the spacing that was
            // checked is the spacing that is built.
            const double h = scenePointSpacingFor(ownSpacing, n, s.length);
            const Vector3 u = normalized(d.direction);
            points.resize(n);
            for (unsigned int i = 0; i < n; ++i) {
                // Computed from i and not by adding up steps, so rounding does not grow along the
                // rod. From (-8, 4, 0) along x at 0.3 m, point 2 lands at (-7.4, 4, 0).
                points[i] = d.start + (h * static_cast<double>(i)) * u;
            }
        }
        buildThroughPoints(model, points);
        model.driver = SceneDriver::None;
        model.gravity = s.gravity ? sceneGravity : Vector3();
        model.contactEnabled = s.contact;
    }
    const int n = model.pointCount;
    for (const int p : d.fixedPoints) {
        // Tested again because this function can be called without checkSceneDescription; a number
        // outside the rod is skipped.
        if (p >= 0 && p < n) {
            fixSlot(model, p);
        }
    }
    for (const int e : d.clampedEdges) {
        if (e >= 1 && e < n) {
            // Both points of the edge hold its place and direction, and its ghost keeps it from
            // turning about itself. With 10 points, clamping edge 1 fixes slots 0, 1 and 11.
            for (const int slot : {e - 1, e, n + e}) {
                fixSlot(model, slot);
            }
        }
    }
    // Needs the finished positions, since it measures the rest shape from them.
    if (d.rest == SceneRest::AsBuilt) {
        restAsBuilt(model);
    }
}

std::string buildFromDescription(RodModel& model, const SceneDescription& d)
{
    const std::string problem = checkSceneDescription(d);
    if (!problem.empty()) {
        return problem;
    }
    const Settings& s = d.settings;
    // Built aside, so that a load or motion the rod cannot take leaves the model as it was.
    RodModel built = model;
    // Before the build: it turns the stiffness settings into per-pass factors with the passes.
    built.iterationCount = s.iterations;
    built.damping = s.damping;
    built.stretchStiffness = s.stretchStiffness;
    built.ghostDistanceStiffness = s.ghostDistanceStiffness;
    built.bisectorStiffness = s.bisectorStiffness;
    built.solver = s.solver;
    built.bendTwistForm = s.bendTwistForm;
    built.newtonIterations = s.newtonIterations;
    built.initialTimeStep = s.timeStep;
    built.material.radius = s.radius;
    built.material.density = s.density;
    built.plectonemeEndDistance = s.endDistance;
    built.rodLength = s.length;
    // The world's generator (the jitter of a degenerate frame), seeded by the build.
    built.seed = static_cast<unsigned long long>(s.seed);
    buildSceneShape(built, d);
    // After the build, which sets a scene's own moduli, gravity and contact.
    built.material.youngModulus = s.youngModulus;
    // Not s.shearModulus directly, which would miss a change to Young's modulus or Poisson's
    // ratio.
    built.material.shearModulus = sceneShearModulus(d);
    built.gravity = s.gravity ? sceneGravity : Vector3();
    // The bound is worked out from the built rod, so this cannot move ahead of buildSceneShape.
    built.ground_height = boundedGroundHeight(built, s.ground);
    built.bend_u = s.bend_u;
    built.bend_v = s.bend_v;
    built.twist = s.twist;
    built.contactEnabled = s.contact;
    built.contactFriction = s.contactFriction;
    for (std::size_t k = 0; k < d.loads.size(); ++k) {
        // Tested against the built rod, where the fixed points and clamped edges are already in
        // place. Each accepted load is in the model before the next one is tested.
        const std::string why = loadError(built, d.loads[k]);
        if (!why.empty()) {
            return at(d, "load") + "load " + std::to_string(k) + ": " + why;
        }
        built.pointLoads.push_back(d.loads[k]);
    }
    for (std::size_t k = 0; k < d.motions.size(); ++k) {
        const std::string why = motionError(built, d.motions[k]);
        if (!why.empty()) {
            return at(d, "motion") + "motion " + std::to_string(k) + ": " + why;
        }
        built.motions.push_back(d.motions[k]);
    }
    // The only write to the caller's model; every return above leaves it untouched.
    model = std::move(built);
    return "";
}
