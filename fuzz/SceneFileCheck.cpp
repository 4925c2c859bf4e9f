/*
 * Reads one byte string as TOML and then as JSON, and holds each outcome to a set of rules. Each
 * helper answers with an empty string when the rules are kept and a description of the first
 * broken one otherwise, which goes straight back to the caller. Later rules rest on earlier ones:
 * a refused text ends once its message has been examined, and only an accepted description is
 * built and its rod inspected.
 */
#include "fuzz/SceneFileCheck.h"

#include <cmath>

#include "rod/Console.h"
#include "scene/SceneReader.h"

namespace {

// Rods up to this many points are built; larger ones would make each input slow to no purpose.
constexpr int largestBuilt = 2000;

std::string oneLine(const std::string& message, const char* what)
{
    if (message.empty()) {
        return std::string(what) + " without a message";
    }
    for (const char c : message) {
        // Where char is signed, bytes from 0x80 up are negative and fail the first test; where it
        // is unsigned, the second catches them. A line feed (10) is below 0x20, which keeps the
        // message to one line.
        if (c < 0x20 || c > 0x7e) {
            return std::string(what) + " holds byte " + std::to_string(static_cast<unsigned char>(c)) + ": " + message;
        }
    }
    // The source's name, a key of at most 80 bytes and the message.
    if (message.size() > 600) {
        return std::string(what) + " is " + std::to_string(message.size()) + " bytes long";
    }
    return "";
}

std::string checkOne(const std::string& text, SceneFormat format)
{
    const SceneReadResult read = readSceneText(text, format, "fuzz");
    const SceneReadResult again = readSceneText(text, format, "fuzz");
    if (read.ok != again.ok || read.error != again.error || (read.ok && read.description != again.description)) {
        return "a second read of the same text differs";
    }
    if (!read.ok) {
        const std::string broken = oneLine(read.error, "a refusal");
        if (!broken.empty()) {
            return broken;
        }
        // A search that starts at 0 can match only there, so this asks whether the message begins
        // with the source name passed to readSceneText.
        return read.error.rfind("fuzz", 0) == 0 ? "" : "a refusal that does not name its source: " + read.error;
    }
    const SceneDescription& d = read.description;
    if (!checkSceneDescription(d).empty()) {
        return "a description read that its check refuses: " + checkSceneDescription(d);
    }
    // A Points shape brings its own list, whose length is the count to expect; the other shapes
    // take it from the settings.
    const int points = d.shape == SceneShape::Points ? static_cast<int>(d.shapePoints.size()) : d.settings.points;
    if (points > largestBuilt) {
        return "";
    }
    RodModel model;
    std::string built;
    {
        const ScopedConsoleSink quiet(discardConsoleText, nullptr);
        built = buildFromDescription(model, d);
    }
    if (!built.empty()) {
        return oneLine(built, "a refused build");
    }
    if (model.pointCount != points || model.positions.size() != static_cast<std::size_t>(slotsOf(model).count()) ||
        model.closed != (d.shape == SceneShape::Ring)) {
        return "a rod of " + std::to_string(model.pointCount) + " points built from a description of " +
               std::to_string(points);
    }
    for (const Vector3& p : model.positions) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
            return "a rod built with a point not finite";
        }
    }
    for (const Vector3& r : model.restDarboux) {
        if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.z)) {
            return "a rest shape built with a joint not finite";
        }
    }
    return "";
}

} // namespace

std::string checkSceneFile(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const SceneFormat format : {SceneFormat::Toml, SceneFormat::Json}) {
        const std::string broken = checkOne(text, format);
        if (!broken.empty()) {
            return std::string(format == SceneFormat::Toml ? "TOML: " : "JSON: ") + broken;
        }
    }
    return "";
}
