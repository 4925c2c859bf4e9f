// strandora-batch: runs one scene without a window, prints a summary, optionally writes the state.
#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "rod/Console.h"
#include "tools/BatchOptions.h"
#include "tools/BatchRun.h"
#include "tools/BatchSceneFile.h"
#include "tools/WorldRun.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;

extern "C" void requestStop(int) { stopRequested = 1; }

// The model's console lines (" Edges: ..." at a build, degenerate frames while stepping) go to
// standard error, so that standard output carries the summary or the data alone.
void toStandardError(void*, const char* text) { std::fputs(text, stderr); }

void installStopHandlers()
{
    // A signal stops the run between steps or in the middle of a write, so the partial output can
    // be removed. Without SA_RESTART a blocked system call returns, and the writer polls in short
    // waits besides, so the request takes effect at once even while no reader drains a pipe.
    struct sigaction action = {};
    action.sa_handler = requestStop;
    action.sa_flags = 0;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(signal, &action, nullptr);
    }
}

// A scene of many rods runs a world, with options of its own.
int runWorld(int argc, char** argv)
{
    WorldRunOptions options;
    bool help = false;
    const std::string error = parseWorldRunArguments(argc, argv, options, help);
    if (help) {
        std::fputs(worldRunUsage().c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (!error.empty()) {
        return reportUsageError(stderr, error);
    }
    setConsoleSink(toStandardError, nullptr);
    installStopHandlers();
    return runWorldScene(options, stdout, stderr, STDOUT_FILENO, &stopRequested);
}

} // namespace

int main(int argc, char** argv)
{
    if (asksForWorldScene(argc, argv)) {
        return runWorld(argc, argv);
    }
    const ParsedArguments parsed = parseBatchCommandLine(argc, argv);
    if (parsed.action == ParsedArguments::ShowHelp) {
        std::fputs(batchUsage().c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (parsed.action == ParsedArguments::Fail) {
        return reportUsageError(stderr, parsed.error);
    }
    setConsoleSink(toStandardError, nullptr);
    installStopHandlers();

    BatchStreams streams;
    streams.out = STDOUT_FILENO;
    streams.err = stderr;
    streams.progress = isatty(STDERR_FILENO) != 0;
    streams.stop = &stopRequested;
    return runBatch(parsed.options, streams);
}
