// The one writer of whole-or-nothing files, used by the headless tool and the viewer's screenshots.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "tools/OutputFile.h"

namespace {

namespace fs = std::filesystem;

class OutputFileTest : public testing::Test {
  protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/strandora-output-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
            out.push_back(e.path().filename().string());
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    static std::string read(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path dir;
};

mode_t currentUmask()
{
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

} // namespace

// While it is written the target is untouched and the data sits under a short name of its own,
// which works for a target name at the file system's limit; the commit puts it in place with the
// permissions of an ordinary new file, or those of the file it replaces.
TEST_F(OutputFileTest, CommitsWholeUnderTheTargetNameWithOrdinaryPermissions)
{
    for (const std::size_t length : {std::size_t(8), std::size_t(244), std::size_t(255)}) {
        SCOPED_TRACE(length);
        const fs::path target = dir / std::string(length, 'n');
        OutputFile out;
        std::string error;
        ASSERT_TRUE(openOutputFile(out, target.string(), -1, error)) << error;
        ASSERT_FALSE(out.tempPath.empty());
        EXPECT_EQ(fs::path(out.tempPath).parent_path(), dir);
        EXPECT_EQ(fs::path(out.tempPath).filename().string().size(), std::string(outputTempPrefix).size() + 6);
        const std::string big(200000, 'x'); // more than the buffer holds: part of it is on disk already
        EXPECT_TRUE(writeOutput(out, big));
        EXPECT_TRUE(writeOutput(out, "end\n"));
        EXPECT_FALSE(fs::exists(target));
        ASSERT_TRUE(commitOutputFile(out, error)) << error;
        EXPECT_EQ(read(target), big + "end\n");
        EXPECT_EQ(fs::status(target).permissions(), static_cast<fs::perms>(0666 & ~currentUmask()));
        EXPECT_EQ(names().size(), 1u);
        fs::remove(target);
    }

    const fs::path kept = dir / "kept.csv";
    std::ofstream(kept) << "previous\n";
    fs::permissions(kept, static_cast<fs::perms>(0640));
    OutputFile out;
    std::string error;
    ASSERT_TRUE(openOutputFile(out, kept.string(), -1, error)) << error;
    writeOutput(out, "new\n");
    ASSERT_TRUE(commitOutputFile(out, error)) << error;
    EXPECT_EQ(read(kept), "new\n");
    EXPECT_EQ(fs::status(kept).permissions(), static_cast<fs::perms>(0640));
}

// A write that fails part way (here past a file-size limit) fails the commit and leaves nothing,
// and the file it would have replaced stays whole; a discarded output leaves nothing either.
TEST_F(OutputFileTest, AFailedOrDiscardedWriteLeavesNoPartialFile)
{
    const fs::path target = dir / "state.csv";
    std::ofstream(target) << "previous\n";
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 4096;
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    OutputFile out;
    std::string error;
    const bool opened = openOutputFile(out, target.string(), -1, error);
    const bool written = writeOutput(out, std::string(100000, 'x'));
    const bool committed = commitOutputFile(out, error);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    ASSERT_TRUE(opened);
    EXPECT_FALSE(written);
    EXPECT_FALSE(committed);
    EXPECT_EQ(error, "File too large");
    EXPECT_EQ(read(target), "previous\n");
    EXPECT_EQ(names(), std::vector<std::string>{"state.csv"});

    ASSERT_TRUE(openOutputFile(out, (dir / "other.csv").string(), -1, error));
    writeOutput(out, std::string(100000, 'y'));
    discardOutputFile(out);
    EXPECT_EQ(names(), std::vector<std::string>{"state.csv"});
}

// A raised stop flag ends a write that no reader drains, promptly, and the partial file goes.
TEST_F(OutputFileTest, AStopRequestEndsAWriteBlockedOnAFullPipe)
{
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    volatile std::sig_atomic_t stop = 0;
    OutputFile out;
    std::string error;
    ASSERT_TRUE(openOutputFile(out, "-", pipeEnds[1], error, &stop));
    EXPECT_TRUE(out.waitsForRoom);
    std::thread raiser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop = 1;
    });
    const auto start = std::chrono::steady_clock::now();
    writeOutput(out, std::string(1 << 20, 'z')); // far more than a pipe holds
    const bool flushed = flushOutput(out);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    raiser.join();
    EXPECT_FALSE(flushed);
    EXPECT_TRUE(out.stopped);
    EXPECT_LT(seconds, 1.0);
    // What the pipe took is counted: the reader has exactly that much.
    EXPECT_GT(out.bytesWritten, 0u);
    EXPECT_LT(out.bytesWritten, 1u << 20);
    EXPECT_FALSE(commitOutputFile(out, error));
    close(pipeEnds[0]);
    close(pipeEnds[1]);

    // Into a temporary file: the stop leaves nothing behind once discarded.
    stop = 1;
    ASSERT_TRUE(openOutputFile(out, (dir / "state.csv").string(), -1, error, &stop));
    EXPECT_FALSE(writeOutput(out, std::string(100000, 'w')));
    EXPECT_TRUE(out.stopped);
    discardOutputFile(out);
    EXPECT_TRUE(names().empty());
}
