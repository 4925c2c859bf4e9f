#include "viewer/Globals.h"

RodModel rodModel;
ViewerState viewer;
FrameTiming frameTiming;
GLFWwindow* window = nullptr;
