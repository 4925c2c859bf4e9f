#pragma once

#include "rod/RodModel.h"
#include "viewer/Diagnostics.h"
#include "viewer/FrameTiming.h"
#include "viewer/TheoryOverlay.h"
#include "viewer/ViewerState.h"

struct GLFWwindow;

// The program's state: one model, one viewer, one window, all used on the main thread only.
extern RodModel rodModel;
extern ViewerState viewer;
extern FrameTiming frameTiming;
extern StepDiagnostics diagnostics;
extern CantileverTheory cantileverTheory;
extern GLFWwindow* window;
