/*
 * Prepares the console banner, the opening view and an optional OpenGL call. The key help is a
 * table, so the banner and other readers take the same lines.
 */
#include "viewer/Startup.h"

#include <cstdio>

#include "viewer/Input.h"

const char* const bannerKeyHelp[] = {
    " [F1],[F2].. - create test scene 1,2... ",
    " [R] - reset ",
    " [F] - draw mode ",
    " [space bar] - pause ",
    " Ctrl + left drag on the rod - pull a point",
    "   (running or paused; the point under the pointer shows orange)",
    "",
    " NumPad Keys:",
    " [7]/[4] increment/decrement bend_u",
    " [8]/[5] increment/decrement bend_v",
    " [9]/[6] increment/decrement twist",
};
// sizeof gives the count only where the array's initialiser is visible, so the count is exported
// beside the table and follows it when a line is added.
const int bannerKeyHelpLines = static_cast<int>(sizeof bannerKeyHelp / sizeof bannerKeyHelp[0]);

void printBanner()
{
    std::puts(" Strandora by Tavik. ");
    std::puts("  https://strandora.org");
    std::putchar('\n');
    for (int i = 0; i < bannerKeyHelpLines; ++i) {
        if (bannerKeyHelp[i][0] == '\0') {
            std::putchar('\n');
        } else {
            std::puts(bannerKeyHelp[i]);
        }
    }
    std::putchar('\n');
    std::putchar('\n');
}

void applyStartView(ViewerState& state)
{
    restoreStartView(state);
    // main creates the window from these two values, so they are set before that call.
    state.windowWidth = 1024;
    state.windowHeight = 1024;
}

bool setBlendEquationIfLoaded(BlendEquationFunction blendEquation, unsigned int mode)
{
    if (blendEquation == nullptr) {
        return false;
    }
    blendEquation(mode);
    return true;
}
