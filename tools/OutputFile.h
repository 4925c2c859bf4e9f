#pragma once

#include <cstdio>
#include <string>

// An output that appears whole or not at all. A regular file is written to a temporary file in
// the same directory and renamed over the target on success, so a failed or interrupted run never
// leaves a half-written file behind. Standard output, devices and pipes are written directly.
struct OutputFile {
    FILE* file = nullptr;
    std::string path;     // where the data ends up
    std::string tempPath; // the file being written when it is renamed at the end, else empty
    bool ownsFile = false;
    int mode = 0666; // permissions the finished file gets
};

// "-" means standardOutput. On failure, error says why in a few words ("Is a directory", ...).
bool openOutputFile(OutputFile& out, const std::string& path, FILE* standardOutput, std::string& error);

// Flushes and closes, then puts the file in place; any write error seen so far fails it, and a
// failed commit removes the temporary file.
bool commitOutputFile(OutputFile& out, std::string& error);

// Closes and removes whatever was written. Safe to call after a commit or on an unopened output.
void discardOutputFile(OutputFile& out);
