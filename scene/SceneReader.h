#pragma once

#include <string>

#include "scene/SceneDescription.h"

enum class SceneFormat { Toml, Json };

// A description or why there is none: one line naming the file, the line and the key.
struct SceneReadResult {
    bool ok = false;
    SceneDescription description;
    std::string error;
};

// The format a path's extension names (.toml, .json); false for any other.
bool sceneFormatOfPath(const std::string& path, SceneFormat& format);

// The most a scene file may hold: a list of 100000 points is about 6 MB of text.
constexpr std::size_t maxSceneFileBytes = 64u << 20;

// Reads and checks a whole scene file (checkSceneDescription), its format by its extension; a file
// that gives no name takes its file name without folder and extension. Messages start with
// "path:line: key: ".
SceneReadResult readSceneFile(const std::string& path);

// The same from text; `source` names it in messages.
SceneReadResult readSceneText(const std::string& text, SceneFormat format, const std::string& source = "scene");
