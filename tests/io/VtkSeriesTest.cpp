/*
 * Tests the writer of a VTK time series: a .pvd collection file that lists one .vtp file per
 * written step. Each test works in its own temporary directory, starts a series, writes steps from
 * a small pinned rod and reads the results back through the XML helpers. The series object carries
 * the state from the start call to each step call, including what was last written and which path
 * failed.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "RodFixtures.h"
#include "TestSupport.h"
#include "io/VtkSeries.h"
#include "io/XmlCheck.h"

namespace fs = std::filesystem;

namespace {

class VtkSeriesFiles : public testing::Test {
  protected:
    void SetUp() override
    {
        // mkdtemp overwrites the trailing X characters with the name it chose, so this must be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/strandora-vtk-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        model = pinnedRod(5, true, false);
    }
    void TearDown() override { fs::remove_all(dir); }

    // The collection is well formed and lists exactly `expected`, each a well-formed file that exists.
    void expectValidSeries(const fs::path& index, const std::vector<std::string>& expected)
    {
        const std::string text = readFile(index);
        EXPECT_EQ(xmlProblem(text), "") << text;
        // The order counts as well as the names, because the two lists are compared as vectors.
        EXPECT_EQ(collectionFiles(text), expected);
        for (const std::string& file : expected) {
            ASSERT_TRUE(fs::is_regular_file(dir / file)) << file;
            EXPECT_EQ(xmlProblem(readFile(dir / file)), "") << file;
        }
        for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
            // rfind with position 0 can only match at the start, so this is a prefix test: 0 means
            // that the name begins with the temporary prefix.
            EXPECT_NE(e.path().filename().string().rfind(".strandora-", 0), 0u) << "temporary file left";
        }
    }

    fs::path dir;
    RodModel model;
};

// However a run ends early, the collection lists only the steps whose files are there whole.
TEST_F(VtkSeriesFiles, ASeriesCutShortStaysValid)
{
    // The series is given the address of this flag at the start, so a value set later is seen by
    // the next write. The type is the one a signal handler may set.
    volatile std::sig_atomic_t stop = 0;
    const struct {
        const char* name;
        bool blockThirdFile; // a directory where the third step file goes: its write fails
        bool raiseStop;      // the run is told to stop before the third step is written
        const char* error;
    } cases[] = {
        {"write failure", true, false, "Is a directory"},
        {"stop request", false, true, "Interrupted system call"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        fs::create_directory(dir);
        stop = 0;
        const fs::path index = dir / "run.pvd";
        VtkSeries series;
        std::string error;
        ASSERT_TRUE(startVtkSeries(series, index.string(), "scene = 0", error, &stop)) << error;
        // The collection must be valid before the first step too, as an empty list.
        expectValidSeries(index, {});
        for (long long step = 0; step < 2; ++step) {
            ASSERT_TRUE(writeVtkStep(series, step, model, error)) << error;
            model.SimulationStep();
        }
        if (c.blockThirdFile) {
            // A directory already holding the name of step 2 makes that write fail while the
            // directory around it stays writable.
            fs::create_directory(dir / "run_000002.vtp");
        }
        stop = c.raiseStop ? 1 : 0;
        EXPECT_FALSE(writeVtkStep(series, 2, model, error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(series.stopped, c.raiseStop);
        EXPECT_EQ(series.failedPath, (dir / "run_000002.vtp").string());
        // Steps 0 and 1 were written, so 1 stays the last good step, and the collection must still
        // list just those two files.
        EXPECT_EQ(series.lastWrittenStep, 1);
        expectValidSeries(index, {"run_000000.vtp", "run_000001.vtp"});
    }
}

// Settings text and file names that XML cannot hold as they are still give well-formed files whose
// collection names the real files.
TEST_F(VtkSeriesFiles, HeadersAndNamesAreMadeSafeForXml)
{
    const fs::path index = dir / "a&b \"<c>\".pvd";
    VtkSeries series;
    std::string error;
    ASSERT_TRUE(startVtkSeries(series, index.string(), "end_turns = --1 -->\n<tag> & more -", error)) << error;
    ASSERT_TRUE(writeVtkStep(series, 0, model, error)) << error;
    // Step numbers are padded to at least six digits and never cut: 0 becomes 000000, while
    // 1234567 keeps its seven.
    ASSERT_TRUE(writeVtkStep(series, 1234567, model, error)) << error;
    expectValidSeries(index, {"a&b \"<c>\"_000000.vtp", "a&b \"<c>\"_1234567.vtp"});
    // XML forbids two hyphens in a row inside a comment, so a space is put between them: "--1 -->"
    // is stored as "- -1 - ->" and cannot end the comment early.
    EXPECT_NE(readFile(dir / "a&b \"<c>\"_000000.vtp").find("end_turns = - -1 - ->"), std::string::npos);
}

TEST_F(VtkSeriesFiles, AnIndexThatIsNoCollectionOrCannotBeWrittenIsRefused)
{
    const struct {
        std::string path;
        const char* error;
    } cases[] = {
        {(dir / "run.vtp").string(), "expected a file name ending in .pvd"},
        {(dir / "run").string(), "expected a file name ending in .pvd"},
        {(dir / ".pvd").string(), "expected a file name ending in .pvd"},
        {(dir / "missing" / "run.pvd").string(), "No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        VtkSeries series;
        std::string error;
        EXPECT_FALSE(startVtkSeries(series, c.path, "", error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(series.failedPath, c.path);
    }
    // A refused start leaves nothing behind, neither a partial index nor the missing directory.
    EXPECT_TRUE(fs::is_empty(dir));
}

} // namespace
