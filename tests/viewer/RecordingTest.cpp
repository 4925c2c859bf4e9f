/*
 * Checks recording against real files: states of a small rod model are written as numbered files
 * and listed in an index, which is then read back and compared. Each test records into its own
 * temporary folder with a fixed time, so folder and file names are known beforehand. The printed
 * lines are captured and checked along with the files.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "RodFixtures.h"
#include "TestSupport.h"
#include "io/XmlCheck.h"
#include "viewer/Recording.h"

namespace fs = std::filesystem;

namespace {

struct TempFolder {
    fs::path path;
    TempFolder()
    {
        // mkdtemp replaces the X's in pattern itself, so once it succeeds pattern holds the name
        // of the folder made.
        std::string pattern = testing::TempDir() + "strandora-record-XXXXXX";
        path = mkdtemp(pattern.data()) != nullptr ? pattern : "";
    }
    ~TempFolder() { fs::remove_all(path); }
};

// Toggled on, every step goes into a series of its own folder; toggled off, the series stays valid.
TEST(Recording, WritesASeriesPerRecordingInAFolderOfItsTime)
{
    // Declared first, so it is destroyed last and the folder goes only after recording.
    TempFolder dir;
    RodModel model = pinnedRod(5, true, false);
    Recording recording;
    const std::string said = capturedStdout([&] {
        ASSERT_TRUE(startRecording(recording, dir.path.string(), someTime(), model, 0));
        // Starting already writes state 0, so three steps make four states, rod_000000 to
        // rod_000003.
        for (int step = 0; step < 3; ++step) {
            model.SimulationStep();
            recordState(recording, model);
        }
        stopRecording(recording);
    });
    const fs::path folder = dir.path / "recordings" / "20240305-070809";
    EXPECT_NE(said.find(" recording: " + (folder / "rod.pvd").string() + " \n"), std::string::npos) << said;
    EXPECT_NE(said.find(" recording stopped: 4 states in "), std::string::npos) << said;
    EXPECT_FALSE(recording.on);
    const std::string index = readFile(folder / "rod.pvd");
    EXPECT_EQ(xmlProblem(index), "");
    EXPECT_EQ(collectionFiles(index),
              (std::vector<std::string>{"rod_000000.vtp", "rod_000001.vtp", "rod_000002.vtp", "rod_000003.vtp"}));

    // A second recording within the same second keeps the first.
    capturedStdout([&] { ASSERT_TRUE(startRecording(recording, dir.path.string(), someTime(), model, 0)); });
    EXPECT_TRUE(fs::exists(dir.path / "recordings" / "20240305-070809-2" / "rod_000000.vtp"));
    EXPECT_EQ(collectionFiles(readFile(folder / "rod.pvd")).size(), 4u);
}

TEST(Recording, FailuresSayWhyAndEndTheRecording)
{
    TempFolder dir;
    RodModel model = pinnedRod(5, true, false);
    Recording recording;

    // The temporary stream closes at the end of the statement, so the plain file is on disk before
    // the recording starts.
    std::ofstream(dir.path / "recordings") << "in the way";
    std::string said =
        capturedStdout([&] { EXPECT_FALSE(startRecording(recording, dir.path.string(), someTime(), model, 0)); });
    EXPECT_NE(said.find(" recording failed: " + (dir.path / "recordings").string() + ": not a folder \n"),
              std::string::npos)
        << said;
    EXPECT_FALSE(recording.on);
    fs::remove(dir.path / "recordings");

    // A write that fails mid-recording turns it off; what was written stays listed.
    capturedStdout([&] { ASSERT_TRUE(startRecording(recording, dir.path.string(), someTime(), model, 0)); });
    const fs::path folder = dir.path / "recordings" / "20240305-070809";
    // State 0 is written at the start, so the next file is number 1; a directory of that name
    // makes opening it for writing fail.
    fs::create_directory(folder / "rod_000001.vtp");
    said = capturedStdout([&] { recordState(recording, model); });
    EXPECT_NE(said.find(" recording failed: " + (folder / "rod_000001.vtp").string() + ": Is a directory \n"),
              std::string::npos)
        << said;
    EXPECT_FALSE(recording.on);
    EXPECT_EQ(collectionFiles(readFile(folder / "rod.pvd")), std::vector<std::string>{"rod_000000.vtp"});
}

} // namespace
