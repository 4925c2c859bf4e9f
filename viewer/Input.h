#pragma once

#include "rod/RodModel.h"
#include "rod/SettingRanges.h"
#include "viewer/ViewerState.h"

// What the keyboard, the mouse and the window do to the viewer state and the model. Each control
// is a named operation, so that any other control surface goes through the same code as the keys;
// the GLFW callbacks only forward their arguments here.

constexpr unsigned int minPointCount = 9;
constexpr unsigned int maxPointCount = 421;
constexpr double restValueBound = restValueRange.high;
constexpr double bendStep = 0.1;
constexpr double twistStep = 0.05;
constexpr double groundStep = 0.1;
constexpr float keyPanAmount = 2.0f;

// Draw modes 0, 1, 2, 3, then 0 again.
void cycleDrawMode(ViewerState& state);
// Rebuilds the current scene in the next pass; prints "reinit ".
void rebuildCurrentScene(ViewerState& state);
// Selects a scene and asks for its build; a number with no scene keeps the rod (see MainLoop.h).
void selectScene(ViewerState& state, int scene);
void togglePause(ViewerState& state);
// Plus or minus two points within [9, 421]; asks for a rebuild even at a bound.
void raisePointCount(ViewerState& state);
void lowerPointCount(ViewerState& state);
// The rest bend and twist, kept within their settings' range; each prints its new value. The keys change them by
// a step, the panel's sliders set them.
void setBendU(RodModel& model, double value);
void setBendV(RodModel& model, double value);
void setTwist(RodModel& model, double value);
void changeBendU(RodModel& model, double delta);
void changeBendV(RodModel& model, double delta);
void changeTwist(RodModel& model, double delta);
// The ground plane's height, kept by the core's rule (boundedGroundHeight: within its range, never
// above a fixed point nor far above the rod); prints its new value.
void setGroundHeight(RodModel& model, double value);
void changeGroundHeight(RodModel& model, double delta);
// Shows or hides the panel.
void togglePanel(ViewerState& state);
// Asks for one step in a coming pass; only while paused, since a running simulation steps anyway.
void requestSingleStep(ViewerState& state);
// Asks for the window to be saved as a picture at the end of the next frame.
void requestScreenshot(ViewerState& state);
// Points the camera at the rod: the target goes to the centre of the rod's extent as the camera sees
// it, and the distance puts the farthest point at 80% of the way from the centre of the scene's
// viewport to its edge, keeping the view's direction. A model without points changes nothing.
// Then the camera follows the rod for followSeconds of simulated time (see followRod): long
// enough that a rod still swinging out stays in view for the first seconds of real time at any
// frame rate the window reaches (30 s of simulated time is 5 s of real time at 180 frames a second).
constexpr double followSeconds = 30.0;
void frameRod(ViewerState& state, const RodModel& model);
// While following: frames the rod again whenever a point of it is drawn near the viewport's edge
// or beyond; ends once the follow time is over. Any camera move by the user ends it too.
void followRod(ViewerState& state, const RodModel& model);
void stopFollowingRod(ViewerState& state);
// The camera of the start view: target at the origin, 20 units away, turned -1.2 about y and -0.25
// about x.
void restoreStartView(ViewerState& state);
// The wheel: one zoom step as handleScroll makes, about the point under the cursor (on the rod where
// the cursor is over it, else at the target's depth), which stays under the cursor.
void zoomAtPointer(ViewerState& state, const RodModel& model, double yoffset, double cursorX, double cursorY);
// Where the pointer is, and whether over the scene (not over the panel, not outside the window).
void notePointer(ViewerState& state, double x, double y, bool overScene);
// Esc: the window closes as its close button closes it.
void requestClose(ViewerState& state);
// Moves the camera target sideways along the view's right direction and down the world y axis,
// by 0.002 x cameraDistance per unit.
void moveTarget(ViewerState& state, float side, float vertical);

// [ and ]: the clamped end turned by endTurnStepDegrees, backwards or forwards; a line on the
// console either way (" end turn: DEGREES " or " no clamped end ").
constexpr double endTurnStepDegrees = 15.0;
void turnEndBySteps(RodModel& model, int steps);

// K: contact between edges on or off, kept as gravity is.
void toggleContact(RodModel& model);

// Event handlers, with GLFW's key, button and action codes.
void handleKey(ViewerState& state, RodModel& model, int key, int action);
// Takes the cursor position at the event; returns the cursor mode to set (GLFW_CURSOR_NORMAL or
// GLFW_CURSOR_DISABLED).
int handleMouseButton(ViewerState& state, int button, int action, double cursorX, double cursorY);
void handleCursorPosition(ViewerState& state, double x, double y);
void handleScroll(ViewerState& state, double xoffset, double yoffset);
void handleWindowSize(ViewerState& state, int width, int height);

// Mouse buttons with their modifier keys: Ctrl with the left button grabs the rod point under the
// cursor instead of orbiting (and orbits as before when there is none); any release lets go, and
// other presses are ignored while a point is held. Returns the cursor mode to set.
int handlePointerButton(ViewerState& state, RodModel& model, int button, int action, int mods, double cursorX,
                        double cursorY);
// Cursor motion: the camera drag as before, and the held point's target.
void handlePointerMotion(ViewerState& state, double x, double y);

// Which events go on to the viewer while the panel may claim them. While a panel field has the
// keyboard its keys are the field's, apart from F1 to F12, which no field uses: they still pick a
// scene. No press, scroll or free motion while the pointer is over the panel. A release always goes
// on, and so does the motion of a drag begun outside the panel, so that no drag is left hanging.
bool keyReachesViewer(int key, bool panelWantsKeyboard);
bool buttonReachesViewer(int action, bool panelWantsMouse);
bool motionReachesViewer(const ViewerState& state, bool panelWantsMouse);
bool scrollReachesViewer(bool panelWantsMouse);
