#include "viewer/Input.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "math/Constants.h"
#include "rod/EndTurning.h"
#include "rod/SettingRanges.h"
#include "settings/SettingsTable.h"
#include "viewer/Camera.h"
#include "viewer/Grab.h"
#include "viewer/Picking.h"

namespace {

constexpr float orbitRate = 0.007f;
constexpr float panRate = 0.002f;
constexpr float zoomBase = 1.01f;
constexpr double scrollFactor = 1.1;
// Framing: the farthest point at this share of the way to the viewport's edge, and a margin for the
// spheres and tubes drawn around the points.
constexpr double frameFill = 0.8;
constexpr double frameMargin = 0.1;
constexpr double radiansPerDegree = pi / 180.0;
// Following: the rod is framed again when a point leaves this share of the way to the edge.
constexpr double followShare = 0.95;

// Held to the setting's range in the settings table, as the panel and the batch tool hold it.
void setRestValue(double& value, std::string_view key, double newValue, const char* format)
{
    value = settingBounded(*findSetting(key), newValue);
    std::printf(format, value);
}

// Positions are kept as whole pixels: rounded to float, then truncated towards zero.
int storedCursorCoordinate(double coordinate) { return static_cast<int>(static_cast<float>(coordinate)); }

} // namespace

void cycleDrawMode(ViewerState& state)
{
    state.drawMode = state.drawMode + 1;
    if (state.drawMode > 3) {
        state.drawMode = 0;
    }
}

void rebuildCurrentScene(ViewerState& state)
{
    state.reinitRequested = true;
    std::puts("reinit ");
}

void selectScene(ViewerState& state, int scene)
{
    state.sceneType = scene;
    state.reinitRequested = true;
}

void togglePause(ViewerState& state) { state.simulationRunning = !state.simulationRunning; }

// The count is unsigned: the upper limit is applied before the lower one.
void raisePointCount(ViewerState& state)
{
    state.requestedPointCount = std::max(std::min(state.requestedPointCount + 2u, maxPointCount), minPointCount);
    state.reinitRequested = true;
}

void lowerPointCount(ViewerState& state)
{
    state.requestedPointCount = std::max(std::min(state.requestedPointCount - 2u, maxPointCount), minPointCount);
    state.reinitRequested = true;
}

void setBendU(RodModel& model, double value) { setRestValue(model.bend_u, "rest.bend_u", value, " bend_u: %f \n"); }
void setBendV(RodModel& model, double value) { setRestValue(model.bend_v, "rest.bend_v", value, " bend_v: %f \n"); }
void setTwist(RodModel& model, double value) { setRestValue(model.twist, "rest.twist", value, " twist: %f \n"); }
void changeBendU(RodModel& model, double delta) { setBendU(model, model.bend_u + delta); }
void changeBendV(RodModel& model, double delta) { setBendV(model, model.bend_v + delta); }
void changeTwist(RodModel& model, double delta) { setTwist(model, model.twist + delta); }

void setGroundHeight(RodModel& model, double value)
{
    model.ground_height = boundedGroundHeight(model, value);
    std::printf(" ground_height: %f \n", model.ground_height);
}

void changeGroundHeight(RodModel& model, double delta) { setGroundHeight(model, model.ground_height + delta); }

void togglePanel(ViewerState& state) { state.panelVisible = !state.panelVisible; }

void requestSingleStep(ViewerState& state)
{
    if (!state.simulationRunning) {
        ++state.pendingSingleSteps;
    }
}

void requestScreenshot(ViewerState& state) { state.screenshotRequested = true; }

void moveTarget(ViewerState& state, float side, float vertical)
{
    stopFollowingRod(state);
    const float k = panRate * state.cameraDistance;
    state.cameraTarget.x += cosf(state.cameraYaw) * k * side;
    state.cameraTarget.y -= k * vertical;
    state.cameraTarget.z -= sinf(state.cameraYaw) * k * side;
    keepCameraInRange(state);
}

namespace {

void fitCameraToRod(ViewerState& state, const RodModel& model)
{
    const Vector3 right = eyeToWorld(state, Vector3(1.0, 0.0, 0.0));
    const Vector3 up = eyeToWorld(state, Vector3(0.0, 1.0, 0.0));
    const Vector3 back = eyeToWorld(state, Vector3(0.0, 0.0, 1.0));
    const int n = std::min(model.pointCount, static_cast<int>(model.positions.size()));

    // The rod's extent along the view's axes; points that are not finite cannot be framed.
    double low[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL};
    double high[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (int i = 0; i < n; ++i) {
        const Vector3& p = model.positions[static_cast<std::size_t>(i)];
        const double along[3] = {dot(p, right), dot(p, up), dot(p, back)};
        if (!std::isfinite(along[0]) || !std::isfinite(along[1]) || !std::isfinite(along[2])) {
            continue;
        }
        for (int a = 0; a < 3; ++a) {
            low[a] = std::min(low[a], along[a]);
            high[a] = std::max(high[a], along[a]);
        }
    }
    if (low[0] > high[0]) {
        return;
    }
    const Vector3 centre =
        0.5 * (low[0] + high[0]) * right + 0.5 * (low[1] + high[1]) * up + 0.5 * (low[2] + high[2]) * back;
    state.cameraTarget.x = static_cast<float>(centre.x);
    state.cameraTarget.y = static_cast<float>(centre.y);
    state.cameraTarget.z = static_cast<float>(centre.z);
    keepCameraInRange(state);
    const Vector3 target(state.cameraTarget.x, state.cameraTarget.y, state.cameraTarget.z);

    // A point at depth z towards the eye, x to the side, is in view at distance d when
    // |x| <= tan(half angle) (d - z); the distance is the least that holds for every point.
    const Projection projection = projectionFor(state);
    const double aspect = projection.valid ? static_cast<double>(projection.aspect) : 1.0;
    const double tanY = std::tan(0.5 * static_cast<double>(state.fieldOfView) * radiansPerDegree) * frameFill;
    const double tanX = tanY * aspect;
    double distance = 0.0;
    for (int i = 0; i < n; ++i) {
        const Vector3 d = model.positions[static_cast<std::size_t>(i)] - target;
        const double x = std::fabs(dot(d, right)) + frameMargin;
        const double y = std::fabs(dot(d, up)) + frameMargin;
        const double z = dot(d, back);
        if (std::isfinite(x) && std::isfinite(y) && std::isfinite(z)) {
            // The eye also stays well clear of the nearest point, beyond the near plane.
            distance = std::max({distance, z + x / tanX, z + y / tanY, 1.25 * (z + frameMargin)});
        }
    }
    state.cameraDistance = boundedCameraDistance(static_cast<float>(distance));
}

// Whether a point of the rod is drawn outside the viewport's central part (share of the way from
// its centre to its edge), or behind the eye.
bool rodLeavesView(const ViewerState& state, const RodModel& model, double share)
{
    const SceneViewport viewport = sceneViewportFor(state);
    if (viewport.width <= 0 || viewport.height <= 0) {
        return false;
    }
    const double top = static_cast<double>(state.windowHeight - viewport.y - viewport.height);
    const double cx = viewport.x + 0.5 * viewport.width;
    const double cy = top + 0.5 * viewport.height;
    const double hx = 0.5 * share * viewport.width;
    const double hy = 0.5 * share * viewport.height;
    const int n = std::min(model.pointCount, static_cast<int>(model.positions.size()));
    for (int i = 0; i < n; ++i) {
        const Vector3& p = model.positions[static_cast<std::size_t>(i)];
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
            continue;
        }
        ScreenPoint sp;
        if (!projectToWindow(state, p, sp) || std::fabs(sp.x - cx) > hx || std::fabs(sp.y - cy) > hy) {
            return true;
        }
    }
    return false;
}

} // namespace

void frameRod(ViewerState& state, const RodModel& model)
{
    fitCameraToRod(state, model);
    state.followingRod = true;
    state.followUntil = model.time + followSeconds;
}

void stopFollowingRod(ViewerState& state) { state.followingRod = false; }

void followRod(ViewerState& state, const RodModel& model)
{
    if (!state.followingRod) {
        return;
    }
    if (!(model.time <= state.followUntil)) {
        state.followingRod = false;
        return;
    }
    if (rodLeavesView(state, model, followShare)) {
        fitCameraToRod(state, model);
    }
}

void zoomAtPointer(ViewerState& state, const RodModel& model, double yoffset, double cursorX, double cursorY)
{
    const float before = state.cameraDistance;
    Ray ray;
    Vector3 pivot;
    bool pivotFound = false;
    if (rayThroughCursor(state, cursorX, cursorY, ray)) {
        // The rod's depth where the pointer is over it, the target's elsewhere.
        const int picked = pickRodPointOnScreen(state, model, cursorX, cursorY, drawnRodRadius(model));
        const Vector3 through = picked >= 0 ? model.positions[static_cast<std::size_t>(picked)]
                                            : Vector3(state.cameraTarget.x, state.cameraTarget.y, state.cameraTarget.z);
        pivotFound = intersectDragPlane(dragPlaneThrough(state, through), ray, pivot) && std::isfinite(pivot.x) &&
                     std::isfinite(pivot.y) && std::isfinite(pivot.z);
    }
    handleScroll(state, 0.0, yoffset);
    if (!pivotFound || !(before > 0.0f)) {
        return;
    }
    // Eye and target scaled about the pivot with the view's direction kept: the pivot stays on the
    // same line of sight, so under the same pixel.
    const double scale = static_cast<double>(state.cameraDistance) / static_cast<double>(before);
    const Vector3 target(state.cameraTarget.x, state.cameraTarget.y, state.cameraTarget.z);
    const Vector3 moved = pivot + scale * (target - pivot);
    state.cameraTarget.x = static_cast<float>(moved.x);
    state.cameraTarget.y = static_cast<float>(moved.y);
    state.cameraTarget.z = static_cast<float>(moved.z);
    keepCameraInRange(state);
}

void notePointer(ViewerState& state, double x, double y, bool overScene)
{
    state.pointerX = x;
    state.pointerY = y;
    state.pointerInScene = overScene;
}

void restoreStartView(ViewerState& state)
{
    stopFollowingRod(state);
    state.cameraTarget = CameraTarget();
    state.cameraDistance = 20.0f;
    state.cameraYaw = -1.2f;
    state.cameraPitch = -0.25f;
}

void requestClose(ViewerState& state) { state.closeRequested = true; }

void toggleContact(RodModel& model) { model.contactEnabled = !model.contactEnabled; }

void turnEndBySteps(RodModel& model, int steps)
{
    constexpr double degree = pi / 180.0;
    if (turnClampedEnd(model, steps * endTurnStepDegrees * degree)) {
        std::printf(" end turn: %f \n", model.endTurn / degree);
    } else {
        std::puts(" no clamped end ");
    }
}

void handleKey(ViewerState& state, RodModel& model, int key, int action)
{
    if (action == GLFW_PRESS) {
        // Any press brings a mode out of range back to 0, as F's cycle does.
        if (key == GLFW_KEY_F) {
            cycleDrawMode(state);
        } else if (state.drawMode > 3) {
            state.drawMode = 0;
        }
        if (key == GLFW_KEY_R) {
            rebuildCurrentScene(state);
        } else if (key >= GLFW_KEY_F1 && key <= GLFW_KEY_F12) {
            selectScene(state, key - GLFW_KEY_F1);
        } else if (key == GLFW_KEY_SPACE) {
            togglePause(state);
        } else if (key == GLFW_KEY_H) {
            togglePanel(state);
        } else if (key == GLFW_KEY_N) {
            requestSingleStep(state);
        } else if (key == GLFW_KEY_P) {
            requestScreenshot(state);
        } else if (key == GLFW_KEY_C) {
            frameRod(state, model);
        } else if (key == GLFW_KEY_HOME) {
            restoreStartView(state);
        } else if (key == GLFW_KEY_ESCAPE) {
            requestClose(state);
        } else if (key == GLFW_KEY_LEFT_BRACKET) {
            turnEndBySteps(model, -1);
        } else if (key == GLFW_KEY_RIGHT_BRACKET) {
            turnEndBySteps(model, 1);
        } else if (key == GLFW_KEY_K) {
            toggleContact(model);
        }
    }

    if (action == GLFW_PRESS || action == GLFW_REPEAT) {
        switch (key) {
        // The main keyboard's = (+) key raises the count too, so that a keyboard without a keypad
        // can grow the rod as well as shrink it.
        case GLFW_KEY_KP_ADD:
        case GLFW_KEY_EQUAL:
            raisePointCount(state);
            break;
        case GLFW_KEY_MINUS:
        case GLFW_KEY_KP_SUBTRACT:
            lowerPointCount(state);
            break;
        case GLFW_KEY_KP_7:
            changeBendU(model, bendStep);
            break;
        case GLFW_KEY_KP_4:
            changeBendU(model, -bendStep);
            break;
        case GLFW_KEY_KP_8:
            changeBendV(model, bendStep);
            break;
        case GLFW_KEY_KP_5:
            changeBendV(model, -bendStep);
            break;
        case GLFW_KEY_KP_9:
            changeTwist(model, twistStep);
            break;
        case GLFW_KEY_KP_6:
            changeTwist(model, -twistStep);
            break;
        case GLFW_KEY_UP:
            changeGroundHeight(model, groundStep);
            break;
        case GLFW_KEY_DOWN:
            changeGroundHeight(model, -groundStep);
            break;
        default:
            break;
        }
    }

    // Every event moves, release included, so a tap moves twice.
    switch (key) {
    case GLFW_KEY_W:
        moveTarget(state, 0.0f, keyPanAmount);
        break;
    case GLFW_KEY_S:
        moveTarget(state, 0.0f, -keyPanAmount);
        break;
    case GLFW_KEY_D:
        moveTarget(state, keyPanAmount, 0.0f);
        break;
    case GLFW_KEY_A:
        moveTarget(state, -keyPanAmount, 0.0f);
        break;
    default:
        break;
    }
}

int handleMouseButton(ViewerState& state, int button, int action, double cursorX, double cursorY)
{
    state.lastCursorX = storedCursorCoordinate(cursorX);
    state.lastCursorY = storedCursorCoordinate(cursorY);

    // Any release ends any drag, even while another button is still held.
    if (action == GLFW_RELEASE) {
        state.dragMode = 0;
        return GLFW_CURSOR_NORMAL;
    }
    switch (button) {
    case GLFW_MOUSE_BUTTON_LEFT:
        state.dragMode = 1;
        return GLFW_CURSOR_DISABLED;
    case GLFW_MOUSE_BUTTON_MIDDLE:
        state.dragMode = 2;
        return GLFW_CURSOR_DISABLED;
    case GLFW_MOUSE_BUTTON_RIGHT:
        state.dragMode = 3;
        return GLFW_CURSOR_DISABLED;
    default:
        return GLFW_CURSOR_NORMAL;
    }
}

void handleCursorPosition(ViewerState& state, double x, double y)
{
    if (state.dragMode == 0) {
        return;
    }
    const float fx = static_cast<float>(x);
    const float fy = static_cast<float>(y);
    const float lastX = static_cast<float>(state.lastCursorX);
    const float lastY = static_cast<float>(state.lastCursorY);
    const float dx = lastX - fx;
    const float dy = lastY - fy;

    if (dx != 0.0f || dy != 0.0f) {
        stopFollowingRod(state);
    }
    if (state.dragMode == 1) {
        float yaw = dx * orbitRate + state.cameraYaw;
        if (static_cast<double>(yaw) < -pi) {
            yaw = static_cast<float>(static_cast<double>(yaw) + 2.0 * pi);
        } else if (static_cast<double>(yaw) > pi) {
            yaw = static_cast<float>(static_cast<double>(yaw) - 2.0 * pi);
        }
        state.cameraYaw = yaw;

        const float pitch = dy * orbitRate + state.cameraPitch;
        if (static_cast<double>(pitch) < -pi / 2.0) {
            state.cameraPitch = static_cast<float>(-pi / 2.0);
        } else if (static_cast<double>(pitch) > pi / 2.0) {
            state.cameraPitch = static_cast<float>(pi / 2.0);
        } else {
            state.cameraPitch = pitch;
        }
    } else if (state.dragMode == 2) {
        // Screen y grows downwards, so the scene follows the mouse.
        moveTarget(state, dx, dy);
    } else if (state.dragMode == 3) {
        // Right or up moves the eye away.
        state.cameraDistance =
            boundedCameraDistance(state.cameraDistance * powf(zoomBase, ((lastY - lastX) + fx) - fy));
    }

    state.lastCursorX = storedCursorCoordinate(x);
    state.lastCursorY = storedCursorCoordinate(y);
}

void handleScroll(ViewerState& state, double /*xoffset*/, double yoffset)
{
    stopFollowingRod(state);
    // One step per event whatever its size; a sideways event moves the eye away.
    if (static_cast<float>(yoffset) > 0.0f) {
        state.cameraDistance =
            boundedCameraDistance(static_cast<float>(static_cast<double>(state.cameraDistance) / scrollFactor));
    } else {
        state.cameraDistance =
            boundedCameraDistance(static_cast<float>(static_cast<double>(state.cameraDistance) * scrollFactor));
    }
}

void handleWindowSize(ViewerState& state, int width, int height)
{
    state.windowWidth = width;
    state.windowHeight = height;
}

int handlePointerButton(ViewerState& state, RodModel& model, int button, int action, int mods, double cursorX,
                        double cursorY)
{
    if (state.grab.point >= 0) {
        if (action != GLFW_RELEASE) {
            return GLFW_CURSOR_NORMAL;
        }
        releaseGrab(state, model);
    } else if (action == GLFW_PRESS && button == GLFW_MOUSE_BUTTON_LEFT && (mods & GLFW_MOD_CONTROL) != 0 &&
               startGrab(state, model, cursorX, cursorY)) {
        // A grab is no camera drag; the cursor stays visible over the point it pulls.
        state.dragMode = 0;
        return GLFW_CURSOR_NORMAL;
    }
    return handleMouseButton(state, button, action, cursorX, cursorY);
}

void handlePointerMotion(ViewerState& state, double x, double y)
{
    handleCursorPosition(state, x, y);
    moveGrab(state, x, y);
}

bool keyReachesViewer(int key, bool panelWantsKeyboard)
{
    return !panelWantsKeyboard || (key >= GLFW_KEY_F1 && key <= GLFW_KEY_F12);
}

bool buttonReachesViewer(int action, bool panelWantsMouse) { return action == GLFW_RELEASE || !panelWantsMouse; }

bool motionReachesViewer(const ViewerState& state, bool panelWantsMouse)
{
    return !panelWantsMouse || state.dragMode != 0 || state.grab.point >= 0;
}

bool scrollReachesViewer(bool panelWantsMouse) { return !panelWantsMouse; }
