#include "viewer/Startup.h"

#include <cstdio>

void printBanner()
{
    std::puts(" Strandora by Tavik. ");
    std::puts("  https://strandora.org");
    std::putchar('\n');
    std::puts(" [F1],[F2].. - create test scene 1,2... ");
    std::puts(" [R] - reset ");
    std::puts(" [F] - draw mode ");
    std::puts(" [space bar] - pause ");
    std::putchar('\n');
    std::puts(" NumPad Keys:");
    std::puts(" [7]/[4] increment/decrement bend_u");
    std::puts(" [8]/[5] increment/decrement bend_v");
    std::puts(" [9]/[6] increment/decrement twist");
    std::putchar('\n');
    std::putchar('\n');
}

void applyStartView(ViewerState& state)
{
    state.cameraDistance = 20.0f;
    state.cameraYaw = -1.2f;
    state.cameraPitch = -0.25f;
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
