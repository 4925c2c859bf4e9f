#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "math/Matrix3.h"
#include "math/Vector3.h"
#include "rod/Console.h"

// Approximate equality for the math types, with the failing components in the message.
inline testing::AssertionResult vectorNear(const Vector3& actual, const Vector3& expected, double tolerance)
{
    const double dx = std::fabs(actual.x - expected.x);
    const double dy = std::fabs(actual.y - expected.y);
    const double dz = std::fabs(actual.z - expected.z);
    if (dx <= tolerance && dy <= tolerance && dz <= tolerance) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ", " << actual.z << ") is not within "
                                       << tolerance << " of (" << expected.x << ", " << expected.y << ", " << expected.z
                                       << ")";
}

inline testing::AssertionResult matrixNear(const Matrix3& actual, const Matrix3& expected, double tolerance)
{
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) {
            if (!(std::fabs(actual(i, j) - expected(i, j)) <= tolerance)) {
                return testing::AssertionFailure() << "element (" << i << ", " << j << ") is " << actual(i, j)
                                                   << ", expected " << expected(i, j) << " within " << tolerance;
            }
        }
    }
    return testing::AssertionSuccess();
}

#define EXPECT_VEC_NEAR(actual, expected, tolerance) EXPECT_TRUE(vectorNear((actual), (expected), (tolerance)))
#define EXPECT_MAT_NEAR(actual, expected, tolerance) EXPECT_TRUE(matrixNear((actual), (expected), (tolerance)))

// Runs body and returns what it printed on standard output.
template <typename Body> std::string capturedStdout(Body body)
{
    testing::internal::CaptureStdout();
    body();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// Runs body and returns the console lines the core wrote meanwhile, through the core's sink.
template <typename Body> std::string capturedConsole(Body body)
{
    std::string text;
    const ScopedConsoleSink sink(
        [](void* context, const char* line) { static_cast<std::string*>(context)->append(line); }, &text);
    body();
    return text;
}

// The whole file as text, byte for byte; empty when it cannot be read.
inline std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A fixed local time, 2024-03-05 07:08:09, for names that carry a time stamp.
inline std::tm someTime()
{
    std::tm t{};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 7;
    t.tm_min = 8;
    t.tm_sec = 9;
    return t;
}
