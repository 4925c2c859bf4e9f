/*
 * Hands GLFW's events to the input functions that work on the shared viewer and rodModel. Keys,
 * buttons, motion and scrolling first pass a test that weighs the panel's claim on the keyboard or
 * mouse.
 */
#include "viewer/Callbacks.h"

#include <cstdio>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "viewer/Globals.h"
#include "viewer/Input.h"
#include "viewer/Panel.h"

// Standard error is line-buffered and the description has no newline of its own: flushed, it shows
// at once.
void errorCallback(int /*error*/, const char* description)
{
    std::fputs(description, stderr);
    std::fflush(stderr);
}

void windowSizeCallback(GLFWwindow* /*w*/, int width, int height) { handleWindowSize(viewer, width, height); }

void keyCallback(GLFWwindow* /*w*/, int key, int /*scancode*/, int action, int /*mods*/)
{
    // Noted before the test, so the panel learns of keys the viewer gets as well.
    notePanelKey(key, action);
    if (keyReachesViewer(key, panelWantsKeyboard())) {
        handleKey(viewer, rodModel, key, action);
    }
}

void mouseButtonCallback(GLFWwindow* w, int button, int action, int mods)
{
    if (!buttonReachesViewer(action, panelWantsMouse())) {
        return;
    }
    // GLFW gives a button event no position, so it is asked for here. The handler's result is the
    // cursor mode to set.
    double x = 0.0;
    double y = 0.0;
    glfwGetCursorPos(w, &x, &y);
    glfwSetInputMode(w, GLFW_CURSOR, handlePointerButton(viewer, rodModel, button, action, mods, x, y));
}

void cursorPositionCallback(GLFWwindow* /*w*/, double x, double y)
{
    // Runs for every move, even one the viewer's motion handling does not get.
    notePointer(viewer, x, y, !panelWantsMouse());
    if (motionReachesViewer(viewer, panelWantsMouse())) {
        handlePointerMotion(viewer, x, y);
    }
}

void scrollCallback(GLFWwindow* w, double /*xoffset*/, double yoffset)
{
    if (scrollReachesViewer(panelWantsMouse())) {
        double x = 0.0;
        double y = 0.0;
        glfwGetCursorPos(w, &x, &y);
        zoomAtPointer(viewer, rodModel, yoffset, x, y);
    }
}

void cursorEnterCallback(GLFWwindow* /*w*/, int entered)
{
    if (entered == 0) {
        // Only leaving is handled here.
        viewer.pointerInScene = false;
    }
}
