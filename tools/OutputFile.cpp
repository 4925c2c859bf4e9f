#include "tools/OutputFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string directoryOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseNameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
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

} // namespace

bool openOutputFile(OutputFile& out, const std::string& path, FILE* standardOutput, std::string& error)
{
    out = OutputFile();
    if (path == "-") {
        out.file = standardOutput;
        out.path = path;
        return true;
    }
    if (path.empty() || path.back() == '/') {
        return failWith(error, "names a directory");
    }

    // Follow a symbolic link so that the link stays and its target gets the data.
    std::string target = path;
    struct stat info;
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
            out.file = std::fopen(target.c_str(), "w");
            if (out.file == nullptr) {
                return failWith(error, std::strerror(errno));
            }
            out.ownsFile = true;
            return true;
        }
        if (access(target.c_str(), W_OK) != 0) {
            return failWith(error, std::strerror(errno));
        }
        out.mode = static_cast<int>(info.st_mode & 07777);
    } else if (errno != ENOENT) {
        return failWith(error, std::strerror(errno));
    }

    std::string pattern = directoryOf(target) + "/." + baseNameOf(target) + ".tmp-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        return failWith(error, std::strerror(errno));
    }
    out.tempPath = name.data();
    out.file = fdopen(fd, "w");
    if (out.file == nullptr) {
        const int saved = errno;
        close(fd);
        unlink(out.tempPath.c_str());
        out.tempPath.clear();
        return failWith(error, std::strerror(saved));
    }
    out.ownsFile = true;
    return true;
}

bool commitOutputFile(OutputFile& out, std::string& error)
{
    if (out.file == nullptr) {
        return failWith(error, "no output is open");
    }
    errno = 0;
    bool ok = std::fflush(out.file) == 0 && std::ferror(out.file) == 0;
    int saved = ok ? 0 : (errno != 0 ? errno : EIO);
    if (!out.tempPath.empty() && ok) {
        // mkstemp made the file private; give it the permissions an ordinary new file would have.
        if (fchmod(fileno(out.file), static_cast<mode_t>(out.mode)) != 0 || fsync(fileno(out.file)) != 0) {
            ok = false;
            saved = errno;
        }
    }
    if (out.ownsFile) {
        if (std::fclose(out.file) != 0 && ok) {
            ok = false;
            saved = errno;
        }
    }
    out.file = nullptr;
    if (ok && !out.tempPath.empty() && std::rename(out.tempPath.c_str(), out.path.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        if (!out.tempPath.empty()) {
            unlink(out.tempPath.c_str());
        }
        out.tempPath.clear();
        return failWith(error, std::strerror(saved));
    }
    out.tempPath.clear();
    return true;
}

void discardOutputFile(OutputFile& out)
{
    if (out.file != nullptr && out.ownsFile) {
        std::fclose(out.file);
    }
    out.file = nullptr;
    if (!out.tempPath.empty()) {
        unlink(out.tempPath.c_str());
        out.tempPath.clear();
    }
}
