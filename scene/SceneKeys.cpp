// The keys of a scene file and what each takes: one interpreter for TOML, JSON and --set.
#include <cmath>
#include <cstdio>
#include <functional>

#include "rod/Material.h"
#include "rod/SceneTable.h"
#include "rod/Scenes.h"
#include "rod/SettingRanges.h"
#include "scene/SceneNode.h"

namespace {

using Setter = std::function<bool(SceneDescription&, const SceneNode&, std::string&)>;

std::string numberText(double v)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

std::string shown(const SceneNode& v)
{
    switch (v.kind) {
    case SceneNode::Integer:
        return std::to_string(v.integer);
    case SceneNode::Real:
        return numberText(v.real);
    case SceneNode::Boolean:
        return v.boolean ? "true" : "false";
    case SceneNode::String: {
        // Cut and made printable, so that a message stays one short line.
        std::string out = "\"";
        for (std::size_t i = 0; i < v.text.size() && i < 40; ++i) {
            const unsigned char c = static_cast<unsigned char>(v.text[i]);
            out += c < 0x20 || c >= 0x7f ? '?' : static_cast<char>(c);
        }
        return out + (v.text.size() > 40 ? "...\"" : "\"");
    }
    case SceneNode::Array:
        return "a list";
    case SceneNode::Table:
        return "a table";
    }
    return "";
}

bool integerIn(const SceneNode& v, long long low, long long high, long long& out, std::string& error)
{
    if (v.kind != SceneNode::Integer || v.integer < low || v.integer > high) {
        error = "expected an integer in [" + std::to_string(low) + ", " + std::to_string(high) + "], got " + shown(v);
        return false;
    }
    out = v.integer;
    return true;
}

bool realValue(const SceneNode& v, double& out)
{
    if (v.kind == SceneNode::Integer) {
        out = static_cast<double>(v.integer);
        return true;
    }
    if (v.kind == SceneNode::Real && std::isfinite(v.real)) {
        out = v.real;
        return true;
    }
    return false;
}

bool realIn(const SceneNode& v, RealRange range, double& out, std::string& error)
{
    double x = 0.0;
    if (!realValue(v, x) || !withinRange(x, range)) {
        char accepts[96];
        std::snprintf(accepts, sizeof accepts, "expected a number in [%g, %g], got ", range.low, range.high);
        error = accepts + shown(v);
        return false;
    }
    out = x;
    return true;
}

bool flag(const SceneNode& v, bool& out, std::string& error)
{
    if (v.kind != SceneNode::Boolean) {
        error = "expected true or false, got " + shown(v);
        return false;
    }
    out = v.boolean;
    return true;
}

bool vector3(const SceneNode& v, double limit, Vector3& out, std::string& error)
{
    double c[3] = {0.0, 0.0, 0.0};
    bool ok = v.kind == SceneNode::Array && v.items.size() == 3;
    for (std::size_t k = 0; ok && k < 3; ++k) {
        ok = realValue(v.items[k], c[k]) && std::fabs(c[k]) <= limit;
    }
    if (!ok) {
        error = "expected three numbers [x, y, z], each within +-" + numberText(limit) + ", got " +
                (v.kind == SceneNode::Array ? "a list of " + std::to_string(v.items.size()) : shown(v));
        return false;
    }
    out = Vector3(c[0], c[1], c[2]);
    return true;
}

bool integerList(const SceneNode& v, std::vector<int>& out, std::string& error)
{
    std::vector<int> list;
    if (v.kind != SceneNode::Array) {
        error = "expected a list of integers, got " + shown(v);
        return false;
    }
    for (const SceneNode& item : v.items) {
        long long n = 0;
        if (!integerIn(item, 0, sceneRange::maxPoints, n, error)) {
            error = "expected a list of integers in [0, " + std::to_string(sceneRange::maxPoints) + "], got " +
                    shown(item) + " in it";
            return false;
        }
        list.push_back(static_cast<int>(n));
    }
    out = list;
    return true;
}

Setter integerKey(long long low, long long high, std::function<void(SceneSettings&, long long)> put)
{
    return [=](SceneDescription& d, const SceneNode& v, std::string& e) {
        long long n = 0;
        if (!integerIn(v, low, high, n, e)) {
            return false;
        }
        put(d.settings, n);
        return true;
    };
}

Setter realKey(RealRange range, double SceneSettings::*field)
{
    return
        [=](SceneDescription& d, const SceneNode& v, std::string& e) { return realIn(v, range, d.settings.*field, e); };
}

Setter flagKey(bool SceneSettings::*field)
{
    return [=](SceneDescription& d, const SceneNode& v, std::string& e) { return flag(v, d.settings.*field, e); };
}

struct LeafKey {
    const char* key;
    const char* accepts;
    Setter set;
};

const std::vector<LeafKey>& scalarKeys()
{
    using namespace materialRange;
    static const std::vector<LeafKey> keys = {
        {"points", "rod points, an integer in [2, 100000]",
         integerKey(sceneRange::minPoints, sceneRange::maxPoints,
                    [](SceneSettings& s, long long n) { s.points = static_cast<int>(n); })},
        {"length", "the rod's length in m, in [0.15, 10000]; 0: the shape's own spacing",
         [](SceneDescription& d, const SceneNode& v, std::string& e) {
             double x = 0.0;
             if (realValue(v, x) && x == 0.0) {
                 d.settings.length = 0.0;
                 return true;
             }
             return realIn(v, rodLengthRange, d.settings.length, e);
         }},
        {"rest.bend_u", "rest Darboux vector, first bend, per joint (no unit), in [-0.9, 0.9]",
         realKey(restValueRange, &SceneSettings::bend_u)},
        {"rest.bend_v", "second bend, per joint (no unit), in [-0.9, 0.9]",
         realKey(restValueRange, &SceneSettings::bend_v)},
        {"rest.twist", "twist, per joint (no unit), in [-0.9, 0.9]", realKey(restValueRange, &SceneSettings::twist)},
        {"solver.type", "\"iterative\" (position-based) or \"direct\" (Newton)",
         [](SceneDescription& d, const SceneNode& v, std::string& e) {
             if (v.kind != SceneNode::String || (v.text != "iterative" && v.text != "direct")) {
                 e = "expected \"iterative\" or \"direct\", got " + shown(v);
                 return false;
             }
             d.settings.solver = v.text == "direct" ? RodSolver::Direct : RodSolver::Iterative;
             return true;
         }},
        {"solver.time_step", "s, in [0.0001, 0.1]", realKey({minTimeStep, maxTimeStep}, &SceneSettings::timeStep)},
        {"solver.iterations", "position-based passes a step, an integer in [4, 256]",
         integerKey(iterationCountRange.low, iterationCountRange.high,
                    [](SceneSettings& s, long long n) { s.iterations = static_cast<int>(n); })},
        {"solver.newton_iterations", "direct solver's Newton iterations a step, an integer in [1, 64]",
         integerKey(minNewtonIterations, maxNewtonIterations,
                    [](SceneSettings& s, long long n) { s.newtonIterations = static_cast<int>(n); })},
        {"solver.damping", "factor on every velocity a step (no unit), in [0.9, 1]",
         realKey(dampingRange, &SceneSettings::damping)},
        {"solver.stretch_stiffness", "no unit, 1", realKey(stretchStiffnessRange, &SceneSettings::stretchStiffness)},
        {"solver.ghost_distance_stiffness", "no unit, in [0.5, 1]",
         realKey(ghostDistanceStiffnessRange, &SceneSettings::ghostDistanceStiffness)},
        {"solver.bisector_stiffness", "no unit, 1", realKey(bisectorStiffnessRange, &SceneSettings::bisectorStiffness)},
        {"material.young_modulus", "E, Pa, in [1e6, 1e12]",
         realKey({minYoungModulus, maxModulus}, &SceneSettings::youngModulus)},
        {"material.shear_modulus", "G, Pa, in [1e3, 1e12]; not with poisson_ratio",
         realKey({minModulus, maxModulus}, &SceneSettings::shearModulus)},
        {"material.poisson_ratio", "no unit, in [-0.999, 0.5]: G = E / (2 (1 + nu))",
         realKey({minPoisson, maxPoisson}, &SceneSettings::poissonRatio)},
        {"material.radius", "m, in [0.001, 0.15]", realKey({minRadius, maxRadius}, &SceneSettings::radius)},
        {"material.density", "kg/m^3, in [1, 30000]", realKey({minDensity, maxDensity}, &SceneSettings::density)},
        {"gravity", "true (the scenes' gravity, 0.0981 m/s^2 down) or false", flagKey(&SceneSettings::gravity)},
        {"ground.height", "m, in [-10, 10]", realKey(groundHeightRange, &SceneSettings::ground)},
        {"contact.enabled", "contact between edges, true or false", flagKey(&SceneSettings::contact)},
        {"contact.friction", "Coulomb coefficient (no unit), in [0, 10]",
         realKey({0.0, sceneRange::maxFriction}, &SceneSettings::friction)},
        {"drive.end_turns", "turns of the clamped end over the run, in [-1000, 1000]",
         realKey({-sceneRange::maxEndTurns, sceneRange::maxEndTurns}, &SceneSettings::endTurns)},
        {"drive.end_distance", "the plectoneme's ends apart, a fraction of the length, in [0.3, 0.95]",
         realKey(plectonemeEndDistanceRange, &SceneSettings::endDistance)},
        {"run.steps", "steps, an integer in [1, 10000000]",
         integerKey(sceneRange::minSteps, sceneRange::maxSteps, [](SceneSettings& s, long long n) { s.steps = n; })},
        {"run.every", "write every k-th step (the last always), an integer in [1, 10000000]",
         integerKey(1, sceneRange::maxSteps, [](SceneSettings& s, long long n) { s.every = n; })},
        {"random.seed", "seed of the random numbers, an integer in [0, 4294967295]; 0: as the program starts",
         integerKey(0, 4294967295LL, [](SceneSettings& s, long long n) { s.seed = static_cast<unsigned int>(n); })},
    };
    return keys;
}

std::string sceneNameList()
{
    std::string names;
    for (int n = 0; n < sceneCount; ++n) {
        names += ", \"" + std::string(sceneInfo(n)->name) + "\"";
    }
    return names;
}

bool setShapeKind(SceneDescription& d, const SceneNode& v, std::string& e)
{
    if (v.kind == SceneNode::String) {
        if (v.text == "straight") {
            d.shape = SceneShape::Straight;
            d.builtIn = -1;
            return true;
        }
        if (v.text == "points") {
            d.shape = SceneShape::Points;
            d.builtIn = -1;
            return true;
        }
        const int scene = sceneNumberByName(v.text);
        if (scene >= 0) {
            d.shape = SceneShape::BuiltIn;
            d.builtIn = scene;
            return true;
        }
    }
    e = "expected \"straight\", \"points\" or a scene's name" + sceneNameList() + ", got " + shown(v);
    return false;
}

bool setShapePoints(SceneDescription& d, const SceneNode& v, std::string& e)
{
    if (v.kind != SceneNode::Array || v.items.size() < 2 ||
        v.items.size() > static_cast<std::size_t>(sceneRange::maxPoints)) {
        e = "expected a list of 2 to " + std::to_string(sceneRange::maxPoints) + " points [x, y, z], got " +
            (v.kind == SceneNode::Array ? "a list of " + std::to_string(v.items.size()) : shown(v));
        return false;
    }
    std::vector<Vector3> points(v.items.size());
    for (std::size_t i = 0; i < v.items.size(); ++i) {
        if (!vector3(v.items[i], sceneRange::maxCoordinate, points[i], e)) {
            e = "point " + std::to_string(i) + ": " + e;
            return false;
        }
    }
    d.shapePoints.swap(points);
    d.shape = SceneShape::Points;
    d.builtIn = -1;
    return true;
}

bool setRestKind(SceneDescription& d, const SceneNode& v, std::string& e)
{
    if (v.kind == SceneNode::String && (v.text == "straight" || v.text == "helix" || v.text == "as-built")) {
        d.rest = v.text == "as-built" ? SceneRest::AsBuilt : SceneRest::Helix;
        if (v.text == "straight") {
            d.settings.bend_u = d.settings.bend_v = d.settings.twist = 0.0;
        }
        return true;
    }
    e = "expected \"straight\", \"helix\" or \"as-built\", got " + shown(v);
    return false;
}

// A table of known fields, each once; unknown ones refused.
struct Field {
    const char* name;
    std::function<bool(const SceneNode&, std::string&)> set;
};

bool applyFields(const SceneNode& v, const std::string& key, const std::vector<Field>& fields, SceneError& error)
{
    if (v.kind != SceneNode::Table) {
        error = {v.line, key, "expected a table, got " + shown(v)};
        return false;
    }
    for (const auto& [name, value] : v.members) {
        bool known = false;
        for (const Field& f : fields) {
            if (name == f.name) {
                known = true;
                std::string message;
                if (!f.set(value, message)) {
                    error = {value.line, key + "." + name, message};
                    return false;
                }
            }
        }
        if (!known) {
            std::string names;
            for (const Field& f : fields) {
                names += std::string(names.empty() ? "" : ", ") + f.name;
            }
            error = {value.line, key + "." + name, "unknown key; expected one of " + names};
            return false;
        }
    }
    return true;
}

bool applyLoad(SceneDescription& d, const SceneNode& v, const std::string& key, SceneError& error)
{
    SceneLoad load;
    bool pointGiven = false;
    const std::vector<Field> fields = {
        {"point",
         [&](const SceneNode& x, std::string& e) {
             long long n = 0;
             pointGiven = integerIn(x, 0, sceneRange::maxPoints - 1, n, e);
             load.point = static_cast<int>(n);
             return pointGiven;
         }},
        {"force", [&](const SceneNode& x, std::string& e) { return vector3(x, sceneRange::maxForce, load.force, e); }},
        {"start",
         [&](const SceneNode& x, std::string& e) {
             return realIn(x, {0.0, sceneRange::maxTime}, load.start, e);
         }},
        {"duration",
         [&](const SceneNode& x, std::string& e) {
             return realIn(x, {0.0, sceneRange::maxTime}, load.duration, e);
         }},
    };
    if (!applyFields(v, key, fields, error)) {
        return false;
    }
    if (!pointGiven) {
        error = {v.line, key + ".point", "missing; a load names the point it pushes"};
        return false;
    }
    d.loads.push_back(load);
    return true;
}

bool applyMotion(SceneDescription& d, const SceneNode& v, const std::string& key, SceneError& error)
{
    SceneMotion motion;
    const std::vector<Field> fields = {
        {"edge",
         [&](const SceneNode& x, std::string& e) {
             long long n = 0;
             const bool ok = integerIn(x, 1, sceneRange::maxPoints - 1, n, e);
             motion.edge = static_cast<int>(n);
             return ok;
         }},
        {"point",
         [&](const SceneNode& x, std::string& e) {
             long long n = 0;
             const bool ok = integerIn(x, 0, sceneRange::maxPoints - 1, n, e);
             motion.point = static_cast<int>(n);
             return ok;
         }},
        {"velocity",
         [&](const SceneNode& x, std::string& e) { return vector3(x, sceneRange::maxSpeed, motion.velocity, e); }},
        {"turn_rate",
         [&](const SceneNode& x, std::string& e) {
             return realIn(x, {-sceneRange::maxTurnRate, sceneRange::maxTurnRate}, motion.turnRate, e);
         }},
        {"start",
         [&](const SceneNode& x, std::string& e) {
             return realIn(x, {0.0, sceneRange::maxTime}, motion.start, e);
         }},
        {"duration",
         [&](const SceneNode& x, std::string& e) {
             return realIn(x, {0.0, sceneRange::maxTime}, motion.duration, e);
         }},
    };
    if (!applyFields(v, key, fields, error)) {
        return false;
    }
    if ((motion.edge >= 0) == (motion.point >= 0)) {
        error = {v.line, key, "give exactly one of edge and point"};
        return false;
    }
    if (motion.point >= 0 && motion.turnRate != 0.0) {
        error = {v.line, key + ".turn_rate", "only a clamped edge turns; a point moves at its velocity"};
        return false;
    }
    d.motions.push_back(motion);
    return true;
}

// A list of tables, or (as --set or a file with one) a single table.
bool applyEach(SceneDescription& d, const SceneNode& v, const std::string& key,
               bool (*one)(SceneDescription&, const SceneNode&, const std::string&, SceneError&), SceneError& error)
{
    if (v.kind == SceneNode::Table) {
        return one(d, v, key + "[0]", error);
    }
    if (v.kind != SceneNode::Array) {
        error = {v.line, key, "expected a list of tables, got " + shown(v)};
        return false;
    }
    for (std::size_t i = 0; i < v.items.size(); ++i) {
        if (!one(d, v.items[i], key + "[" + std::to_string(i) + "]", error)) {
            return false;
        }
    }
    return true;
}

const SceneNode* member(const SceneNode& table, const std::string& name)
{
    for (const auto& [key, value] : table.members) {
        if (key == name) {
            return &value;
        }
    }
    return nullptr;
}

bool isGroup(const std::string& key)
{
    for (const char* group : {"solver", "material", "ground", "contact", "drive", "run", "random"}) {
        if (key == group) {
            return true;
        }
    }
    return false;
}

std::string nearestKeys(const std::string& key)
{
    const std::size_t dot = key.find('.');
    const std::string group = dot == std::string::npos ? "" : key.substr(0, dot + 1);
    std::string list;
    for (const LeafKey& k : scalarKeys()) {
        if (!group.empty() && std::string(k.key).compare(0, group.size(), group) == 0) {
            list += std::string(list.empty() ? "" : ", ") + k.key;
        }
    }
    return list.empty() ? "see --help for the keys" : "expected one of " + list;
}

void noteGiven(SceneDescription& d, const std::string& key, int line) { d.given[key] = line; }

} // namespace

bool applySceneKey(SceneDescription& d, const std::string& key, const SceneNode& v, SceneError& error)
{
    for (const LeafKey& k : scalarKeys()) {
        if (key == k.key) {
            std::string message;
            if (!k.set(d, v, message)) {
                error = {v.line, key, message};
                return false;
            }
            noteGiven(d, key, v.line);
            return true;
        }
    }
    if (key == "name") {
        if (v.kind != SceneNode::String || v.text.size() > 200) {
            error = {v.line, key, "expected text of at most 200 bytes, got " + shown(v)};
            return false;
        }
        d.name = v.text;
        noteGiven(d, key, v.line);
        return true;
    }
    if (key == "format") {
        if (v.kind != SceneNode::Integer || v.integer != sceneFormatVersion) {
            error = {v.line, key, "expected " + std::to_string(sceneFormatVersion) + ", got " + shown(v)};
            return false;
        }
        noteGiven(d, key, v.line);
        return true;
    }
    struct Simple {
        const char* key;
        std::function<bool(SceneDescription&, const SceneNode&, std::string&)> set;
    };
    const Simple simple[] = {
        {"shape.kind", setShapeKind},
        {"shape.points", setShapePoints},
        {"shape.start", [](SceneDescription& s, const SceneNode& x,
                           std::string& e) { return vector3(x, sceneRange::maxCoordinate, s.start, e); }},
        {"shape.direction",
         [](SceneDescription& s, const SceneNode& x, std::string& e) {
             Vector3 direction;
             if (!vector3(x, sceneRange::maxCoordinate, direction, e)) {
                 return false;
             }
             if (length(direction) == 0.0) {
                 e = "expected a direction, got [0, 0, 0]";
                 return false;
             }
             s.direction = direction;
             return true;
         }},
        {"rest.shape", setRestKind},
        {"fixed_points",
         [](SceneDescription& s, const SceneNode& x, std::string& e) { return integerList(x, s.fixedPoints, e); }},
        {"clamped_edges",
         [](SceneDescription& s, const SceneNode& x, std::string& e) { return integerList(x, s.clampedEdges, e); }},
    };
    for (const Simple& k : simple) {
        if (key == k.key) {
            std::string message;
            if (!k.set(d, v, message)) {
                error = {v.line, key, message};
                return false;
            }
            noteGiven(d, key, v.line);
            return true;
        }
    }
    // A word for the shape or the rest shape stands for its kind.
    if ((key == "shape" || key == "rest") && v.kind == SceneNode::String) {
        return applySceneKey(d, key == "shape" ? "shape.kind" : "rest.shape", v, error);
    }
    if (key == "load" || key == "motion") {
        if (key == "load") {
            d.loads.clear();
        } else {
            d.motions.clear();
        }
        noteGiven(d, key, v.line);
        return applyEach(d, v, key, key == "load" ? applyLoad : applyMotion, error);
    }
    if ((key == "shape" || key == "rest" || isGroup(key)) && v.kind == SceneNode::Table) {
        // The rest shape's kind before its values (a straight one sets them to zero); the shape's
        // kind after its points, so that a kind given beside them is checked against them.
        if (const SceneNode* restKind = key == "rest" ? member(v, "shape") : nullptr) {
            if (!applySceneKey(d, "rest.shape", *restKind, error)) {
                return false;
            }
        }
        for (const auto& [name, value] : v.members) {
            if ((key == "shape" && name == "kind") || (key == "rest" && name == "shape")) {
                continue;
            }
            if (!applySceneKey(d, key + "." + name, value, error)) {
                return false;
            }
        }
        if (const SceneNode* kind = key == "shape" ? member(v, "kind") : nullptr) {
            return applySceneKey(d, "shape.kind", *kind, error);
        }
        return true;
    }
    if (key == "rod") {
        error = {v.line, key, "a rod's keys stand in one [[rod]] table or at the top of the file"};
        return false;
    }
    error = {v.line, key, "unknown key; " + nearestKeys(key)};
    return false;
}

bool applySceneRoot(SceneDescription& d, const SceneNode& root, SceneError& error)
{
    if (root.kind != SceneNode::Table) {
        error = {root.line, "", "expected a table of keys at the top"};
        return false;
    }
    const SceneNode* format = member(root, "format");
    if (format == nullptr) {
        error = {1, "format", "missing; a scene file starts with format = " + std::to_string(sceneFormatVersion)};
        return false;
    }
    // One rod for now: its keys in a [[rod]] list of one, or at the top of the file.
    const SceneNode* rod = nullptr;
    if (const SceneNode* rods = member(root, "rod")) {
        if (rods->kind != SceneNode::Array || rods->items.size() != 1 || rods->items[0].kind != SceneNode::Table) {
            error = {rods->line, "rod",
                     rods->kind == SceneNode::Array && rods->items.size() > 1
                         ? "this version takes one rod, got " + std::to_string(rods->items.size())
                         : "expected one [[rod]] table"};
            return false;
        }
        rod = &rods->items[0];
    }
    // The shape first: a built-in scene's shape brings that scene's settings, which the other keys
    // then change.
    const SceneNode* shape = rod != nullptr ? member(*rod, "shape") : nullptr;
    if (shape != nullptr && member(root, "shape") != nullptr) {
        error = {shape->line, "shape", "given both in [[rod]] and at the top"};
        return false;
    }
    if (shape == nullptr) {
        shape = member(root, "shape");
    }
    const SceneNode* kind = shape == nullptr                   ? nullptr
                            : shape->kind == SceneNode::String ? shape
                                                               : member(*shape, "kind");
    d = defaultSceneDescription();
    if (kind != nullptr && kind->kind == SceneNode::String && sceneNumberByName(kind->text) >= 0) {
        d = sceneDescriptionOf(sceneNumberByName(kind->text));
    }
    d.given.clear();
    if (!applySceneKey(d, "format", *format, error)) {
        return false;
    }
    for (const auto& [name, value] : root.members) {
        if (name == "format" || name == "rod") {
            continue;
        }
        if (!applySceneKey(d, name, value, error)) {
            return false;
        }
    }
    if (rod != nullptr) {
        for (const auto& [name, value] : rod->members) {
            if (name != "shape" && d.given.count(name) != 0) {
                error = {value.line, name, "given both in [[rod]] and at the top"};
                return false;
            }
            if (!applySceneKey(d, name, value, error)) {
                return false;
            }
        }
    }
    return true;
}

const std::vector<SceneKeyInfo>& sceneKeys()
{
    static const std::vector<SceneKeyInfo> keys = [] {
        std::vector<SceneKeyInfo> list;
        for (const LeafKey& k : scalarKeys()) {
            list.push_back({k.key, k.accepts});
        }
        return list;
    }();
    return keys;
}
