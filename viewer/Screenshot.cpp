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

namespace {

bool exists(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

bool failWith(std::string& error, int code)
{
    error = std::strerror(code);
    return false;
}

mode_t currentUmask()
{
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// The encoder hands over the file in pieces; the first failed write is kept and the rest skipped.
struct FileSink {
    FILE* file = nullptr;
    int error = 0;
};

void writeToFile(void* context, void* data, int size)
{
    FileSink& sink = *static_cast<FileSink*>(context);
    if (sink.error != 0 || size <= 0) {
        return;
    }
    errno = 0;
    if (std::fwrite(data, 1, static_cast<std::size_t>(size), sink.file) != static_cast<std::size_t>(size)) {
        sink.error = errno != 0 ? errno : EIO;
    }
}

} // namespace

std::string screenshotFileName(const std::tm& t)
{
    char name[64];
    std::snprintf(name, sizeof name, "strandora-%04d%02d%02d-%02d%02d%02d.png", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return name;
}

std::string freeScreenshotPath(const std::string& directory, const std::string& fileName)
{
    const std::string prefix = directory.empty() ? std::string() : directory + "/";
    std::string path = prefix + fileName;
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
    if (width <= 0 || height <= 0 || bottomUpRgb == nullptr || width > INT_MAX / 3) {
        error = "the picture is empty";
        return false;
    }
    const std::size_t slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string pattern = directory + "/." + base + ".tmp-XXXXXX";
    std::vector<char> tempName(pattern.begin(), pattern.end());
    tempName.push_back('\0');
    const int fd = mkstemp(tempName.data());
    if (fd < 0) {
        return failWith(error, errno);
    }
    FileSink sink;
    sink.file = fdopen(fd, "wb");
    if (sink.file == nullptr) {
        const int saved = errno;
        close(fd);
        unlink(tempName.data());
        return failWith(error, saved);
    }

    const int stride = width * 3;
    std::vector<unsigned char> topDown(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height));
    for (int row = 0; row < height; ++row) {
        std::memcpy(&topDown[static_cast<std::size_t>(row) * stride],
                    bottomUpRgb + static_cast<std::size_t>(height - 1 - row) * stride,
                    static_cast<std::size_t>(stride));
    }
    const bool encoded = stbi_write_png_to_func(writeToFile, &sink, width, height, 3, topDown.data(), stride) != 0;

    int failure = sink.error;
    if (failure == 0 && !encoded) {
        failure = ENOMEM; // the encoder fails only when it cannot get memory
    }
    errno = 0;
    if (failure == 0 && (std::fflush(sink.file) != 0 || std::ferror(sink.file) != 0)) {
        failure = errno != 0 ? errno : EIO;
    }
    // mkstemp made the file private; give it the permissions an ordinary new file gets.
    if (failure == 0 && (fchmod(fileno(sink.file), 0666 & ~currentUmask()) != 0 || fsync(fileno(sink.file)) != 0)) {
        failure = errno;
    }
    if (std::fclose(sink.file) != 0 && failure == 0) {
        failure = errno;
    }
    if (failure == 0 && std::rename(tempName.data(), path.c_str()) != 0) {
        failure = errno;
    }
    if (failure != 0) {
        unlink(tempName.data());
        return failWith(error, failure);
    }
    return true;
}

std::string workingDirectory()
{
    std::vector<char> buffer(PATH_MAX);
    if (getcwd(buffer.data(), buffer.size()) == nullptr) {
        return ".";
    }
    return buffer.data();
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
