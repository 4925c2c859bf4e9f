// The keys of a scene file and what each takes: one interpreter for TOML, JSON and --set.
#include <cmath>
#include <cstdio>
#include <functional>

#include "rod/Material.h"
#include "rod/SceneTable.h"
#include "rod/Scenes.h"
#include "rod/SettingRanges.h"
#include "scene/SceneNode.h"
#include "settings/SettingsTable.h"

namespace {

// Seventeen significant digits bring a double back exactly when the text is read again, at the
// price of 0.1 showing as 0.10000000000000001. The format drops a trailing ".0", so 2.0 becomes
// "2", which setScalar has to allow for.
std::string numberText(double v)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// A value as an error message quotes it. Lists and tables are only named, since their contents
// could be of any length.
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
            // Unsigned, so that bytes from 0x80 up compare as large and not as negative. A
            // character of two bytes in UTF-8 shows as two question marks.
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

// Takes integers only: 3.0 is refused even where 3 would fit. On failure `out` is left alone and
// `error` says what was expected. Callers rely on the bounds when they narrow the result to int.
bool integerIn(const SceneNode& v, long long low, long long high, long long& out, std::string& error)
{
    if (v.kind != SceneNode::Integer || v.integer < low || v.integer > high) {
        error = "expected an integer in [" + std::to_string(low) + ", " + std::to_string(high) + "], got " + shown(v);
        return false;
    }
    out = v.integer;
    return true;
}

// Integers are welcome where a real is expected, so a file may write 1 for 1.0. Infinities and
// NaN, which TOML can write, are refused here, so the range tests of the callers see finite
// numbers only.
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
    // Read into a local first, so that a number outside the range does not reach `out`.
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

// The limit holds for each coordinate by itself, not for the vector's length: with a limit of 100,
// [100, 100, 100] passes.
bool vector3(const SceneNode& v, double limit, Vector3& out, std::string& error)
{
    double c[3] = {0.0, 0.0, 0.0};
    // The size is tested before any item is read, and `ok` ends the loop at the first item that is
    // no number or too large.
    bool ok = v.kind == SceneNode::Array && v.items.size() == 3;
    for (std::size_t k = 0; ok && k < 3; ++k) {
        ok = realValue(v.items[k], c[k]) && std::fabs(c[k]) <= limit;
    }
    if (!ok) {
        // For a list the message gives its size and not the item at fault, so three values with
        // one out of range read as "a list of 3".
        error = "expected three numbers [x, y, z], each within +-" + numberText(limit) + ", got " +
                (v.kind == SceneNode::Array ? "a list of " + std::to_string(v.items.size()) : shown(v));
        return false;
    }
    out = Vector3(c[0], c[1], c[2]);
    return true;
}

bool integerList(const SceneNode& v, std::vector<int>& out, std::string& error)
{
    // Collected aside, so that a bad item leaves the earlier list in place. An empty list is
    // accepted and clears the old one.
    std::vector<int> list;
    if (v.kind != SceneNode::Array) {
        error = "expected a list of integers, got " + shown(v);
        return false;
    }
    for (const SceneNode& item : v.items) {
        long long n = 0;
        // Bounded by the largest rod there can be, not by this rod's count, which a later key may
        // still change. checkSceneDescription compares the numbers with the real count.
        if (!integerIn(item, 0, sceneRange::maxPoints, n, error)) {
            // Replaces the message of integerIn, which would speak of a single integer and not of
            // a list.
            error = "expected a list of integers in [0, " + std::to_string(sceneRange::maxPoints) + "], got " +
                    shown(item) + " in it";
            return false;
        }
        list.push_back(static_cast<int>(n));
    }
    out = list;
    return true;
}

// A scalar key through the settings table, so that its range and its message are the table's:
// numbers from numbers, a flag from true or false (or the table's words off and on, as --set may
// give them), a choice from its name.
bool setScalar(Settings& settings, const SettingEntry& entry, const SceneNode& v, std::string& error)
{
    // Every kind of value is turned into the text the settings table reads, and `fits` records
    // whether the kind suits the entry at all.
    std::string text;
    bool fits = false;
    switch (entry.type) {
    case SettingType::Integer:
    case SettingType::Real:
        if (v.kind == SceneNode::Integer) {
            text = std::to_string(v.integer);
            fits = true;
        } else if (v.kind == SceneNode::Real) {
            text = numberText(v.real);
            // A real is no integer, even a whole one.
            if (entry.type == SettingType::Integer && text.find_first_of(".en") == std::string::npos) {
                // An integer entry given 3.0 arrives here as "3" and would pass for an integer;
                // "3.0" lets the table refuse it. Text with a point or an exponent, and "inf" or
                // "nan" through their n, needs no mark.
                text += ".0";
            }
            fits = true;
        }
        break;
    case SettingType::Flag:
        if (v.kind == SceneNode::Boolean) {
            text = v.boolean ? "on" : "off";
            fits = true;
        } else if (v.kind == SceneNode::String && (v.text == "on" || v.text == "off")) {
            text = v.text;
            fits = true;
        }
        break;
    case SettingType::Choice:
        // The name itself is not judged here; setSettingFromText compares it with the entry's
        // choices.
        fits = v.kind == SceneNode::String;
        text = v.text;
        break;
    }
    if (!fits) {
        // A flag is described by the words a file uses, not by the table's off and on.
        const std::string accepts =
            entry.type == SettingType::Flag ? std::string("true or false") : acceptedText(entry);
        error = "expected " + accepts + ", got " + shown(v);
        return false;
    }
    const std::string message = setSettingFromText(settings, entry, text);
    if (!message.empty()) {
        // The table's message names the key, which the caller puts in front.
        const std::string prefix = std::string(entry.key) + ": ";
        // Without this a message would name its key twice, as in "points: points: expected ...". A
        // message that does not start with the key is passed on whole.
        error = message.compare(0, prefix.size(), prefix) == 0 ? message.substr(prefix.size()) : message;
        return false;
    }
    return true;
}

// Starts with a comma because setShapeKind appends it to its own three words.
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
        // The fixed words are tried before the scene names, so they win over a scene of the same
        // name. Each also resets builtIn, because operator== compares it even where the shape
        // makes no use of it.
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
        if (v.text == "ring") {
            d.shape = SceneShape::Ring;
            d.builtIn = -1;
            return true;
        }
        const int scene = sceneNumberByName(v.text);
        if (scene >= 0) {
            // Only the shape changes; the scene's settings do not come with it. applySceneRoot
            // brings those by starting from sceneDescriptionOf before any key is applied.
            d.shape = SceneShape::BuiltIn;
            d.builtIn = scene;
            return true;
        }
    }
    e = "expected \"straight\", \"points\", \"ring\" or a scene's name" + sceneNameList() + ", got " + shown(v);
    return false;
}

bool setShapePoints(SceneDescription& d, const SceneNode& v, std::string& e)
{
    // The size is bounded before the vector is allocated.
    if (v.kind != SceneNode::Array || v.items.size() < 2 ||
        v.items.size() > static_cast<std::size_t>(sceneRange::maxPoints)) {
        e = "expected a list of 2 to " + std::to_string(sceneRange::maxPoints) + " points [x, y, z], got " +
            (v.kind == SceneNode::Array ? "a list of " + std::to_string(v.items.size()) : shown(v));
        return false;
    }
    std::vector<Vector3> points(v.items.size());
    for (std::size_t i = 0; i < v.items.size(); ++i) {
        if (!vector3(v.items[i], sceneRange::maxCoordinate, points[i], e)) {
            // Puts the index in front, counted from 0, as in "point 2: expected three numbers
            // ...".
            e = "point " + std::to_string(i) + ": " + e;
            return false;
        }
    }
    // Swapped in only when every point has been read, so a bad one leaves the old list and shape
    // as they were.
    d.shapePoints.swap(points);
    // A list implies its kind, so shape.kind may be left out beside it. A different kind set later
    // wins here and is then refused by checkSceneDescription.
    d.shape = SceneShape::Points;
    d.builtIn = -1;
    return true;
}

bool setRestKind(SceneDescription& d, const SceneNode& v, std::string& e)
{
    if (v.kind == SceneNode::String && (v.text == "straight" || v.text == "helix" || v.text == "as-built")) {
        // "straight" and "helix" share one kind. They differ only in that "straight" zeroes the
        // three rest values at this moment, so a rest value set afterwards still takes effect.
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
    // Stores the value and returns true, or returns false with the reason as text; applyFields
    // adds the key and the line.
    std::function<bool(const SceneNode&, std::string&)> set;
};

// Walks the members of the table, not the list of fields, so a field that is absent is not
// reported. A caller that needs one must test for it afterwards, as applyLoad does for the point.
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
                    // Carries the line of the value itself and its full path, such as
                    // "load[1].force", which in a long list is what leads to the entry.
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
    PointLoad load;
    load.point = -1;
    bool pointGiven = false;
    // The setters write through references to the locals above, so the list must not outlive this
    // call.
    const std::vector<Field> fields = {
        {"point",
         [&](const SceneNode& x, std::string& e) {
             long long n = 0;
             // After a failure n is still 0, but the false returned stops applyFields, so that
             // point never reaches the description.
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
    // Added only once the whole table has been read and a point was named, so no half-read load
    // gets in.
    d.loads.push_back(load);
    return true;
}

bool applyMotion(SceneDescription& d, const SceneNode& v, const std::string& key, SceneError& error)
{
    ImposedMotion motion;
    const std::vector<Field> fields = {
        {"edge",
         [&](const SceneNode& x, std::string& e) {
             long long n = 0;
             // Starts at 1 because edge i joins points i - 1 and i; there is no edge 0.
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
    // True when both are given and when neither is, since a number not given stays negative. Edge
    // 1 alone compares true with false and passes.
    if ((motion.edge >= 0) == (motion.point >= 0)) {
        error = {v.line, key, "give exactly one of edge and point"};
        return false;
    }
    // A rate of exactly 0 beside a point is accepted, as it asks for no turning.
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
        // Named with index 0, so that the messages read the same as for a list of one.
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

// Returns a pointer into the table, good only as long as the table itself, or null when there is
// no such member.
const SceneNode* member(const SceneNode& table, const std::string& name)
{
    for (const auto& [key, value] : table.members) {
        if (key == name) {
            return &value;
        }
    }
    return nullptr;
}

// The tables whose members are plain dotted keys. shape and rest are left out because
// applySceneKey has to take their members in a set order.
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
    // Gathered once, on the first unknown key. The entries are views, so the text of the table's
    // keys has to last as long as the program.
    static const std::vector<std::string_view> keys = [] {
        std::vector<std::string_view> all;
        for (const SettingEntry& e : settingsTable()) {
            all.push_back(e.key);
        }
        for (const char* other :
             {"format", "name", "shape", "shape.kind", "shape.points", "shape.start", "shape.direction", "shape.radius",
              "shape.twist_turns", "rest", "rest.shape", "fixed_points", "clamped_edges", "load", "motion", "rod"}) {
            all.push_back(other);
        }
        return all;
    }();
    const std::string nearest = nearestName(key, keys);
    return nearest.empty() ? "see strandora-batch --help for the keys" : "did you mean " + nearest + "?";
}

// A key set twice keeps the line of the later setting, which is the one whose value counts.
void noteGiven(SceneDescription& d, const std::string& key, int line) { d.given[key] = line; }

} // namespace

// The one way in for every key. Plain keys are stored and noted in `given`; a table such as
// material is opened and each member comes back here under its dotted name, so material with
// young_modulus inside equals "material.young_modulus". On failure `error` holds the line, the key
// and the reason.
bool applySceneKey(SceneDescription& d, const std::string& key, const SceneNode& v, SceneError& error)
{
    // Tried first, so a key in the settings table needs no code here.
    if (const SettingEntry* entry = findSetting(key)) {
        std::string message;
        if (!setScalar(d.settings, *entry, v, message)) {
            error = {v.line, key, message};
            return false;
        }
        noteGiven(d, key, v.line);
        return true;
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
    // Keys that each take a single value. Their setters report only the reason; the loop below
    // adds the key and the line.
    const Simple simple[] = {
        {"shape.kind", setShapeKind},
        {"shape.points", setShapePoints},
        {"shape.start", [](SceneDescription& s, const SceneNode& x,
                           std::string& e) { return vector3(x, sceneRange::maxCoordinate, s.start, e); }},
        {"shape.direction",
         [](SceneDescription& s, const SceneNode& x, std::string& e) {
             // Read aside, so that a zero vector is refused before it replaces the old direction.
             Vector3 direction;
             if (!vector3(x, sceneRange::maxCoordinate, direction, e)) {
                 return false;
             }
             // buildSceneShape normalizes the direction, which zero does not allow. Any other
             // length will do: [0, 0, 5] means the same as [0, 0, 1].
             if (length(direction) == 0.0) {
                 e = "expected a direction, got [0, 0, 0]";
                 return false;
             }
             s.direction = direction;
             return true;
         }},
        {"shape.radius",
         [](SceneDescription& s, const SceneNode& x, std::string& e) {
             double radius = 0.0;
             // Not realIn, whose range includes both of its ends: a radius of 0 has to be refused.
             if (!realValue(x, radius) || !(radius > 0.0) || radius > sceneRange::maxCoordinate) {
                 e = "expected a radius above 0 m, at most " + numberText(sceneRange::maxCoordinate) + " m, got " +
                     shown(x);
                 return false;
             }
             s.ringRadius = radius;
             return true;
         }},
        {"shape.twist_turns",
         [](SceneDescription& s, const SceneNode& x, std::string& e) {
             long long turns = 0;
             // Integers only, because a ring's ends join up again only after whole turns.
             if (!integerIn(x, -sceneRange::maxRingTurns, sceneRange::maxRingTurns, turns, e)) {
                 return false;
             }
             s.ringTwistTurns = static_cast<int>(turns);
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
            // Noted after the setter succeeded, so a refused value does not count as given.
            noteGiven(d, key, v.line);
            return true;
        }
    }
    // A word for the shape or the rest shape stands for its kind.
    if ((key == "shape" || key == "rest") && v.kind == SceneNode::String) {
        // Passed on under the full name, so that `given` holds "shape.kind" or "rest.shape"
        // whichever way the file wrote it, and at() finds the line.
        return applySceneKey(d, key == "shape" ? "shape.kind" : "rest.shape", v, error);
    }
    if (key == "load" || key == "motion") {
        if (key == "load") {
            // The new list replaces the old one. Setting load a second time therefore does not add
            // to the loads already there.
            d.loads.clear();
        } else {
            d.motions.clear();
        }
        // Noted under the plain key, since checkSceneDescription and the build look up "load" and
        // "motion" without an index.
        noteGiven(d, key, v.line);
        return applyEach(d, v, key, key == "load" ? applyLoad : applyMotion, error);
    }
    if ((key == "shape" || key == "rest" || isGroup(key)) && v.kind == SceneNode::Table) {
        // The rest shape's kind before its values (a straight one sets them to zero); the shape's
        // kind after its points, so that a kind given beside them is checked against them.
        if (const SceneNode* restKind = key == "rest" ? member(v, "shape") : nullptr) {
            // With shape = "straight" beside bend_u, going first means the zeros are written
            // before bend_u; the other way round they would wipe it out.
            if (!applySceneKey(d, "rest.shape", *restKind, error)) {
                return false;
            }
        }
        for (const auto& [name, value] : v.members) {
            // The member that is applied out of turn, before this loop for rest and after it for
            // shape.
            if ((key == "shape" && name == "kind") || (key == "rest" && name == "shape")) {
                continue;
            }
            if (!applySceneKey(d, key + "." + name, value, error)) {
                return false;
            }
        }
        if (const SceneNode* kind = key == "shape" ? member(v, "kind") : nullptr) {
            // If a table gives both points and kind = "ring", the list first makes the shape
            // points and this then makes it a ring, which lets checkSceneDescription see the
            // clash.
            return applySceneKey(d, "shape.kind", *kind, error);
        }
        return true;
    }
    if (key == "rod") {
        // applySceneRoot opens the [[rod]] table itself and never passes it on, so this answers a
        // rod key that comes by another way.
        error = {v.line, key, "a rod's keys stand in one [[rod]] table or at the top of the file"};
        return false;
    }
    error = {v.line, key, "unknown key; " + nearestKeys(key)};
    return false;
}

// Reads a whole file in a fixed order: the format must be present, the rod's table and the shape
// are found, the description is started afresh, and only then are the keys applied. Errors found
// before the fresh start leave d as it was; later ones leave it partly filled.
bool applySceneRoot(SceneDescription& d, const SceneNode& root, SceneError& error)
{
    if (root.kind != SceneNode::Table) {
        error = {root.line, "", "expected a table of keys at the top"};
        return false;
    }
    const SceneNode* format = member(root, "format");
    if (format == nullptr) {
        // A missing key has no line of its own, so the message points at the top of the file.
        error = {1, "format", "missing; a scene file starts with format = " + std::to_string(sceneFormatVersion)};
        return false;
    }
    // One rod for now: its keys in a [[rod]] list of one, or at the top of the file.
    const SceneNode* rod = nullptr;
    if (const SceneNode* rods = member(root, "rod")) {
        // The size is tested before the first item is touched. A list of two or more rods gets its
        // own message below, apart from a value of the wrong kind.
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
    // Tested here because both shapes have to be known before the settings to start from can be
    // chosen.
    if (shape != nullptr && member(root, "shape") != nullptr) {
        error = {shape->line, "shape", "given both in [[rod]] and at the top"};
        return false;
    }
    if (shape == nullptr) {
        shape = member(root, "shape");
    }
    // The shape may be a word or a table with a kind. A table without one leaves this null, and
    // the defaults of a new rod are used.
    const SceneNode* kind = shape == nullptr                   ? nullptr
                            : shape->kind == SceneNode::String ? shape
                                                               : member(*shape, "kind");
    d = defaultSceneDescription();
    if (kind != nullptr && kind->kind == SceneNode::String && sceneNumberByName(kind->text) >= 0) {
        // Replaces the defaults with the scene's whole description. The shape key is still applied
        // in the loops below and sets the same scene again, this time noting it as given.
        d = sceneDescriptionOf(sceneNumberByName(kind->text));
    }
    d.given.clear();
    if (!applySceneKey(d, "format", *format, error)) {
        return false;
    }
    for (const auto& [name, value] : root.members) {
        // The format has been applied already, and rod would be refused by applySceneKey; its
        // members follow in the second loop.
        if (name == "format" || name == "rod") {
            continue;
        }
        if (!applySceneKey(d, name, value, error)) {
            return false;
        }
    }
    if (rod != nullptr) {
        for (const auto& [name, value] : rod->members) {
            // Looks in `given`, which at this point holds the keys from the top of the file and
            // those of the rod read so far. The shape was compared above.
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
