/*
 * Defines the viewer's shared objects; window is null until assigned.
 */
#include "viewer/Globals.h"

RodModel rodModel;
ViewerState viewer;
FrameTiming frameTiming;
StepDiagnostics diagnostics;
CantileverTheory cantileverTheory;
GLFWwindow* window = nullptr;
