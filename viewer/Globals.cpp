#include "viewer/Globals.h"

RodModel rodModel;
ViewerState viewer;
FrameTiming frameTiming;
StepDiagnostics diagnostics;
GLFWwindow* window = nullptr;
