#include <GL/glew.h>

#include <GLFW/glfw3.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "viewer/Callbacks.h"
#include "viewer/Globals.h"
#include "viewer/Input.h"
#include "viewer/MainLoop.h"
#include "viewer/MonotonicClock.h"
#include "viewer/Panel.h"
#include "viewer/Recording.h"
#include "viewer/Renderer.h"
#include "viewer/Screenshot.h"
#include "viewer/Startup.h"

namespace {

// The console stays open until the user has read the message; it is flushed first so that it shows
// during the wait even when the output goes to a pipe.
[[noreturn]] void failStartup(const char* message, bool terminateGlfw)
{
    std::puts(message);
    std::fflush(stdout);
    std::getchar();
    if (terminateGlfw) {
        glfwTerminate();
    }
    std::exit(1);
}

} // namespace

int main(int argc, char** argv)
{
    // Each console line reaches a pipe or a file when it is printed, not at exit.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    std::setvbuf(stderr, nullptr, _IOLBF, BUFSIZ);
    // A scene file as the only argument opens it; a bad one is refused before any window opens.
    if (argc > 2) {
        std::fputs("usage: strandora [SCENE_FILE.toml|SCENE_FILE.json]\n", stderr);
        return 2;
    }
    if (argc == 2 && !openSceneFile(viewer, argv[1])) {
        return 2; // its line is on the console
    }
    printBanner();
    glfwSetErrorCallback(errorCallback);
    if (!glfwInit()) {
        failStartup("ERROR: glfwInit failed.", false);
    }

    applyStartView(viewer);
    glfwWindowHint(GLFW_SAMPLES, 4);
    window = glfwCreateWindow(viewer.windowWidth, viewer.windowHeight, "[Strandora]", nullptr, nullptr);
    if (window == nullptr) {
        failStartup("ERROR: glfwCreateWindow failed.", true);
    }
    glfwMakeContextCurrent(window);

    glfwSetScrollCallback(window, scrollCallback);
    glfwSetWindowSizeCallback(window, windowSizeCallback);
    glfwSetKeyCallback(window, keyCallback);
    glfwSetMouseButtonCallback(window, mouseButtonCallback);
    glfwSetCursorPosCallback(window, cursorPositionCallback);
    glfwSetCursorEnterCallback(window, cursorEnterCallback);
    glfwSwapInterval(1);

    const GLenum glewStatus = glewInit();
    if (glewStatus != GLEW_OK) {
        std::fprintf(stderr, "Error: %s\n", reinterpret_cast<const char*>(glewGetErrorString(glewStatus)));
    }

    startFrameTimer(frameTiming, static_cast<float>(glfwGetTime() * 1000.0), monotonicCounterFrequency(),
                    monotonicCounter());
    setupOpenGlState();
    buildSelectedScene(viewer, rodModel);
    // After the viewer's callbacks are registered: the panel's take their place and call them first.
    initPanel(window);

    Recording recording;
    while (!glfwWindowShouldClose(window)) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        const PassPlan plan = planPass(viewer, rodModel);
        if (plan.built) {
            clearHistories(diagnostics);
        }
        // A new rod starts its clock again: it gets a series of its own.
        if (viewer.recordingToggleRequested || (plan.built && recording.on)) {
            const bool start = viewer.recordingToggleRequested ? !recording.on : true;
            viewer.recordingToggleRequested = false;
            stopRecording(recording);
            if (start) {
                const std::time_t now = std::time(nullptr);
                std::tm local{};
                localtime_r(&now, &local);
                startRecording(recording, workingDirectory(), local, rodModel, viewer.builtSceneType);
            }
        }
        if (plan.step) {
            const std::int64_t start = monotonicCounter();
            rodModel.SimulationStep();
            const double ms = static_cast<double>(monotonicCounter() - start) * 1000.0 /
                              static_cast<double>(monotonicCounterFrequency());
            recordStep(diagnostics, rodModel, ms);
            recordState(recording, rodModel);
            if (plan.singleStep) {
                reportSingleStep(rodModel);
            }
        }
        viewer.recording = recording.on;
        followRod(viewer, rodModel);
        drawFrame();
        drawPanel();
        if (viewer.screenshotRequested) {
            viewer.screenshotRequested = false;
            saveWindowPicture();
        }
        glfwSwapBuffers(window);
        glfwPollEvents();
        if (viewer.closeRequested) {
            glfwSetWindowShouldClose(window, GLFW_TRUE);
        }
    }

    stopRecording(recording);
    shutdownPanel();
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
