#pragma once

// The circle's ratio, to the last digit a double holds; the one definition every part uses.
constexpr double pi = 3.14159265358979323846;
