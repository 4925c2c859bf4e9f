#include "rod/SceneTable.h"

#include "rod/Scenes.h"

#include <array>

namespace {

constexpr std::array<SceneInfo, sceneCount> scenes{{
    {0, "first-end-fixed", "first end fixed", "a rod hanging from its first point, swinging"},
    {1, "last-end-fixed", "last end fixed", "a rod hanging from its last point, swinging"},
    {2, "both-ends-fixed", "both ends fixed", "a rod held at both ends, sagging"},
    {3, "free", "free", "a free rod falling onto the ground"},
    {4, "free-weightless", "free, no gravity", "a free rod relaxing to its rest shape"},
    {5, "cantilever", "cantilever", "a clamped rod bending under its weight, against beam theory"},
    {6, "plectoneme", "plectoneme", "a rod twisted at one clamped end, coiling onto itself"},
    {7, "knot", "knot", "an overhand knot pulled tight"},
}};

} // namespace

const SceneInfo* sceneInfo(int sceneType)
{
    if (sceneType < 0 || sceneType >= sceneCount) {
        return nullptr;
    }
    return &scenes[static_cast<std::size_t>(sceneType)];
}

int sceneNumberByName(std::string_view name)
{
    for (const SceneInfo& scene : scenes) {
        if (scene.name == name) {
            return scene.number;
        }
    }
    return -1;
}
