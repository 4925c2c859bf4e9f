#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Reads the bytes as a scene file, TOML and JSON both, and checks what the reader made of them: a
// refusal is one printable line naming the source, a description read is one the build takes (or
// refuses in one line), a rod built has the points it describes at finite places, and a second
// read gives the same. Returns what broke, or an empty string.
std::string checkSceneFile(const std::uint8_t* data, std::size_t size);
