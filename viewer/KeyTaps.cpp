/*
 * Key events gather in bitsets between frames; each frame start replays a finished tap as one
 * frame down, then lets go.
 */
#include "viewer/KeyTaps.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

void noteKeyEvent(KeyTaps& taps, int key, int action)
{
    // GLFW_KEY_UNKNOWN is -1, which would index outside the bitsets.
    if (key < 0 || key >= KeyTaps::keyLimit) {
        return;
    }
    const auto k = static_cast<std::size_t>(key);
    if (action == GLFW_PRESS) {
        taps.pressed.set(k);
        taps.down.set(k);
    } else if (action == GLFW_RELEASE) {
        taps.down.reset(k);
        // The release of a key held across a frame start is no tap, as pressed was cleared there.
        if (taps.pressed.test(k)) {
            taps.tapped.set(k);
        }
    }
}

void applyKeyTaps(KeyTaps& taps, bool* keysDown, int keyCount)
{
    for (int key = 0; key < keyCount && key < KeyTaps::keyLimit; ++key) {
        const auto k = static_cast<std::size_t>(key);
        if (taps.tapped.test(k)) {
            keysDown[key] = true;
            taps.held.set(k);
        } else if (taps.held.test(k)) {
            keysDown[key] = taps.down.test(k);
            taps.held.reset(k);
        }
    }
    // held and down stay, since the next call needs them to end the tap.
    taps.pressed.reset();
    taps.tapped.reset();
}
