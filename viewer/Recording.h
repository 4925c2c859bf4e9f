#pragma once

#include <ctime>
#include <string>

#include "io/VtkSeries.h"
#include "rod/RodModel.h"

// The panel's Record toggle: while on, every state the window steps to is written as a VTK series
// (io/VtkSeries.h) that ParaView opens, in base/recordings/<YYYYMMDD-HHMMSS>/rod.pvd.
struct Recording {
    bool on = false;
    VtkSeries series;
    std::string folder;
    long long written = 0; // states written so far; the next file's number
};

// The folder a recording goes to, "recordings", is made when missing (and ignored by git in the
// checkout); in it a folder of the local time, or of the time with -2, -3 ... when that exists.
constexpr const char* recordingsFolderName = "recordings";
bool makeRecordingFolder(const std::string& base, const std::tm& localTime, std::string& folder, std::string& error);

// Starts a recording with the model's current state as its first file; prints
// " recording: PATH " or " recording failed: PATH: REASON " and returns whether it started.
bool startRecording(Recording& recording, const std::string& base, const std::tm& localTime, const RodModel& model,
                    int sceneType);

// Writes the model's state into a recording that is on. A failed write ends the recording and says
// why on the console; the files written so far stay a valid series.
void recordState(Recording& recording, const RodModel& model);

// Ends a recording that is on, saying how many states it holds and where.
void stopRecording(Recording& recording);
