#pragma once

#include <string>
#include <utility>
#include <vector>

#include "scene/SceneDescription.h"

// A value read from a TOML or JSON file (or from --set's text), in one form for both, with the
// line it stood on: the reader turns each format's tree into this, and one interpreter turns it
// into a description.
struct SceneNode {
    enum Kind { Table, Array, String, Integer, Real, Boolean };
    Kind kind = Table;
    std::string text;
    long long integer = 0;
    double real = 0.0;
    bool boolean = false;
    std::vector<std::pair<std::string, SceneNode>> members; // Table, in the file's order
    std::vector<SceneNode> items;                           // Array
    int line = 0;                                           // 0: not from a file
};

// What went wrong, and where: the key in full ("material.young_modulus", "load[2].point") and the
// line of the value (0 when not from a file).
struct SceneError {
    int line = 0;
    std::string key;
    std::string message;
};

// A whole file's root table into the description: format first, the shape next (a built-in
// scene's shape starts from that scene's description), then every other key. False with the
// error at the first key it cannot take.
bool applySceneRoot(SceneDescription& description, const SceneNode& root, SceneError& error);

// One key (dotted) set to a value, as a file's table or --set gives it.
bool applySceneKey(SceneDescription& description, const std::string& key, const SceneNode& value, SceneError& error);
