// strandora-validate: the physics proof of the direct solver. Prints one table of checks against
// theory, each check's time on standard error, and exits 0 only when every row passes.
#include <cstdio>

#include "tools/Validation.h"

int main()
{
    const std::vector<ValidationRow> rows = runValidation(stderr);
    std::fputs(formatTable(rows).c_str(), stdout);
    if (std::fflush(stdout) != 0) {
        std::perror("strandora-validate: standard output");
        return 1;
    }
    return allPass(rows) ? 0 : 1;
}
