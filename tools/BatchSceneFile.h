#pragma once

#include <string>

#include "scene/SceneDescription.h"
#include "tools/BatchOptions.h"

// The batch tool's scene files: --scene-file FILE runs the scene a TOML or JSON file describes,
// --set KEY=VALUE (repeatable, each key once) changes one of its keys, and every other option
// given beside the file wins over the file's value.

// argv -> options or an error, as parseBatchArguments, with --scene-file and --set besides. A
// file's options carry its description (BatchOptions::description); a bad file, a bad --set or a
// bad option fails with one line naming the file, the line and the key, and nothing runs.
ParsedArguments parseBatchCommandLine(int argc, const char* const argv[]);

// The description's settings as options, each marked given where the options track it, so that
// setUpBatchScene puts every one of them into the model.
void optionsFromDescription(BatchOptions& options, const SceneDescription& description);

// The options' settings into the description: what setUpBatchScene builds for a file's run.
void describeOptions(SceneDescription& description, const BatchOptions& options);

// A description's message ("line N: key: ...") as "path:N: key: ...".
std::string locatedInSceneFile(const std::string& path, const std::string& problem);

// The --help lines of the two options, and of the file's keys.
std::string sceneFileOptionsUsage();
std::string sceneFileKeysUsage();
