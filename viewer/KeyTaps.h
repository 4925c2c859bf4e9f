#pragma once

#include <bitset>

// The panel's toolkit reads which keys are down once a frame, so a key pressed and released between
// two frames (a short tap, or a tap sent by a program) would never be seen by a text field: Enter,
// Backspace or an arrow would be lost. This keeps such a tap down for the one frame that follows it,
// as if it had been held that long.
struct KeyTaps {
    static constexpr int keyLimit = 512; // GLFW's key codes are below this
    std::bitset<keyLimit> pressed;       // pressed since the last frame began
    std::bitset<keyLimit> tapped;        // pressed and released since the last frame began
    std::bitset<keyLimit> held;          // shown down by the last frame only because it was tapped
    std::bitset<keyLimit> down;          // down now, by the events
};

// Every key event, with GLFW's codes, as it arrives.
void noteKeyEvent(KeyTaps& taps, int key, int action);

// At the start of a frame, on the toolkit's key-down table of keyCount entries (already updated by
// the events): a tap shows as down for this frame; a key shown down for the last frame's tap is let
// go unless it is down again.
void applyKeyTaps(KeyTaps& taps, bool* keysDown, int keyCount);
