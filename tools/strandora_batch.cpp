// strandora-batch: runs one scene without a window, prints a summary, optionally writes the state.
#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "tools/BatchOptions.h"
#include "tools/BatchRun.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;

extern "C" void requestStop(int) { stopRequested = 1; }

} // namespace

int main(int argc, char** argv)
{
    const ParsedArguments parsed = parseBatchArguments(argc, argv);
    if (parsed.action == ParsedArguments::ShowHelp) {
        std::fputs(batchUsage().c_str(), stdout);
        return 0;
    }
    if (parsed.action == ParsedArguments::Fail) {
        return reportUsageError(stderr, parsed.error);
    }

    // The model prints its own console lines (" Edges: ..." at a build, degenerate frames while
    // stepping) with printf. Keep the tool's standard output for the summary and the data alone:
    // write those through a duplicate of it, and point descriptor 1 at standard error, where the
    // model's lines then go.
    std::fflush(stdout);
    const int toolOut = dup(STDOUT_FILENO);
    FILE* out = toolOut >= 0 ? fdopen(toolOut, "w") : nullptr;
    if (out == nullptr || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        std::perror("strandora-batch: standard output");
        return 1;
    }

    // A signal stops the run between steps, so the partial output can be removed.
    struct sigaction action = {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(signal, &action, nullptr);
    }

    BatchStreams streams;
    streams.out = out;
    streams.err = stderr;
    streams.progress = isatty(STDERR_FILENO) != 0;
    streams.stop = &stopRequested;
    int status = runBatch(parsed.options, streams);
    std::fflush(stdout);
    if (std::fclose(out) != 0 && status == 0) {
        std::perror("strandora-batch: writing standard output");
        status = 1;
    }
    return status;
}
