/*
 * Feeds the viewer's input handlers GLFW key, button, cursor, scroll and resize values as plain
 * arguments, with no window open, and checks what they leave in ViewerState and RodModel. Key
 * tests also capture standard output, since some keys report the value they changed. In the mouse
 * tests order matters: a button press picks the kind of drag and stores the cursor position, and
 * each later motion is measured from the stored position. The KeyTaps test alternates key events
 * with one applyKeyTaps call per frame, against a bool array that plays the toolkit's own key
 * table.
 */
#include "TestSupport.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "math/Constants.h"
#include "rod/SettingRanges.h"
#include "viewer/Camera.h"
#include "viewer/Input.h"
#include "viewer/KeyTaps.h"

namespace {

// What one key event leaves behind, starting from the program's defaults.
struct KeyCase {
    // Put into the failure trace by SCOPED_TRACE, so a failing row can be told from the others.
    const char* name;
    int key;
    int action;
    // From here on the fields hold the state expected after the event, not its input.
    int drawMode;
    bool reinitRequested;
    int sceneType;
    bool simulationRunning;
    unsigned int requestedPointCount;
    double bendU, bendV, twist, groundHeight;
    // The exact standard output, spaces and newline included. An empty string means the event must
    // print nothing.
    const char* printed;
};

// Short names that keep each row of the table below readable.
constexpr int press = GLFW_PRESS;
constexpr int repeat = GLFW_REPEAT;
constexpr int release = GLFW_RELEASE;

} // namespace

// Each row sends one event to a fresh ViewerState and RodModel, so rows don't build on each other
// and can be added or reordered freely. A row spells out the whole expected state, which also
// catches a key that changes something it shouldn't. The values show the steps: 2 for the point
// count, 0.1 for the bends and the ground, 0.05 for the twist (-0.05 goes to 0.0 or -0.1).
TEST(KeyHandling, EachKeyPressRepeatAndRelease)
{
    // Defaults: mode 0, no rebuild, scene 0, running, 99 points, bend -0.4/-0.4, twist -0.05, ground 0.
    const KeyCase cases[] = {
        {"F press", GLFW_KEY_F, press, 1, false, 0, true, 99, -0.4, -0.4, -0.05, 0.0, ""},
        {"F repeat", GLFW_KEY_F, repeat, 0, false, 0, true, 99, -0.4, -0.4, -0.05, 0.0, ""},
        {"F release", GLFW_KEY_F, release, 0, false, 0, true, 99, -0.4, -0.4, -0.05, 0.0, ""},
        {"R press", GLFW_KEY_R, press, 0, true, 0, true, 99, -0.4, -0.4, -0.05, 0.0, "reinit \n"},
        {"R repeat", GLFW_KEY_R, repeat, 0, false, 0, true, 99, -0.4, -0.4, -0.05, 0.0, ""},
        {"F1 press", GLFW_KEY_F1, press, 0, true, 0, true, 99, -0.4, -0.4, -0.05, 0.0, ""},
        {"F2 press", GLFW_KEY_F2, press, 0, true, 1, true, 99, -0.4, -0.4, -0.05, 0.0, ""},
        {"F5 press", GLFW_KEY_F5, press, 0, true, 4, true, 99, -0.4, -0.4, -0.05, 0.0, ""},
        {"F12 press", GLFW_KEY_F12, press, 0, true, 11, true, 99, -0.4, -0.4, -0.05, 0.0, ""},
        {"F3 repeat", GLFW_KEY_F3, repeat, 0, false, 0, true, 99, -0.4, -0.4, -0.05, 0.0, ""},
        {"F13 press", GLFW_KEY_F13, press, 0, false, 0, true, 99, -0.4, -0.4, -0.05, 0.0, ""},
        {"space press", GLFW_KEY_SPACE, press, 0, false, 0, false, 99, -0.4, -0.4, -0.05, 0.0, ""},
        {"space repeat", GLFW_KEY_SPACE, repeat, 0, false, 0, true, 99, -0.4, -0.4, -0.05, 0.0, ""},
        {"keypad plus press", GLFW_KEY_KP_ADD, press, 0, true, 0, true, 101, -0.4, -0.4, -0.05, 0.0, ""},
        {"keypad plus repeat", GLFW_KEY_KP_ADD, repeat, 0, true, 0, true, 101, -0.4, -0.4, -0.05, 0.0, ""},
        {"keypad plus release", GLFW_KEY_KP_ADD, release, 0, false, 0, true, 99, -0.4, -0.4, -0.05, 0.0, ""},
        {"equal press", GLFW_KEY_EQUAL, press, 0, true, 0, true, 101, -0.4, -0.4, -0.05, 0.0, ""},
        {"equal repeat", GLFW_KEY_EQUAL, repeat, 0, true, 0, true, 101, -0.4, -0.4, -0.05, 0.0, ""},
        {"minus press", GLFW_KEY_MINUS, press, 0, true, 0, true, 97, -0.4, -0.4, -0.05, 0.0, ""},
        {"keypad minus repeat", GLFW_KEY_KP_SUBTRACT, repeat, 0, true, 0, true, 97, -0.4, -0.4, -0.05, 0.0, ""},
        {"minus release", GLFW_KEY_MINUS, release, 0, false, 0, true, 99, -0.4, -0.4, -0.05, 0.0, ""},
        {"keypad 7 press", GLFW_KEY_KP_7, press, 0, false, 0, true, 99, -0.3, -0.4, -0.05, 0.0,
         " bend_u: -0.300000 \n"},
        {"keypad 4 repeat", GLFW_KEY_KP_4, repeat, 0, false, 0, true, 99, -0.5, -0.4, -0.05, 0.0,
         " bend_u: -0.500000 \n"},
        {"keypad 8 press", GLFW_KEY_KP_8, press, 0, false, 0, true, 99, -0.4, -0.3, -0.05, 0.0,
         " bend_v: -0.300000 \n"},
        {"keypad 5 press", GLFW_KEY_KP_5, press, 0, false, 0, true, 99, -0.4, -0.5, -0.05, 0.0,
         " bend_v: -0.500000 \n"},
        {"keypad 9 press", GLFW_KEY_KP_9, press, 0, false, 0, true, 99, -0.4, -0.4, 0.0, 0.0, " twist: 0.000000 \n"},
        {"keypad 6 press", GLFW_KEY_KP_6, press, 0, false, 0, true, 99, -0.4, -0.4, -0.1, 0.0, " twist: -0.100000 \n"},
        {"keypad 7 release", GLFW_KEY_KP_7, release, 0, false, 0, true, 99, -0.4, -0.4, -0.05, 0.0, ""},
        {"up press", GLFW_KEY_UP, press, 0, false, 0, true, 99, -0.4, -0.4, -0.05, 0.1, " ground_height: 0.100000 \n"},
        {"down repeat", GLFW_KEY_DOWN, repeat, 0, false, 0, true, 99, -0.4, -0.4, -0.05, -0.1,
         " ground_height: -0.100000 \n"},
        {"down release", GLFW_KEY_DOWN, release, 0, false, 0, true, 99, -0.4, -0.4, -0.05, 0.0, ""},
        {"unbound key", GLFW_KEY_Q, press, 0, false, 0, true, 99, -0.4, -0.4, -0.05, 0.0, ""},
        // The main keyboard's digits are not the keypad's.
        {"main 7 press", GLFW_KEY_7, press, 0, false, 0, true, 99, -0.4, -0.4, -0.05, 0.0, ""},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        ViewerState state;
        RodModel model;
        // The handler runs inside the capture, so the state checked below is the state after the
        // event.
        const std::string printed = capturedStdout([&] { handleKey(state, model, c.key, c.action); });
        EXPECT_EQ(state.drawMode, c.drawMode);
        EXPECT_EQ(state.reinitRequested, c.reinitRequested);
        EXPECT_EQ(state.sceneType, c.sceneType);
        EXPECT_EQ(state.simulationRunning, c.simulationRunning);
        EXPECT_EQ(state.requestedPointCount, c.requestedPointCount);
        // The steps are sums of doubles: -0.4 + 0.1 is not exactly the literal -0.3, hence a
        // tolerance instead of equality.
        EXPECT_NEAR(model.bend_u, c.bendU, 1e-12);
        EXPECT_NEAR(model.bend_v, c.bendV, 1e-12);
        EXPECT_NEAR(model.twist, c.twist, 1e-12);
        EXPECT_NEAR(model.ground_height, c.groundHeight, 1e-12);
        EXPECT_EQ(printed, c.printed);
        // No row uses a camera key, so the target must still be exactly at the origin.
        EXPECT_EQ(state.cameraTarget.x, 0.0f);
        EXPECT_EQ(state.cameraTarget.y, 0.0f);
        EXPECT_EQ(state.cameraTarget.z, 0.0f);
    }
}

// Five presses from mode 0 go through all four modes and past the wrap from 3 to 0. The repeat and
// release sent after each press must not advance the mode, or the sequence would run ahead of the
// expected one.
TEST(KeyHandling, DrawModeCyclesOnPressOnly)
{
    ViewerState state;
    RodModel model;
    const int expected[] = {1, 2, 3, 0, 1};
    for (int mode : expected) {
        handleKey(state, model, GLFW_KEY_F, GLFW_PRESS);
        handleKey(state, model, GLFW_KEY_F, GLFW_REPEAT);
        handleKey(state, model, GLFW_KEY_F, GLFW_RELEASE);
        EXPECT_EQ(state.drawMode, mode);
    }
    // A mode out of range falls back to 0 at the next press of any key.
    state.drawMode = 7;
    // Q has no binding, so the return to 0 comes from the range check and not from the cycling
    // done by F.
    handleKey(state, model, GLFW_KEY_Q, GLFW_PRESS);
    EXPECT_EQ(state.drawMode, 0);
}

// A step that would leave 9..421 is held at the bound: 421 + 2 = 423 stays 421, and 9 - 2 = 7
// stays 9. The rebuild is requested even when the count did not change.
TEST(KeyHandling, PointCountStaysWithinItsBoundsAndStillAsksForARebuild)
{
    struct Case {
        unsigned int start;
        int key;
        unsigned int expected;
    };
    const Case cases[] = {{421, GLFW_KEY_KP_ADD, 421},
                          {419, GLFW_KEY_EQUAL, 421},
                          {9, GLFW_KEY_MINUS, 9},
                          {11, GLFW_KEY_KP_SUBTRACT, 9},
                          {99, GLFW_KEY_KP_ADD, 101}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        ViewerState state;
        RodModel model;
        state.requestedPointCount = c.start;
        handleKey(state, model, c.key, GLFW_PRESS);
        EXPECT_EQ(state.requestedPointCount, c.expected);
        EXPECT_TRUE(state.reinitRequested);
    }
    // Held down, the count walks the whole range by twos and stops at the bound.
    ViewerState state;
    RodModel model;
    // From 99 to 421 takes 161 steps of two, so the remaining 139 events push against the upper
    // bound. The way down to 9 takes 206 steps and leaves 94 events at the lower one.
    for (int i = 0; i < 300; ++i) {
        handleKey(state, model, GLFW_KEY_KP_ADD, GLFW_REPEAT);
        // The count starts odd and moves by two, and both bounds are odd, so neither stepping nor
        // clamping may ever make it even.
        EXPECT_EQ(state.requestedPointCount % 2, 1u);
    }
    EXPECT_EQ(state.requestedPointCount, 421u);
    for (int i = 0; i < 300; ++i) {
        handleKey(state, model, GLFW_KEY_MINUS, GLFW_REPEAT);
    }
    EXPECT_EQ(state.requestedPointCount, 9u);
}

// The value is clamped first and printed afterwards, so the output shows what was stored: 0.85 +
// 0.1 = 0.95 becomes 0.9 and prints 0.900000. An event that changes nothing because the value is
// already at its bound still prints it.
TEST(KeyHandling, RestValuesClampToTheirRangeAndPrintTheClampedValue)
{
    ViewerState state;
    RodModel model;
    model.bend_u = 0.85;
    EXPECT_EQ(capturedStdout([&] { handleKey(state, model, GLFW_KEY_KP_7, GLFW_PRESS); }), " bend_u: 0.900000 \n");
    // Exact equality works here because the clamp yields the bound itself and not a rounded sum.
    EXPECT_EQ(model.bend_u, 0.9);
    EXPECT_EQ(capturedStdout([&] { handleKey(state, model, GLFW_KEY_KP_7, GLFW_REPEAT); }), " bend_u: 0.900000 \n");
    EXPECT_EQ(model.bend_u, 0.9);

    model.bend_v = -0.85;
    EXPECT_EQ(capturedStdout([&] { handleKey(state, model, GLFW_KEY_KP_5, GLFW_PRESS); }), " bend_v: -0.900000 \n");
    EXPECT_EQ(model.bend_v, -0.9);

    // The twist moves by 0.05, so 0.89 would reach 0.94 and is cut to 0.9.
    model.twist = 0.89;
    EXPECT_EQ(capturedStdout([&] { handleKey(state, model, GLFW_KEY_KP_9, GLFW_PRESS); }), " twist: 0.900000 \n");
    EXPECT_EQ(model.twist, 0.9);

    // The ground stops at the top of its range.
    model.ground_height = groundHeightRange.high - 0.05;
    EXPECT_EQ(capturedStdout([&] { handleKey(state, model, GLFW_KEY_UP, GLFW_PRESS); }),
              " ground_height: 10.000000 \n");
    EXPECT_EQ(model.ground_height, groundHeightRange.high);
    // The rest values and the ground height change in the running model; unlike the point count,
    // they request no rebuild.
    EXPECT_FALSE(state.reinitRequested);
}

// Releasing space must not undo the pause, and R must leave simulationRunning and the scene alone.
// The last press shows that the pause can still be lifted with the rebuild request pending.
TEST(KeyHandling, RebuildDuringAPauseKeepsThePause)
{
    ViewerState state;
    RodModel model;
    handleKey(state, model, GLFW_KEY_SPACE, GLFW_PRESS);
    handleKey(state, model, GLFW_KEY_SPACE, GLFW_RELEASE);
    handleKey(state, model, GLFW_KEY_R, GLFW_PRESS);
    EXPECT_FALSE(state.simulationRunning);
    EXPECT_TRUE(state.reinitRequested);
    EXPECT_EQ(state.sceneType, 0);
    handleKey(state, model, GLFW_KEY_SPACE, GLFW_PRESS);
    EXPECT_TRUE(state.simulationRunning);
}

// W lowers the target and S raises it, while A and D move it along the view's right direction.
// Turned by a quarter (yaw 1.5707964), that direction is (0, 0, -1), so D moves the target by
// -0.04 in z and not in x.
TEST(KeyHandling, CameraKeysMoveTheTargetOnEveryEvent)
{
    struct Case {
        const char* name;
        int key;
        float yaw;
        float dx, dy, dz; // per event
    };
    const Case cases[] = {
        {"W", GLFW_KEY_W, 0.0f, 0.0f, -0.04f, 0.0f},
        {"S", GLFW_KEY_S, 0.0f, 0.0f, 0.04f, 0.0f},
        {"D", GLFW_KEY_D, 0.0f, 0.04f, 0.0f, 0.0f},
        {"A", GLFW_KEY_A, 0.0f, -0.04f, 0.0f, 0.0f},
        // Sideways follows the view's right direction (cos yaw, 0, -sin yaw).
        {"D turned", GLFW_KEY_D, 1.5707964f, 0.0f, 0.0f, -0.04f},
        {"A turned", GLFW_KEY_A, 1.5707964f, 0.0f, 0.0f, 0.04f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewerState state;
        RodModel model;
        // The expected offsets belong to this distance; change both together.
        state.cameraDistance = 10.0f;
        state.cameraYaw = c.yaw;
        handleKey(state, model, c.key, GLFW_PRESS);
        EXPECT_NEAR(state.cameraTarget.x, c.dx, 1e-6);
        EXPECT_NEAR(state.cameraTarget.y, c.dy, 1e-6);
        EXPECT_NEAR(state.cameraTarget.z, c.dz, 1e-6);
        // Repeat and release move again: a tap moves twice.
        handleKey(state, model, c.key, GLFW_REPEAT);
        handleKey(state, model, c.key, GLFW_RELEASE);
        // Press, repeat and release have each moved the target by one offset, which makes three in
        // total.
        EXPECT_NEAR(state.cameraTarget.x, 3 * c.dx, 1e-6);
        EXPECT_NEAR(state.cameraTarget.y, 3 * c.dy, 1e-6);
        EXPECT_NEAR(state.cameraTarget.z, 3 * c.dz, 1e-6);
    }
}

// The drag codes are 1 for orbit (left), 2 for pan (middle) and 3 for zoom (right), with 0 for no
// drag. A new press of one of these buttons replaces the running drag, and a release ends it
// whichever button it was. The position is stored on every button event, releases included.
TEST(MouseHandling, ButtonsStartAndEndDrags)
{
    struct Case {
        const char* name;
        int button;
        int action;
        int dragBefore;
        int dragAfter;
        int cursorMode;
    };
    const Case cases[] = {
        {"left press", GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0, 1, GLFW_CURSOR_DISABLED},
        {"middle press", GLFW_MOUSE_BUTTON_MIDDLE, GLFW_PRESS, 0, 2, GLFW_CURSOR_DISABLED},
        {"right press", GLFW_MOUSE_BUTTON_RIGHT, GLFW_PRESS, 0, 3, GLFW_CURSOR_DISABLED},
        {"right press during an orbit", GLFW_MOUSE_BUTTON_RIGHT, GLFW_PRESS, 1, 3, GLFW_CURSOR_DISABLED},
        {"other button press", GLFW_MOUSE_BUTTON_4, GLFW_PRESS, 2, 2, GLFW_CURSOR_NORMAL},
        {"left release", GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 1, 0, GLFW_CURSOR_NORMAL},
        {"other button release", GLFW_MOUSE_BUTTON_5, GLFW_RELEASE, 3, 0, GLFW_CURSOR_NORMAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewerState state;
        state.dragMode = c.dragBefore;
        // The cursor mode comes back as the return value, which lets the test check it without a
        // window. The negative y tells truncation from rounding down: -3.7 must give -3, not -4.
        EXPECT_EQ(handleMouseButton(state, c.button, c.action, 100.7, -3.7), c.cursorMode);
        EXPECT_EQ(state.dragMode, c.dragAfter);
        // Truncated towards zero.
        EXPECT_EQ(state.lastCursorX, 100);
        EXPECT_EQ(state.lastCursorY, -3);
    }

    // Left, then right, then releasing the right ends the drag though the left is still held.
    ViewerState state;
    handleMouseButton(state, GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0, 0);
    handleMouseButton(state, GLFW_MOUSE_BUTTON_RIGHT, GLFW_PRESS, 0, 0);
    EXPECT_EQ(handleMouseButton(state, GLFW_MOUSE_BUTTON_RIGHT, GLFW_RELEASE, 0, 0), GLFW_CURSOR_NORMAL);
    EXPECT_EQ(state.dragMode, 0);
}

// Motion outside a drag doesn't even update the stored position, which stays at 0, 0. This is
// harmless only because the press stores its own: from 500 to 499 is one pixel, or 0.007 radians.
// Measured from the old 0 it would be a step of 499 pixels.
TEST(MouseHandling, MotionWithoutADragChangesNothing)
{
    ViewerState state;
    state.cameraDistance = 20.0f;
    handleCursorPosition(state, 300.0, 400.0);
    EXPECT_EQ(state.lastCursorX, 0);
    EXPECT_EQ(state.lastCursorY, 0);
    EXPECT_EQ(state.cameraYaw, 0.0f);
    EXPECT_EQ(state.cameraPitch, 0.0f);
    EXPECT_EQ(state.cameraDistance, 20.0f);

    // The next press reads a fresh position, so the first drag step has no jump.
    handleMouseButton(state, GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 500.0, 500.0);
    handleCursorPosition(state, 499.0, 500.0);
    EXPECT_NEAR(state.cameraYaw, 0.007f, 1e-7);
    EXPECT_EQ(state.cameraPitch, 0.0f);
}

// A step is the stored position minus the new one, at 0.007 radians a pixel, so moving left or up
// gives a positive turn: 10 pixels are 0.07 and 20 are 0.14.
TEST(MouseHandling, OrbitTurnsWrapsYawAndClampsPitch)
{
    ViewerState state;
    handleMouseButton(state, GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 100.0, 100.0);
    // Left and up: dx = 10, dy = 20.
    handleCursorPosition(state, 90.0, 80.0);
    EXPECT_NEAR(state.cameraYaw, 0.07f, 1e-6);
    EXPECT_NEAR(state.cameraPitch, 0.14f, 1e-6);
    EXPECT_EQ(state.lastCursorX, 90);
    EXPECT_EQ(state.lastCursorY, 80);
    // The next step measures from the stored position.
    handleCursorPosition(state, 100.5, 80.0);
    // The new position enters the step with its fraction, 90 - 100.5 = -10.5 pixels or -0.0735,
    // and is truncated to 100 only when stored.
    EXPECT_NEAR(state.cameraYaw, 0.07f - 0.0735f, 1e-6);
    EXPECT_EQ(state.lastCursorX, 100);

    // Past pi the yaw continues from -pi; past pi/2 the pitch stops there.
    state.cameraYaw = 3.1f;
    state.cameraPitch = 1.5f;
    handleCursorPosition(state, 90.0, 60.0);
    // The step is again 10 left and 20 up. The yaw reaches 3.17, past pi, and comes out near
    // -3.113. The pitch would be 1.64 and is cut to the float nearest pi/2.
    EXPECT_NEAR(state.cameraYaw, 3.1f + 0.07f - 2.0 * pi, 1e-5);
    EXPECT_EQ(state.cameraPitch, 1.5707964f);
    state.cameraYaw = -3.1f;
    state.cameraPitch = -1.5f;
    handleCursorPosition(state, 100.0, 80.0);
    EXPECT_NEAR(state.cameraYaw, -3.1f - 0.07f + 2.0 * pi, 1e-5);
    EXPECT_EQ(state.cameraPitch, -1.5707964f);
}

// At distance 10 a pixel moves the target by 0.02, so 5 pixels left give +0.1 in x and 3 up give
// -0.06 in y. With the yaw at 0 the right direction is the x axis, so z stays put.
TEST(MouseHandling, PanMovesTheTargetWithTheMouse)
{
    ViewerState state;
    state.cameraDistance = 10.0f;
    handleMouseButton(state, GLFW_MOUSE_BUTTON_MIDDLE, GLFW_PRESS, 50.0, 50.0);
    // Leftward by 5 and upward by 3: dx = 5, dy = 3.
    handleCursorPosition(state, 45.0, 47.0);
    EXPECT_NEAR(state.cameraTarget.x, 0.1f, 1e-6);
    EXPECT_NEAR(state.cameraTarget.y, -0.06f, 1e-6);
    EXPECT_NEAR(state.cameraTarget.z, 0.0f, 1e-6);
    EXPECT_EQ(state.cameraYaw, 0.0f);
    EXPECT_EQ(state.cameraDistance, 10.0f);
}

TEST(MouseHandling, RightDragAndScrollZoom)
{
    ViewerState state;
    state.cameraDistance = 10.0f;
    handleMouseButton(state, GLFW_MOUSE_BUTTON_RIGHT, GLFW_PRESS, 200.0, 200.0);
    handleCursorPosition(state, 210.0, 200.0);
    // The distance grows by a factor of 1.01 a pixel: 1.01 to the 10th is 1.1046221. Right and up
    // move the eye away, left and down bring it closer, so equal moves right and down cancel out.
    EXPECT_NEAR(state.cameraDistance, 10.0f * 1.1046221f, 1e-4);
    // Down by 10 brings it back.
    handleCursorPosition(state, 210.0, 210.0);
    EXPECT_NEAR(state.cameraDistance, 10.0f, 1e-4);
    EXPECT_EQ(state.cameraYaw, 0.0f);
    EXPECT_EQ(state.cameraTarget.x, 0.0f);

    struct Case {
        double xoffset, yoffset;
        float expected;
    };
    // One step per event whatever its size; sideways moves the eye away.
    const Case scrolls[] = {{0.0, 1.0, 10.0f / 1.1f}, {0.0, 5.0, 10.0f / 1.1f}, {0.0, -1.0, 11.0f}, {1.0, 0.0, 11.0f}};
    // Only the sign of yoffset counts: above zero divides the distance by 1.1, and anything else
    // multiplies it by 1.1, including the 0 of a sideways scroll. Each case starts from a fresh
    // distance of 10.
    for (const Case& c : scrolls) {
        ViewerState s;
        s.cameraDistance = 10.0f;
        handleScroll(s, c.xoffset, c.yoffset);
        EXPECT_NEAR(s.cameraDistance, c.expected, 1e-5);
    }
}

// However many events zoom it, the distance stays within its range, and it comes back from either
// end at once; the target stays finite however far it is panned.
TEST(MouseHandling, CameraStaysWithinItsRange)
{
    ViewerState state;
    state.cameraDistance = 20.0f;
    // Unclamped, 1.1 to the 5000th would exceed the range of a float, so the bound has to hold at
    // each event and not just at the end.
    for (int i = 0; i < 5000; ++i) {
        handleScroll(state, 0.0, -1.0);
    }
    EXPECT_EQ(state.cameraDistance, maxCameraDistance);
    handleScroll(state, 0.0, 1.0);
    EXPECT_NEAR(state.cameraDistance, maxCameraDistance / 1.1f, 1e-2);
    for (int i = 0; i < 5000; ++i) {
        handleScroll(state, 0.0, 1.0);
    }
    EXPECT_EQ(state.cameraDistance, minCameraDistance);

    // A right drag, in one huge step and in many.
    handleMouseButton(state, GLFW_MOUSE_BUTTON_RIGHT, GLFW_PRESS, 0.0, 0.0);
    // A million pixels right and as many up. Taken literally, 1.01 to the power of two million
    // overflows even a double, yet the distance must land on the bound, and the leftward steps
    // below must be able to bring it down again.
    handleCursorPosition(state, 1e6, -1e6);
    EXPECT_EQ(state.cameraDistance, maxCameraDistance);
    for (int i = 1; i <= 3000; ++i) {
        handleCursorPosition(state, 1e6 - 800.0 * i, -1e6);
    }
    EXPECT_EQ(state.cameraDistance, minCameraDistance);
    handleMouseButton(state, GLFW_MOUSE_BUTTON_RIGHT, GLFW_RELEASE, 0.0, 0.0);

    // Panning at the farthest distance, in the middle drag's largest steps and by keys.
    state.cameraDistance = maxCameraDistance;
    handleMouseButton(state, GLFW_MOUSE_BUTTON_MIDDLE, GLFW_PRESS, 0.0, 0.0);
    // The x position swings from side to side in ever wider steps, while y moves down by a million
    // pixels each time, which raises the target. The last position is 2e9, still within a 32-bit
    // int, which matters because positions are stored truncated.
    for (int i = 1; i <= 2000; ++i) {
        handleCursorPosition(state, (i % 2 == 0 ? 1.0 : -1.0) * 1e6 * i, 1e6 * i);
    }
    RodModel model;
    // S raises the target too, so these events push further against the bound the drag has already
    // reached.
    for (int i = 0; i < 2000; ++i) {
        handleKey(state, model, GLFW_KEY_S, GLFW_REPEAT);
    }
    for (const float c : {state.cameraTarget.x, state.cameraTarget.y, state.cameraTarget.z}) {
        EXPECT_TRUE(std::isfinite(c));
        EXPECT_LE(std::fabs(c), cameraTargetBound);
    }
    // Only y was driven in one direction throughout, so it is the one coordinate whose final value
    // is known exactly.
    EXPECT_EQ(state.cameraTarget.y, cameraTargetBound);
}

// Escape only sets a flag in the state, and only on a press; a repeat or release that arrives
// alone leaves it unset.
TEST(KeyHandling, EscapeAsksForTheWindowToClose)
{
    for (int action : {GLFW_REPEAT, GLFW_RELEASE}) {
        ViewerState state;
        RodModel model;
        handleKey(state, model, GLFW_KEY_ESCAPE, action);
        EXPECT_FALSE(state.closeRequested) << action;
    }
    ViewerState state;
    RodModel model;
    EXPECT_EQ(capturedStdout([&] { handleKey(state, model, GLFW_KEY_ESCAPE, GLFW_PRESS); }), "");
    EXPECT_TRUE(state.closeRequested);
}

// A tap shorter than a frame shows as down for the frame after it, and only that one.
TEST(KeyTaps, ATapBetweenTwoFramesIsSeenByOneFrame)
{
    KeyTaps taps;
    // Key codes are used directly as indices and GLFW_KEY_LAST is itself a valid code, hence the
    // extra element. The test writes to this array by hand wherever the toolkit would have
    // recorded a key going down or up.
    bool down[GLFW_KEY_LAST + 1] = {};
    const int count = GLFW_KEY_LAST + 1;
    // The toolkit's own table follows the events: up again after the tap.
    noteKeyEvent(taps, GLFW_KEY_ENTER, GLFW_PRESS);
    noteKeyEvent(taps, GLFW_KEY_ENTER, GLFW_RELEASE);
    applyKeyTaps(taps, down, count);
    EXPECT_TRUE(down[GLFW_KEY_ENTER]);
    // Nothing else touched the array since the last call, so this one must itself clear the key
    // that the previous call set.
    applyKeyTaps(taps, down, count);
    EXPECT_FALSE(down[GLFW_KEY_ENTER]);

    // A key held across frames is left to the toolkit.
    noteKeyEvent(taps, GLFW_KEY_BACKSPACE, GLFW_PRESS);
    down[GLFW_KEY_BACKSPACE] = true;
    applyKeyTaps(taps, down, count);
    // The second call must not clear the key, because it is still held and its down state came
    // from the toolkit.
    applyKeyTaps(taps, down, count);
    EXPECT_TRUE(down[GLFW_KEY_BACKSPACE]);
    noteKeyEvent(taps, GLFW_KEY_BACKSPACE, GLFW_RELEASE);
    down[GLFW_KEY_BACKSPACE] = false;
    applyKeyTaps(taps, down, count);
    EXPECT_FALSE(down[GLFW_KEY_BACKSPACE]);

    // Tapped, then pressed again and held: down for both frames and after.
    noteKeyEvent(taps, GLFW_KEY_LEFT, GLFW_PRESS);
    noteKeyEvent(taps, GLFW_KEY_LEFT, GLFW_RELEASE);
    noteKeyEvent(taps, GLFW_KEY_LEFT, GLFW_PRESS);
    down[GLFW_KEY_LEFT] = true;
    applyKeyTaps(taps, down, count);
    // The first call sees both a finished tap and a held key. The second must not take back the
    // tap's mark, as that would release a key that is still down.
    applyKeyTaps(taps, down, count);
    EXPECT_TRUE(down[GLFW_KEY_LEFT]);

    // Tapped twice in the frame after a tap: still seen.
    noteKeyEvent(taps, GLFW_KEY_TAB, GLFW_PRESS);
    noteKeyEvent(taps, GLFW_KEY_TAB, GLFW_RELEASE);
    applyKeyTaps(taps, down, count);
    noteKeyEvent(taps, GLFW_KEY_TAB, GLFW_PRESS);
    noteKeyEvent(taps, GLFW_KEY_TAB, GLFW_RELEASE);
    // This call has to end the first tap and show the second at once; clearing after marking would
    // lose the second tap.
    applyKeyTaps(taps, down, count);
    EXPECT_TRUE(down[GLFW_KEY_TAB]);
    applyKeyTaps(taps, down, count);
    EXPECT_FALSE(down[GLFW_KEY_TAB]);

    // Codes outside the table are ignored.
    noteKeyEvent(taps, GLFW_KEY_UNKNOWN, GLFW_PRESS);
    // GLFW_KEY_UNKNOWN is -1 and 100000 lies far beyond the last code, so either would index
    // outside a table of keys. There is no expectation here: the calls just have to return.
    noteKeyEvent(taps, 100000, GLFW_RELEASE);
    applyKeyTaps(taps, down, count);
}

// A height of 0 is stored unchanged, so code that divides by windowHeight has to allow for it.
TEST(WindowHandling, SizeIsKept)
{
    ViewerState state;
    handleWindowSize(state, 640, 0);
    EXPECT_EQ(state.windowWidth, 640);
    EXPECT_EQ(state.windowHeight, 0);
}
