#pragma once

#include <string_view>

// One entry per built-in scene: the number the batch tool's --scene takes (the window's key is
// F(number + 1)), the name that --scene, the panel and the README use, and what the scene shows.
struct SceneInfo {
    int number;
    std::string_view name;
    std::string_view title;
    std::string_view shows;
};

// The entry of a scene number from 0 to sceneCount - 1; nullptr for any other number.
const SceneInfo* sceneInfo(int sceneType);

// The number of the scene of that name, or -1 when no scene has it.
int sceneNumberByName(std::string_view name);
