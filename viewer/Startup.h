#pragma once

#include "viewer/ViewerState.h"

// The banner with the key help, one line per puts.
void printBanner();
// The banner's key help, its lines from the scene keys to the last keypad line; the panel shows them
// too. An empty text is a blank line.
extern const char* const bannerKeyHelp[];
extern const int bannerKeyHelpLines;

// The view the program opens with: 20 units away, turned -1.2 about y and -0.25 about x, in a
// 1024 by 1024 window.
void applyStartView(ViewerState& state);

// Calls blendEquation(mode) when the extension loader provided it; a failed load can leave the
// entry point empty, and start-up goes on without it. Returns whether it was called.
using BlendEquationFunction = void (*)(unsigned int mode);
bool setBlendEquationIfLoaded(BlendEquationFunction blendEquation, unsigned int mode);
