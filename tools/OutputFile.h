#pragma once

#include <csignal>
#include <cstddef>
#include <string>

// An output that appears whole or not at all, shared by every program that writes a file. A
// regular file is written to a temporary file of a short fixed-length name in the same directory
// and renamed over the target on success, so a failed or interrupted run never leaves a
// half-written file behind, and any target name the file system accepts can be written. Standard
// output, devices and pipes are written directly.
//
// Writing watches a stop flag (raised by a signal handler): a pipe, terminal or socket is written a
// little at a time and only once poll reports room, so a stop request is seen within a tenth of a
// second even while no reader takes the data.
struct OutputFile {
    int fd = -1;
    std::string path;     // where the data ends up
    std::string tempPath; // the file being written when it is renamed at the end, else empty
    bool ownsFd = false;
    bool waitsForRoom = false;           // not a regular file: poll before each small write
    int mode = 0666;                     // permissions the finished file gets
    int error = 0;                       // errno of the first failed write, 0 while every write went through
    bool stopped = false;                // a write was cut short by the stop flag
    unsigned long long bytesWritten = 0; // bytes the file has taken so far
    std::string buffer;
    const volatile std::sig_atomic_t* stop = nullptr;
};

// The fixed-length name of the temporary files, before mkstemp's six characters.
constexpr const char* outputTempPrefix = ".strandora-";

// Opens the output. "-" means the descriptor standardOutput when that is not negative; otherwise it
// is an ordinary file name. stop, when given, is the flag that cuts writing short. On failure,
// error says why in a few words ("Is a directory", ...).
bool openOutputFile(OutputFile& out, const std::string& path, int standardOutput, std::string& error,
                    const volatile std::sig_atomic_t* stop = nullptr);

// Appends data; it reaches the file in large pieces, or at the latest at a flush or the commit.
// Returns false once any write has failed or been stopped; later writes are then skipped.
bool writeOutput(OutputFile& out, const char* data, std::size_t size);
inline bool writeOutput(OutputFile& out, const std::string& text) { return writeOutput(out, text.data(), text.size()); }

// Hands everything buffered to the file now; false as for writeOutput.
bool flushOutput(OutputFile& out);

// Flushes, then puts the file in place with the permissions of an ordinary new file (or those of
// the file it replaces); any write error seen so far fails it, and a failed commit removes the
// temporary file.
bool commitOutputFile(OutputFile& out, std::string& error);

// Closes and removes whatever was written to a temporary file; output written directly stays.
// Safe to call after a commit or on an unopened output.
void discardOutputFile(OutputFile& out);

// Appends the shortest text that reads back as the same double, so that a reader of a state file
// gets the state exactly.
void appendNumber(std::string& text, double value);
