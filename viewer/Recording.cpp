/*
 * Writes the rod's states as a numbered VTK series in a folder of its own. startRecording makes
 * the folder, opens the series and writes state 0; recordState then adds one file per call until
 * stopRecording or a failed write ends it. The on flag gates the later calls, and the written
 * count serves both as the next file's number and as the total reported.
 */
#include "viewer/Recording.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "rod/SceneTable.h"
#include "viewer/Screenshot.h"

namespace {

std::string recordingHeader(const RodModel& model, int sceneType)
{
    const SceneInfo* scene = sceneInfo(sceneType);
    char text[512];
    // 17 significant digits let each double be read back exactly. The temporary string behind the
    // scene's name lives until the call returns, so its pointer stays valid here; text beyond the
    // buffer is cut off.
    std::snprintf(text, sizeof text,
                  "strandora window recording:\nscene = %d\nscene_name = %s\npoints = %d\nsolver = %s\n"
                  "time_step = %.17g s\niterations = %d\nbend_u = %.17g\nbend_v = %.17g\ntwist = %.17g\n"
                  "units: time s, positions m, velocity m/s, frame unit vectors, twist no unit",
                  sceneType, scene != nullptr ? std::string(scene->name).c_str() : "?", model.pointCount,
                  model.solver == RodSolver::Iterative ? "iterative" : "direct", model.timeStep, model.iterationCount,
                  model.bend_u, model.bend_v, model.twist);
    return text;
}

} // namespace

bool makeRecordingFolder(const std::string& base, const std::tm& t, std::string& folder, std::string& error)
{
    folder = (base.empty() ? std::string(".") : base) + "/" + recordingsFolderName;
    if (!makeFolder(folder, error)) {
        return false;
    }
    const std::string stamp = localTimeStamp(t);
    // A second recording within the same second gets a folder of its own.
    for (int n = 1; n < 1000; ++n) {
        const std::string path = folder + "/" + stamp + (n == 1 ? std::string() : "-" + std::to_string(n));
        // mkdir is itself the test for existence, so two recordings cannot take the same folder.
        // Only EEXIST leads to the next name, up to the suffix -999; another error ends the
        // search, with folder set to the path that failed.
        if (mkdir(path.c_str(), 0755) == 0) {
            folder = path;
            return true;
        }
        if (errno != EEXIST) {
            folder = path;
            error = std::strerror(errno);
            return false;
        }
    }
    error = "too many recordings in this second";
    return false;
}

bool startRecording(Recording& recording, const std::string& base, const std::tm& localTime, const RodModel& model,
                    int sceneType)
{
    // Ends a running recording first, so that its count and path are printed before the reset
    // clears them.
    stopRecording(recording);
    recording = Recording();
    std::string error;
    if (!makeRecordingFolder(base, localTime, recording.folder, error)) {
        std::printf(" recording failed: %s: %s \n", recording.folder.c_str(), error.c_str());
        return false;
    }
    const std::string index = recording.folder + "/rod.pvd";
    if (!startVtkSeries(recording.series, index, recordingHeader(model, sceneType), error) ||
        !writeVtkStep(recording.series, 0, model, error)) {
        std::printf(" recording failed: %s: %s \n", recording.series.failedPath.c_str(), error.c_str());
        return false;
    }
    // Set only once the index and state 0 are written, so after a failed start recordState and
    // stopRecording do nothing.
    recording.on = true;
    recording.written = 1;
    std::printf(" recording: %s \n", index.c_str());
    return true;
}

void recordState(Recording& recording, const RodModel& model)
{
    if (!recording.on) {
        return;
    }
    std::string error;
    if (!writeVtkStep(recording.series, recording.written, model, error)) {
        std::printf(" recording failed: %s: %s \n", recording.series.failedPath.c_str(), error.c_str());
        // Stops before the count goes up, so the number printed leaves out the state that failed.
        stopRecording(recording);
        return;
    }
    ++recording.written;
}

void stopRecording(Recording& recording)
{
    if (!recording.on) {
        return;
    }
    recording.on = false;
    std::printf(" recording stopped: %lld states in %s \n", recording.written, recording.series.indexPath.c_str());
}
