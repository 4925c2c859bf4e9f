#pragma once

struct GLFWwindow;

// GLFW's callbacks: each forwards to the viewer's input handling on the global state, unless the
// panel claims the event.
void errorCallback(int error, const char* description);
void windowSizeCallback(GLFWwindow* w, int width, int height);
void keyCallback(GLFWwindow* w, int key, int scancode, int action, int mods);
void mouseButtonCallback(GLFWwindow* w, int button, int action, int mods);
void cursorPositionCallback(GLFWwindow* w, double x, double y);
void scrollCallback(GLFWwindow* w, double xoffset, double yoffset);
void cursorEnterCallback(GLFWwindow* w, int entered);
