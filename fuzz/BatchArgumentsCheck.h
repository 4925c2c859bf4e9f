#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Parses the bytes as the tool's argument list (scene files and --set included), one argument per
// NUL-separated piece, and checks what the parser made of it: an error is one printable line, and a
// run's options are all within their documented ranges. Returns what broke, or an empty string.
std::string checkBatchArguments(const std::uint8_t* data, std::size_t size);
