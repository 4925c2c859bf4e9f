// strandora-validate: the physics proof of the direct solver. Prints one table of checks against
// theory, each check's time on standard error, and exits 0 only when every row passes. The checks
// stop stepping once validationTimeLimit has passed, and fail; a step that never returns ends the
// program at twice that, with a line on standard error and exit status 1.
#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "tools/Validation.h"

namespace {

extern "C" void stopOverdue(int)
{
    static const char message[] = "strandora-validate: stopped, a step took past twice the time limit\n";
    const ssize_t written = write(STDERR_FILENO, message, sizeof message - 1);
    (void)written;
    _exit(1);
}

} // namespace

int main()
{
    std::signal(SIGALRM, stopOverdue);
    alarm(static_cast<unsigned int>(2.0 * validationTimeLimit));
    const std::vector<ValidationRow> rows = runValidation(stderr);
    alarm(0);
    std::fputs(formatTable(rows).c_str(), stdout);
    if (std::fflush(stdout) != 0) {
        std::perror("strandora-validate: standard output");
        return 1;
    }
    return allPass(rows) ? 0 : 1;
}
