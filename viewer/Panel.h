#pragma once

struct GLFWwindow;

// The in-window panel. Its widgets only fill in requests; the viewer's own operations carry them out.

// Sets up Dear ImGui on the window. Its GLFW callbacks are installed over the viewer's and call
// them first, so every event still reaches the viewer's handlers, which then ask the panel whether
// it claims the event.
void initPanel(GLFWwindow* window);
// One frame of the panel, drawn over the scene: call after the scene and before the buffer swap.
void drawPanel();
void shutdownPanel();

// Whether the panel claims the mouse (the pointer is over it, or a drag began on it) or the
// keyboard (one of its fields is being edited), as of the last frame.
bool panelWantsMouse();
bool panelWantsKeyboard();

// Every key event, whoever it reaches: a tap shorter than a frame still reaches the panel's fields.
void notePanelKey(int key, int action);
