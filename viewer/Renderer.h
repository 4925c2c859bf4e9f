#pragma once

// The fixed-function state and the two lights, set once while the modelview matrix is the identity.
void setupOpenGlState();

// One frame: timing and title, projection and camera, grid and rod.
void drawFrame();

// Reads the finished frame from the back buffer, before it is swapped, and saves it as a PNG in the
// working directory with a time-stamped name.
void saveWindowPicture();
