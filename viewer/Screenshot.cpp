/*
 * Turns a frame's pixels into a PNG under a name that is not yet taken. saveScreenshot drives the
 * path: it stamps a name from the local time, has freeScreenshotPath look for an unused one, and
 * lets writePngFile flip the rows and stream the encoded bytes into an OutputFile that ends
 * committed or discarded. It makes no folder itself, so a caller that wants one calls
 * makeScreenshotFolder first.
 */
#include "viewer/Screenshot.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <stb_image_write.h>

#include "tools/OutputFile.h"

namespace {

bool exists(const std::string& path)
{
    // lstat does not follow links, so a link whose target is gone still counts as a taken name.
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

// The encoder hands over the file in pieces; the writer keeps the first failure and skips the rest.
void writeToFile(void* context, void* data, int size)
{
    if (size > 0) {
        writeOutput(*static_cast<OutputFile*>(context), static_cast<const char*>(data), static_cast<std::size_t>(size));
    }
}

} // namespace

std::string localTimeStamp(const std::tm& t)
{
    char stamp[32];
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 print as "202401".
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    return stamp;
}

std::string screenshotFileName(const std::tm& t) { return "strandora-" + localTimeStamp(t) + ".png"; }

std::string freeScreenshotPath(const std::string& directory, const std::string& fileName)
{
    // An empty directory must not add the slash, or the name would land in the root folder.
    const std::string prefix = directory.empty() ? std::string() : directory + "/";
    std::string path = prefix + fileName;
    // The last dot splits the name, so "a.b.png" gets the suffix as "a.b-2.png"; without a dot it
    // goes at the end.
    const std::size_t dot = fileName.rfind('.');
    const std::string stem = dot == std::string::npos ? fileName : fileName.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string() : fileName.substr(dot);
    for (int n = 2; exists(path) && n < 1000; ++n) {
        path = prefix + stem + "-" + std::to_string(n) + extension;
    }
    return path;
}

bool writePngFile(const std::string& path, int width, int height, const unsigned char* bottomUpRgb, std::string& error)
{
    // The width limit keeps width * 3, the bytes in a row, within an int.
    if (width <= 0 || height <= 0 || bottomUpRgb == nullptr || width > INT_MAX / 3) {
        error = "the picture is empty";
        return false;
    }
    OutputFile out;
    if (!openOutputFile(out, path, -1, error)) {
        return false;
    }
    const int stride = width * 3;
    std::vector<unsigned char> topDown(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height));
    for (int row = 0; row < height; ++row) {
        // Output row 0 takes the last input row: with height 3 the rows are read in the order 2,
        // 1, 0.
        std::memcpy(&topDown[static_cast<std::size_t>(row) * stride],
                    bottomUpRgb + static_cast<std::size_t>(height - 1 - row) * stride,
                    static_cast<std::size_t>(stride));
    }
    // The callback returns nothing, so a failed write cannot stop the encoder; the final result
    // comes from commitOutputFile.
    if (stbi_write_png_to_func(writeToFile, &out, width, height, 3, topDown.data(), stride) == 0) {
        discardOutputFile(out);
        error = std::strerror(ENOMEM); // the encoder fails only when it cannot get memory
        return false;
    }
    return commitOutputFile(out, error);
}

std::string workingDirectory()
{
    std::vector<char> buffer(PATH_MAX);
    if (getcwd(buffer.data(), buffer.size()) == nullptr) {
        return ".";
    }
    return buffer.data();
}

bool makeFolder(const std::string& path, std::string& error)
{
    if (mkdir(path.c_str(), 0755) == 0) {
        return true;
    }
    // Kept at once, because the stat below may overwrite errno.
    const int made = errno;
    struct stat info;
    // stat follows links, so a link to a folder is accepted as the folder.
    if (made == EEXIST && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        return true;
    }
    error = made == EEXIST ? "not a folder" : std::strerror(made);
    return false;
}

bool makeScreenshotFolder(const std::string& base, std::string& folder, std::string& error)
{
    folder = (base.empty() ? std::string(".") : base) + "/" + screenshotFolderName;
    return makeFolder(folder, error);
}

bool saveScreenshot(const std::string& directory, const std::tm& localTime, int width, int height,
                    const unsigned char* bottomUpRgb)
{
    const std::string path = freeScreenshotPath(directory, screenshotFileName(localTime));
    std::string error;
    if (!writePngFile(path, width, height, bottomUpRgb, error)) {
        std::printf(" screenshot failed: %s: %s \n", path.c_str(), error.c_str());
        return false;
    }
    std::printf(" screenshot: %s \n", path.c_str());
    return true;
}
