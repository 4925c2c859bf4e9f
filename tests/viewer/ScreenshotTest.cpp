/*
 * Checks how screenshots are named, written as PNG and reported when they fail, using real files
 * in a temporary directory. Pixels made bottom row first go through the saving code, and the file
 * is decoded again with stb_image to compare the rows. Listing the directory afterwards shows
 * whether anything else was left behind. The last test changes a limit and a signal handler of the
 * whole process and puts both back before it checks its results.
 */
#include "TestSupport.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <stb_image.h>

#include "viewer/Screenshot.h"

namespace {

// A fresh directory, removed with what is left in it.
struct TempDirectory {
    std::string path;
    TempDirectory()
    {
        std::string pattern = testing::TempDir() + "strandora-shot-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        // mkdtemp needs a writable string with a terminator, which the copied characters lack.
        name.push_back('\0');
        path = mkdtemp(name.data()) != nullptr ? name.data() : "";
    }
    ~TempDirectory()
    {
        // The names are all collected before the first unlink, so the directory is not being read
        // while it changes. Neither unlink nor rmdir takes away a filled subdirectory, so a test
        // that makes one has to empty and remove it itself.
        for (const std::string& f : files()) {
            unlink((path + "/" + f).c_str());
        }
        rmdir(path.c_str());
    }
    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        if (DIR* d = opendir(path.c_str())) {
            while (dirent* e = readdir(d)) {
                const std::string name = e->d_name;
                if (name != "." && name != "..") {
                    names.push_back(name);
                }
            }
            closedir(d);
        }
        return names;
    }
    void touch(const std::string& name) const { std::ofstream(path + "/" + name) << "x"; }
};

// Rows bottom first, as OpenGL reads them; each pixel's colour says where it is.
std::vector<unsigned char> picture(int width, int height)
{
    std::vector<unsigned char> p(static_cast<std::size_t>(width) * height * 3);
    for (int row = 0; row < height; ++row) {
        for (int col = 0; col < width; ++col) {
            unsigned char* px = &p[(static_cast<std::size_t>(row) * width + col) * 3];
            // In a picture of 5 by 3, row 2 and column 4 give 80, 120 and 138, the last being 66 *
            // 37 = 2442 cut to a byte. A flipped, shifted or channel-swapped picture therefore
            // differs from this one.
            px[0] = static_cast<unsigned char>(row * 40);
            px[1] = static_cast<unsigned char>(col * 30);
            px[2] = static_cast<unsigned char>((row * 7 + col * 13) * 37);
        }
    }
    return p;
}

} // namespace

TEST(Screenshot, TimeStampedNameThatKeepsEarlierPictures)
{
    EXPECT_EQ(screenshotFileName(someTime()), "strandora-20240305-070809.png");

    TempDirectory dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string name = "strandora-20240305-070809.png";
    EXPECT_EQ(freeScreenshotPath(dir.path, name), dir.path + "/" + name);
    // With the plain name taken the suffix starts at 2, and it counts on when that name is taken
    // too.
    dir.touch(name);
    EXPECT_EQ(freeScreenshotPath(dir.path, name), dir.path + "/strandora-20240305-070809-2.png");
    dir.touch("strandora-20240305-070809-2.png");
    EXPECT_EQ(freeScreenshotPath(dir.path, name), dir.path + "/strandora-20240305-070809-3.png");
}

TEST(Screenshot, WritesAPngTopRowFirstAndPrintsItsPath)
{
    TempDirectory dir;
    const int width = 5, height = 3;
    const std::vector<unsigned char> pixels = picture(width, height);
    const std::string printed =
        capturedStdout([&] { EXPECT_TRUE(saveScreenshot(dir.path, someTime(), width, height, pixels.data())); });
    const std::string path = dir.path + "/strandora-20240305-070809.png";
    EXPECT_EQ(printed, " screenshot: " + path + " \n");
    EXPECT_EQ(dir.files(), std::vector<std::string>{"strandora-20240305-070809.png"}) << "no temporary file left";

    std::ifstream in(path, std::ios::binary);
    char signature[8] = {};
    in.read(signature, 8);
    // The length is given because the eight bytes read have no terminator.
    EXPECT_EQ(std::string(signature, 8), std::string("\x89PNG\r\n\x1a\n", 8));

    int w = 0, h = 0, channels = 0;
    unsigned char* decoded = stbi_load(path.c_str(), &w, &h, &channels, 3);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(w, width);
    EXPECT_EQ(h, height);
    for (int row = 0; row < height; ++row) {
        const std::size_t stride = static_cast<std::size_t>(width) * 3;
        // Row 0 of the file is the top, the last row in memory: with height 3 and a stride of 15
        // it is compared with the bytes from 30 on.
        EXPECT_EQ(0, std::memcmp(decoded + row * stride, pixels.data() + (height - 1 - row) * stride, stride))
            << "row " << row << " of the file is not row " << height - 1 - row << " from the bottom";
    }
    stbi_image_free(decoded);

    // An ordinary file's permissions, not the temporary file's private ones.
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // umask can only be read by setting it, so the old value is put back at once. A mask of 022
    // makes the expected mode 0644.
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
}

// Pictures go to a folder of their own, made on the first picture and reused after; a file where
// the folder should be is reported, not written over or into.
TEST(Screenshot, FolderMadeOnDemandAndAFileInTheWaySaysSo)
{
    TempDirectory dir;
    std::string folder, error;
    ASSERT_TRUE(makeScreenshotFolder(dir.path, folder, error)) << error;
    EXPECT_EQ(folder, dir.path + "/screenshots");
    struct stat info;
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    const std::vector<unsigned char> pixels = picture(2, 2);
    capturedStdout([&] { EXPECT_TRUE(saveScreenshot(folder, someTime(), 2, 2, pixels.data())); });
    EXPECT_TRUE(makeScreenshotFolder(dir.path, folder, error)) << "an existing folder is used again";
    // rmdir takes only an empty directory, and the name must be free for the plain file made next.
    unlink((folder + "/strandora-20240305-070809.png").c_str());
    ASSERT_EQ(rmdir(folder.c_str()), 0) << "only the picture was in the folder";

    dir.touch("screenshots");
    EXPECT_FALSE(makeScreenshotFolder(dir.path, folder, error));
    EXPECT_EQ(error, "not a folder");
    // Only the last folder of the path is made; a missing parent is an error.
    EXPECT_FALSE(makeScreenshotFolder(dir.path + "/missing", folder, error));
    EXPECT_EQ(error, std::strerror(ENOENT));
}

TEST(Screenshot, FailuresSayWhyAndLeaveNoFile)
{
    TempDirectory dir;
    dir.touch("plain-file");
    const std::vector<unsigned char> pixels = picture(4, 4);
    struct Case {
        const char* name;
        std::string directory;
        int width;
        const unsigned char* data;
        const char* reason;
    };
    // The first two reasons are the system's own texts for ENOENT and ENOTDIR; the last two come
    // from a check of the picture itself.
    const Case cases[] = {
        {"missing directory", dir.path + "/missing", 4, pixels.data(), "No such file or directory"},
        {"directory that is a file", dir.path + "/plain-file", 4, pixels.data(), "Not a directory"},
        {"empty picture", dir.path, 0, pixels.data(), "the picture is empty"},
        {"no pixels", dir.path, 4, nullptr, "the picture is empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string printed =
            capturedStdout([&] { EXPECT_FALSE(saveScreenshot(c.directory, someTime(), c.width, 4, c.data)); });
        EXPECT_EQ(printed,
                  " screenshot failed: " + c.directory + "/strandora-20240305-070809.png: " + c.reason + " \n");
        // The plain file is still the only entry, so no partial or temporary picture stays behind
        // in any case.
        EXPECT_EQ(dir.files(), std::vector<std::string>{"plain-file"});
    }
}

TEST(Screenshot, AWriteThatFailsHalfWayLeavesNothing)
{
    TempDirectory dir;
    // Noise does not compress: the file outgrows a 512-byte size limit part way through.
    std::vector<unsigned char> noise(64 * 64 * 3);
    unsigned int seed = 12345;
    for (unsigned char& b : noise) {
        // Unsigned arithmetic wraps, so the fixed seed gives the same noise on every run. The byte
        // is taken from bits 16 to 23, as the low bits of such a generator repeat quickly.
        seed = seed * 1103515245u + 12345u;
        b = static_cast<unsigned char>(seed >> 16);
    }
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // Only the soft limit is lowered: an ordinary process may raise it again up to the hard limit,
    // but could not restore a lowered hard limit.
    small.rlim_cur = 512;
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN); // a write past the limit then fails with EFBIG
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string error;
    const bool written = writePngFile(dir.path + "/big.png", 64, 64, noise.data(), error);
    // Restored before the checks, since the limit holds for every file the process writes,
    // including a test report or redirected output.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(written);
    EXPECT_EQ(error, "File too large");
    EXPECT_TRUE(dir.files().empty());
}
