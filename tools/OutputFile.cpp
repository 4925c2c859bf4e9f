#include "tools/OutputFile.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Data is handed to a regular file in pieces of this size; smaller appends wait in the buffer.
constexpr std::size_t bufferLimit = 1 << 16;
// How long one wait for room lasts before the stop flag is looked at again.
constexpr int pollMilliseconds = 100;

std::string directoryOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool failWith(std::string& error, const char* reason)
{
    error = reason;
    return false;
}

mode_t currentUmask()
{
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

bool stopRequested(const OutputFile& out) { return out.stop != nullptr && *out.stop != 0; }

// Writes all of data unless a write fails or the stop flag goes up. A pipe takes at most PIPE_BUF
// bytes after poll has reported room, which it accepts without blocking, so no write can hold the
// program past a stop request; poll itself gives up every tenth of a second to look at the flag.
bool sendToFile(OutputFile& out, const char* data, std::size_t size)
{
    while (size > 0) {
        if (stopRequested(out)) {
            out.stopped = true;
            return false;
        }
        if (out.waitsForRoom) {
            pollfd p{out.fd, POLLOUT, 0};
            const int ready = poll(&p, 1, pollMilliseconds);
            if (ready < 0 && errno != EINTR) {
                out.error = errno;
                return false;
            }
            if (ready <= 0) {
                continue;
            }
            // POLLERR or POLLHUP: the write below reports what went wrong.
        }
        const std::size_t chunk = out.waitsForRoom ? std::min<std::size_t>(size, PIPE_BUF) : size;
        const ssize_t n = write(out.fd, data, chunk);
        if (n < 0) {
            if (errno == EINTR || (errno == EAGAIN && out.waitsForRoom)) {
                continue;
            }
            out.error = errno;
            return false;
        }
        if (n == 0) {
            out.error = EIO;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
        out.bytesWritten += static_cast<unsigned long long>(n);
    }
    return true;
}

bool failed(const OutputFile& out) { return out.error != 0 || out.stopped; }

// The temporary file beside target could not be made (errno made): the reason as it concerns the
// target, which is what the user named. errno alone speaks of the temporary file: "No such file or
// directory" for a target that exists, in a directory that takes no new files (/proc).
std::string whyNoTemporaryFile(const std::string& target, int made)
{
    struct stat info;
    if (stat(target.c_str(), &info) == 0) {
        // The superuser passes every permission check, yet a file without a write bit is one marked
        // read-only, as a special file system's files are.
        if ((info.st_mode & 0222) == 0) {
            char mode[64];
            std::snprintf(mode, sizeof mode, "the file is read-only (mode %04o)",
                          static_cast<unsigned int>(info.st_mode & 07777));
            return mode;
        }
        return std::string("replacing it needs a new file in its directory, which refused one: ") + std::strerror(made);
    }
    if (stat(directoryOf(target).c_str(), &info) != 0) {
        return std::strerror(errno); // no such directory: the path itself is wrong
    }
    if (made == ENOENT) {
        return "its directory takes no new files";
    }
    return std::string("cannot create a file in its directory: ") + std::strerror(made);
}

void closeOwned(OutputFile& out)
{
    if (out.fd >= 0 && out.ownsFd) {
        close(out.fd);
    }
    out.fd = -1;
}

} // namespace

bool openOutputFile(OutputFile& out, const std::string& path, int standardOutput, std::string& error,
                    const volatile std::sig_atomic_t* stop)
{
    out = OutputFile();
    out.stop = stop;
    struct stat info;
    if (path == "-" && standardOutput >= 0) {
        out.fd = standardOutput;
        out.path = path;
        out.waitsForRoom = fstat(standardOutput, &info) != 0 || !S_ISREG(info.st_mode);
        return true;
    }
    if (path.empty() || path.back() == '/') {
        return failWith(error, "names a directory");
    }

    // Follow a symbolic link so that the link stays and its target gets the data.
    std::string target = path;
    if (lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        char resolved[PATH_MAX];
        if (realpath(path.c_str(), resolved) != nullptr) {
            target = resolved;
        } else if (errno != ENOENT) {
            return failWith(error, std::strerror(errno));
        }
        // A dangling link is left as it is: the new file replaces it.
    }

    out.path = target;
    out.mode = static_cast<int>(0666 & ~currentUmask());
    if (stat(target.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            return failWith(error, std::strerror(EISDIR));
        }
        if (!S_ISREG(info.st_mode)) {
            // A device or a pipe: there is nothing to replace, and renaming over it would destroy it.
            out.fd = open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
            if (out.fd < 0) {
                return failWith(error, std::strerror(errno));
            }
            out.ownsFd = true;
            out.waitsForRoom = true;
            return true;
        }
        if (access(target.c_str(), W_OK) != 0) {
            return failWith(error, std::strerror(errno));
        }
        out.mode = static_cast<int>(info.st_mode & 07777);
    } else if (errno != ENOENT) {
        return failWith(error, std::strerror(errno));
    }

    // A short name of its own rather than the target's name with a suffix: that would pass the
    // file-name limit for targets near it.
    const std::string pattern = directoryOf(target) + "/" + outputTempPrefix + "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        error = whyNoTemporaryFile(target, errno);
        return false;
    }
    out.fd = fd;
    out.tempPath = name.data();
    out.ownsFd = true;
    return true;
}

bool writeOutput(OutputFile& out, const char* data, std::size_t size)
{
    if (out.fd < 0 || failed(out)) {
        return false;
    }
    out.buffer.append(data, size);
    if (out.buffer.size() >= bufferLimit) {
        return flushOutput(out);
    }
    return true;
}

bool flushOutput(OutputFile& out)
{
    if (out.fd < 0 || failed(out)) {
        return false;
    }
    const bool sent = sendToFile(out, out.buffer.data(), out.buffer.size());
    out.buffer.clear();
    return sent;
}

bool commitOutputFile(OutputFile& out, std::string& error)
{
    if (out.fd < 0) {
        return failWith(error, "no output is open");
    }
    flushOutput(out);
    bool ok = !failed(out);
    int saved = out.stopped ? EINTR : out.error;
    if (ok && !out.tempPath.empty()) {
        // mkstemp made the file private; give it the permissions an ordinary new file would have.
        if (fchmod(out.fd, static_cast<mode_t>(out.mode)) != 0 || fsync(out.fd) != 0) {
            ok = false;
            saved = errno;
        }
    }
    if (out.ownsFd && close(out.fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    out.fd = -1;
    if (ok && !out.tempPath.empty() && std::rename(out.tempPath.c_str(), out.path.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    if (!out.tempPath.empty() && !ok) {
        unlink(out.tempPath.c_str());
    }
    out.tempPath.clear();
    if (!ok) {
        return failWith(error, std::strerror(saved));
    }
    return true;
}

void discardOutputFile(OutputFile& out)
{
    closeOwned(out);
    out.buffer.clear();
    if (!out.tempPath.empty()) {
        unlink(out.tempPath.c_str());
        out.tempPath.clear();
    }
}

void appendNumber(std::string& text, double value)
{
    char digits[32];
    const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, value);
    text.append(digits, r.ptr);
}
