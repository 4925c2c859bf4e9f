#include "TestSupport.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "math/Constants.h"
#include "rod/Scenes.h"
#include "viewer/Camera.h"
#include "viewer/Grab.h"
#include "viewer/Input.h"
#include "viewer/MainLoop.h"
#include "viewer/Picking.h"
#include "viewer/Startup.h"

namespace {

// The fixed-function pipeline the frame sets up, redone here with 4x4 matrices (column by column,
// as OpenGL keeps them) so that the picking maths is checked against the drawing, not against
// itself.
struct Matrix4 {
    double m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

Matrix4 operator*(const Matrix4& a, const Matrix4& b)
{
    Matrix4 r;
    for (int col = 0; col < 4; ++col) {
        for (int row = 0; row < 4; ++row) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k) {
                sum += a.m[k * 4 + row] * b.m[col * 4 + k];
            }
            r.m[col * 4 + row] = sum;
        }
    }
    return r;
}

Matrix4 translation(double x, double y, double z)
{
    Matrix4 t;
    t.m[12] = x;
    t.m[13] = y;
    t.m[14] = z;
    return t;
}

// glRotate about a unit axis.
Matrix4 rotation(double degrees, double x, double y, double z)
{
    const double a = degrees * pi / 180.0;
    const double c = std::cos(a), s = std::sin(a), d = 1.0 - c;
    Matrix4 r;
    const double values[9] = {x * x * d + c,     y * x * d + z * s, x * z * d - y * s, x * y * d - z * s, y * y * d + c,
                              y * z * d + x * s, x * z * d + y * s, y * z * d - x * s, z * z * d + c};
    for (int col = 0; col < 3; ++col) {
        for (int row = 0; row < 3; ++row) {
            r.m[col * 4 + row] = values[col * 3 + row];
        }
    }
    return r;
}

// gluPerspective.
Matrix4 perspective(double fovDegrees, double aspect, double zNear, double zFar)
{
    const double f = 1.0 / std::tan(fovDegrees * pi / 360.0);
    Matrix4 p;
    for (double& v : p.m) {
        v = 0.0;
    }
    p.m[0] = f / aspect;
    p.m[5] = f;
    p.m[10] = (zFar + zNear) / (zNear - zFar);
    p.m[11] = -1.0;
    p.m[14] = 2.0 * zFar * zNear / (zNear - zFar);
    return p;
}

Matrix4 modelView(const ViewerState& s)
{
    const CameraRotation r = cameraRotationFor(s);
    return translation(0.0, 0.0, -s.cameraDistance) * rotation(r.pitchDegrees, 1, 0, 0) *
           rotation(r.yawDegrees, 0, 1, 0) * translation(-s.cameraTarget.x, -s.cameraTarget.y, -s.cameraTarget.z);
}

Vector3 transformPoint(const Matrix4& m, const Vector3& p, double* w = nullptr)
{
    double v[4];
    for (int row = 0; row < 4; ++row) {
        v[row] = m.m[row] * p.x + m.m[4 + row] * p.y + m.m[8 + row] * p.z + m.m[12 + row];
    }
    if (w != nullptr) {
        *w = v[3];
    }
    return {v[0], v[1], v[2]};
}

// The cursor position (top-left origin, fractional) whose pixel centre shows the world point.
struct Cursor {
    double x = 0.0;
    double y = 0.0;
};

Cursor cursorOf(const ViewerState& s, const Vector3& p)
{
    const Projection pr = projectionFor(s);
    const Matrix4 clip = perspective(pr.fieldOfView, pr.aspect, pr.nearPlane, pr.farPlane) * modelView(s);
    double w = 0.0;
    const Vector3 c = transformPoint(clip, p, &w);
    // glViewport's mapping onto the scene's part of the window.
    const SceneViewport v = sceneViewportFor(s);
    const double windowX = v.x + (c.x / w + 1.0) * 0.5 * v.width;
    const double windowY = v.y + (c.y / w + 1.0) * 0.5 * v.height; // from the bottom
    return {windowX - 0.5, s.windowHeight - windowY - 0.5};
}

double distanceFromRay(const Ray& ray, const Vector3& p)
{
    const Vector3 d = p - ray.origin;
    return length(d - dot(d, ray.direction) * ray.direction);
}

ViewerState startView()
{
    ViewerState s;
    applyStartView(s);
    return s;
}

} // namespace

TEST(Picking, RayThroughACursorPassesThroughThePointDrawnThere)
{
    struct View {
        const char* name;
        float distance, yaw, pitch;
        CameraTarget target;
        int width, height;
        bool panel;
    };
    const View views[] = {
        {"start view", 20.0f, -1.2f, -0.25f, {0, 0, 0}, 1024, 1024, true},
        {"start view, panel hidden", 20.0f, -1.2f, -0.25f, {0, 0, 0}, 1024, 1024, false},
        {"turned, close, moved target, wide window", 7.5f, 2.9f, 1.2f, {1.0f, -2.0f, 3.0f}, 800, 600, true},
        {"straight down, tall window", 12.0f, 0.0f, -1.5707964f, {0, 0, 0}, 300, 900, true},
    };
    const Vector3 points[] = {{0, 0, 0}, {-8, 4, 0}, {1.5, 0.5, -2}, {2, -1, 2.5}};
    for (const View& v : views) {
        SCOPED_TRACE(v.name);
        ViewerState s;
        s.cameraDistance = v.distance;
        s.cameraYaw = v.yaw;
        s.cameraPitch = v.pitch;
        s.cameraTarget = v.target;
        s.windowWidth = v.width;
        s.windowHeight = v.height;
        s.panelVisible = v.panel;

        // The eye is where the view puts the origin of eye space.
        const Vector3 eye = eyePosition(s);
        EXPECT_VEC_NEAR(transformPoint(modelView(s), eye), Vector3(), 1e-5);

        for (const Vector3& p : points) {
            const Cursor c = cursorOf(s, p);
            Ray ray;
            ASSERT_TRUE(rayThroughCursor(s, c.x, c.y, ray));
            EXPECT_VEC_NEAR(ray.origin, eye, 1e-12);
            EXPECT_NEAR(length(ray.direction), 1.0, 1e-12);
            EXPECT_GT(dot(p - ray.origin, ray.direction), 0.0) << "the point is behind the eye";
            EXPECT_LT(distanceFromRay(ray, p), 1e-5 * v.distance);
        }
    }
}

TEST(Picking, NoRayWhileTheWindowHasNoHeight)
{
    ViewerState s = startView();
    s.windowHeight = 0;
    Ray ray;
    EXPECT_FALSE(rayThroughCursor(s, 10.0, 10.0, ray));
}

TEST(Picking, NearestSphereInFrontOfTheEye)
{
    // Three rod points on the z axis and, in front of them on the same line, ghost point slot n + 1.
    RodModel model;
    model.pointCount = 3;
    model.edgeCount = 2;
    model.positions = {{0, 0, 0}, {0, 0, -1}, {0, 0, -2}, {0, 0, 0}, {0, 0, 2}, {0, 0, 3}};
    const double r = 0.06;
    struct Case {
        const char* name;
        Ray ray;
        int expected;
    };
    const Case cases[] = {
        {"through all, from the front", {{0, 0, 5}, {0, 0, -1}}, 0},
        {"through all, from behind", {{0, 0, -5}, {0, 0, 1}}, 2},
        {"grazing just inside the radius", {{0.059, 0, 5}, {0, 0, -1}}, 0},
        {"passing just outside the radius", {{0.061, 0, 5}, {0, 0, -1}}, -1},
        {"pointing away", {{0, 0, 5}, {0, 0, 1}}, -1},
        {"from inside a sphere", {{0, 0, -1}, {0, 0, 1}}, 1},
        {"across the rod at point 1", {{5, 0, -1}, {-1, 0, 0}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pickRodPoint(model, c.ray, r), c.expected);
    }
    EXPECT_EQ(pickRodPoint(RodModel(), cases[0].ray, r), -1);
}

TEST(DragPlane, FacesTheCameraAndMeetsRaysInFront)
{
    const ViewerState s = startView();
    const Vector3 point(1.0, 2.0, 3.0);
    const DragPlane plane = dragPlaneThrough(s, point);
    const Vector3 eye = eyePosition(s);
    EXPECT_NEAR(length(plane.normal), 1.0, 1e-12);
    // Perpendicular to the line of sight through the target, towards the eye.
    EXPECT_VEC_NEAR(plane.normal, normalized(eye - Vector3()), 1e-6);

    Vector3 hit;
    const Ray throughPoint{eye, normalized(point - eye)};
    ASSERT_TRUE(intersectDragPlane(plane, throughPoint, hit));
    EXPECT_VEC_NEAR(hit, point, 1e-9);

    // A ray in the plane's direction never meets it; one that looks away meets it behind.
    const Vector3 along = normalized(cross(plane.normal, Vector3(0, 1, 0)));
    EXPECT_FALSE(intersectDragPlane(plane, Ray{eye, along}, hit));
    EXPECT_FALSE(intersectDragPlane(plane, Ray{eye, -throughPoint.direction}, hit));
}

namespace {

// A built scene under the start view, with the cursor helpers of a real window.
struct GrabFixture {
    ViewerState state = startView();
    RodModel model;

    explicit GrabFixture(int scene, unsigned int points = 9)
    {
        state.sceneType = scene;
        state.requestedPointCount = points;
        capturedStdout([&] { buildSelectedScene(state, model); });
        // The build frames the rod; the cases below are measured in the start view.
        restoreStartView(state);
    }
    Cursor cursorAt(int point) const { return cursorOf(state, model.positions[point]); }
    int press(int button, int mods, Cursor c)
    {
        return handlePointerButton(state, model, button, GLFW_PRESS, mods, c.x, c.y);
    }
    int release(int button, Cursor c) { return handlePointerButton(state, model, button, GLFW_RELEASE, 0, c.x, c.y); }
    // Passes of the main loop as main runs them, each with a step due.
    void run(int passes)
    {
        for (int i = 0; i < passes; ++i) {
            state.timeAccumulator = state.frameStep;
            if (planPass(state, model).step) {
                model.SimulationStep();
            }
            followRod(state, model);
        }
    }
};

} // namespace

TEST(Grab, CtrlLeftPullsThePointUnderTheCursorAndTheRodFollows)
{
    GrabFixture f(4); // free, no gravity
    const int end = 8;
    const Vector3 start = f.model.positions[end];
    const Cursor c = f.cursorAt(end);
    EXPECT_EQ(f.press(GLFW_MOUSE_BUTTON_LEFT, GLFW_MOD_CONTROL, c), GLFW_CURSOR_NORMAL);
    EXPECT_EQ(f.state.dragMode, 0);
    ASSERT_EQ(f.state.grab.point, end);
    EXPECT_EQ(f.model.invMasses[end], 0.0);
    // Picking does not move the point.
    EXPECT_VEC_NEAR(f.state.grab.target, start, 1e-9);

    // The target follows the cursor in the plane through the point that faces the camera.
    const Cursor moved{c.x + 30.0, c.y - 40.0};
    handlePointerMotion(f.state, moved.x, moved.y);
    const Vector3 target = f.state.grab.target;
    EXPECT_NEAR(dot(target - start, f.state.grab.plane.normal), 0.0, 1e-9);
    const Cursor shown = cursorOf(f.state, target);
    EXPECT_NEAR(shown.x, moved.x, 1e-4);
    EXPECT_NEAR(shown.y, moved.y, 1e-4);
    EXPECT_GT(length(target - start), 0.3);
    EXPECT_EQ(f.state.cameraYaw, -1.2f) << "a grab does not orbit";

    // Every step keeps the point exactly at its target while the rest of the rod is pulled along.
    const Vector3 neighbourStart = f.model.positions[end - 1];
    for (int i = 0; i < 60; ++i) {
        f.run(1);
        ASSERT_EQ(f.model.positions[end], target);
    }
    EXPECT_NEAR(length(f.model.positions[end - 1] - target), 0.3, 0.03);
    EXPECT_GT(length(f.model.positions[end - 1] - neighbourStart), 0.1);

    // Released, the point is free again: it has its mass back and the rod moves it.
    f.release(GLFW_MOUSE_BUTTON_LEFT, moved);
    EXPECT_EQ(f.state.grab.point, -1);
    EXPECT_EQ(f.model.invMasses[end], 1.0);
    f.model.gravity = sceneGravity;
    f.run(10);
    EXPECT_GT(length(f.model.positions[end] - target), 1e-3);
}

TEST(Grab, FixedPointMovesAndStaysFixedWhereItIsLeft)
{
    GrabFixture f(0); // first point fixed, gravity on
    const Cursor c = f.cursorAt(0);
    f.press(GLFW_MOUSE_BUTTON_LEFT, GLFW_MOD_CONTROL, c);
    ASSERT_EQ(f.state.grab.point, 0);
    handlePointerMotion(f.state, c.x, c.y - 25.0);
    f.run(5);
    const Vector3 left = f.model.positions[0];
    EXPECT_GT(left.y, 4.1);
    f.release(GLFW_MOUSE_BUTTON_LEFT, Cursor{c.x, c.y - 25.0});
    EXPECT_EQ(f.model.invMasses[0], 0.0);
    f.run(100);
    EXPECT_EQ(f.model.positions[0], left);
}

TEST(Grab, WithoutCtrlOrAPointTheLeftButtonOrbitsAsBefore)
{
    struct Case {
        const char* name;
        int mods;
        bool overPoint;
    };
    const Case cases[] = {{"plain left over a point", 0, true},
                          {"shift and left over a point", GLFW_MOD_SHIFT, true},
                          {"ctrl and left over nothing", GLFW_MOD_CONTROL, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GrabFixture f(0);
        const std::vector<double> masses = f.model.invMasses;
        const Cursor at = c.overPoint ? f.cursorAt(4) : Cursor{1000.0, 1000.0};
        EXPECT_EQ(f.press(GLFW_MOUSE_BUTTON_LEFT, c.mods, at), GLFW_CURSOR_DISABLED);
        EXPECT_EQ(f.state.dragMode, 1);
        EXPECT_EQ(f.state.grab.point, -1);
        EXPECT_EQ(f.model.invMasses, masses);
        handlePointerMotion(f.state, at.x + 10.0, at.y);
        EXPECT_NE(f.state.cameraYaw, -1.2f);
    }
}

TEST(Grab, OtherButtonsWaitAndAnyReleaseLetsGo)
{
    GrabFixture f(3);
    const Cursor c = f.cursorAt(5);
    f.press(GLFW_MOUSE_BUTTON_LEFT, GLFW_MOD_CONTROL, c);
    ASSERT_EQ(f.state.grab.point, 5);
    EXPECT_EQ(f.press(GLFW_MOUSE_BUTTON_RIGHT, 0, c), GLFW_CURSOR_NORMAL);
    EXPECT_EQ(f.state.dragMode, 0) << "no zoom drag while a point is held";
    EXPECT_EQ(f.state.grab.point, 5);
    EXPECT_EQ(f.release(GLFW_MOUSE_BUTTON_RIGHT, c), GLFW_CURSOR_NORMAL);
    EXPECT_EQ(f.state.grab.point, -1);
    EXPECT_EQ(f.model.invMasses[5], 1.0);
}

TEST(Grab, HeldWhilePausedAndLetGoBeforeARebuild)
{
    GrabFixture f(1, 11); // last point fixed
    const Cursor c = f.cursorAt(10);
    f.press(GLFW_MOUSE_BUTTON_LEFT, GLFW_MOD_CONTROL, c);
    ASSERT_EQ(f.state.grab.point, 10);

    // Paused, the point still follows the mouse, and nothing else moves.
    togglePause(f.state);
    handlePointerMotion(f.state, c.x - 20.0, c.y);
    const std::vector<Vector3> before = f.model.positions;
    f.run(3);
    EXPECT_EQ(f.model.positions[10], f.state.grab.target);
    EXPECT_EQ(f.model.positions[9], before[9]);

    // A rebuild to fewer points lets go first: the new rod has only its own masses.
    capturedStdout([&] { lowerPointCount(f.state); });
    capturedStdout([&] { f.run(1); });
    EXPECT_EQ(f.state.grab.point, -1);
    ASSERT_EQ(f.model.pointCount, 9);
    EXPECT_EQ(f.model.invMasses[8], 0.0);
    EXPECT_EQ(f.model.invMasses[0], 1.0);
    EXPECT_EQ(f.model.positions[8], Vector3(-8.0 + 8 * 0.3, 4.0, 0.0));
    // Its release afterwards finds nothing held.
    f.release(GLFW_MOUSE_BUTTON_LEFT, c);
    EXPECT_EQ(f.model.invMasses[8], 0.0);
}

// C frames the rod whatever the camera did before: every point in the scene's viewport (left of the
// panel), the farthest near 80% of the way to its edge, the view's direction kept.
TEST(Framing, CBringsTheWholeRodIntoTheFreeArea)
{
    struct Before {
        const char* name;
        void (*apply)(ViewerState&);
    };
    const Before befores[] = {
        {"start view", [](ViewerState&) {}},
        {"900 notches out",
         [](ViewerState& s) {
             for (int i = 0; i < 900; ++i) {
                 handleScroll(s, 0.0, -1.0);
             }
         }},
        {"900 notches in",
         [](ViewerState& s) {
             for (int i = 0; i < 900; ++i) {
                 handleScroll(s, 0.0, 1.0);
             }
         }},
        {"panned far off, turned, wide window",
         [](ViewerState& s) {
             s.cameraTarget = {5000.0f, -300.0f, 42.0f};
             s.cameraYaw = 2.5f;
             s.cameraPitch = 1.2f;
             s.windowWidth = 1600;
             s.windowHeight = 500;
         }},
        {"looking along the rod, panel hidden",
         [](ViewerState& s) {
             s.cameraYaw = 1.5707964f;
             s.cameraPitch = 0.0f;
             s.panelVisible = false;
         }},
    };
    for (int scene : {0, 1, 2}) {
        for (unsigned int points : {9u, 99u, 421u}) {
            GrabFixture f(scene, points);
            f.run(40); // let it fall and bend a little
            for (const Before& b : befores) {
                SCOPED_TRACE(testing::Message() << "scene " << scene << ", " << points << " points, " << b.name);
                ViewerState s = f.state;
                b.apply(s);
                const float yaw = s.cameraYaw;
                const float pitch = s.cameraPitch;
                handleKey(s, f.model, GLFW_KEY_C, GLFW_PRESS);
                EXPECT_EQ(s.cameraYaw, yaw);
                EXPECT_EQ(s.cameraPitch, pitch);
                ASSERT_GE(s.cameraDistance, minCameraDistance);
                ASSERT_LE(s.cameraDistance, maxCameraDistance);

                const SceneViewport v = sceneViewportFor(s);
                double farthest = 0.0; // from the viewport's centre, as a share of the way to its edge
                for (int i = 0; i < f.model.pointCount; ++i) {
                    const Cursor c = cursorOf(s, f.model.positions[static_cast<std::size_t>(i)]);
                    const double x = (c.x + 0.5 - v.x) / v.width * 2.0 - 1.0;
                    const double y = (c.y + 0.5) / v.height * 2.0 - 1.0;
                    ASSERT_LT(std::fabs(x), 0.85) << "point " << i << " at " << c.x << ", " << c.y;
                    ASSERT_LT(std::fabs(y), 0.85) << "point " << i << " at " << c.x << ", " << c.y;
                    EXPECT_GT(dot(f.model.positions[static_cast<std::size_t>(i)] - eyePosition(s),
                                  eyeToWorld(s, Vector3(0, 0, -1))),
                              s.nearPlaneFactor * s.cameraDistance)
                        << "point " << i << " is not beyond the near plane";
                    farthest = std::max({farthest, std::fabs(x), std::fabs(y)});
                }
                // Unless the rod is seen end on, it fills most of the area.
                if (std::string(b.name).find("along") == std::string::npos) {
                    EXPECT_GT(farthest, 0.55);
                }
            }
        }
    }
}

TEST(Framing, HomeRestoresTheStartViewAndAnEmptyModelIsNotFramed)
{
    ViewerState s = startView();
    const ViewerState start = s;
    RodModel empty;
    s.cameraTarget = {3.0f, 4.0f, 5.0f};
    s.cameraDistance = 700.0f;
    s.cameraYaw = 0.5f;
    s.cameraPitch = 1.0f;
    const ViewerState moved = s;
    handleKey(s, empty, GLFW_KEY_C, GLFW_PRESS);
    EXPECT_EQ(s.cameraDistance, moved.cameraDistance);
    EXPECT_EQ(s.cameraTarget.x, moved.cameraTarget.x);

    handleKey(s, empty, GLFW_KEY_HOME, GLFW_PRESS);
    EXPECT_EQ(s.cameraTarget.x, start.cameraTarget.x);
    EXPECT_EQ(s.cameraTarget.y, start.cameraTarget.y);
    EXPECT_EQ(s.cameraTarget.z, start.cameraTarget.z);
    EXPECT_EQ(s.cameraDistance, start.cameraDistance);
    EXPECT_EQ(s.cameraYaw, start.cameraYaw);
    EXPECT_EQ(s.cameraPitch, start.cameraPitch);
}

namespace {

// Where a point is drawn in the scene's viewport, as a share of the way from its centre to its edge
// (1 on the edge), by the pipeline redone above.
double shareOfTheWayOut(const ViewerState& s, const Vector3& p)
{
    const SceneViewport v = sceneViewportFor(s);
    const Cursor c = cursorOf(s, p);
    const double x = (c.x + 0.5 - v.x) / v.width * 2.0 - 1.0;
    const double y = (c.y + 0.5) / v.height * 2.0 - 1.0;
    return std::max(std::fabs(x), std::fabs(y));
}

double farthestShare(const ViewerState& s, const RodModel& m)
{
    double farthest = 0.0;
    for (int i = 0; i < m.pointCount; ++i) {
        farthest = std::max(farthest, shareOfTheWayOut(s, m.positions[static_cast<std::size_t>(i)]));
    }
    return farthest;
}

struct Camera {
    CameraTarget target;
    float distance, yaw, pitch;
};
Camera cameraOf(const ViewerState& s) { return {s.cameraTarget, s.cameraDistance, s.cameraYaw, s.cameraPitch}; }
bool sameCamera(const Camera& a, const Camera& b)
{
    return a.target.x == b.target.x && a.target.y == b.target.y && a.target.z == b.target.z &&
           a.distance == b.distance && a.yaw == b.yaw && a.pitch == b.pitch;
}

} // namespace

// Every scene opens on its rod, whatever the camera was, and the camera keeps it in the viewport
// while it falls, swings or grows during the follow time; after that, or once the user moves the
// camera, the camera stays where it is.
TEST(Framing, EveryBuildFramesItsRodAndFollowsItUntilTheUserMovesTheCamera)
{
    for (int scene = 0; scene < sceneCount; ++scene) {
        SCOPED_TRACE(testing::Message() << "scene " << scene);
        GrabFixture f(scene, 99);
        f.state.cameraTarget = {40.0f, -3.0f, 9.0f}; // looking well away from any rod
        f.state.cameraDistance = 3.0f;
        f.state.reinitRequested = true;
        capturedStdout([&] { f.run(1); });
        EXPECT_LT(farthestShare(f.state, f.model), 0.85);
        EXPECT_TRUE(f.state.followingRod);
        double worst = 0.0;
        capturedStdout([&] {
            while (f.model.time < f.state.followUntil) {
                f.run(1);
                worst = std::max(worst, farthestShare(f.state, f.model));
            }
            f.run(1);
        });
        EXPECT_LT(worst, 1.0) << "a point left the viewport while the camera followed";
        EXPECT_FALSE(f.state.followingRod) << "the follow time is over";
        const Camera after = cameraOf(f.state);
        capturedStdout([&] { f.run(30); });
        EXPECT_TRUE(sameCamera(cameraOf(f.state), after));
    }

    struct Move {
        const char* name;
        void (*apply)(ViewerState&, RodModel&);
    };
    const Move moves[] = {
        {"W", [](ViewerState& s, RodModel& m) { handleKey(s, m, GLFW_KEY_W, GLFW_PRESS); }},
        {"wheel", [](ViewerState& s, RodModel& m) { zoomAtPointer(s, m, 1.0, 100.0, 100.0); }},
        {"orbit",
         [](ViewerState& s, RodModel&) {
             handleMouseButton(s, GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 10.0, 10.0);
             handleCursorPosition(s, 30.0, 10.0);
             handleMouseButton(s, GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 30.0, 10.0);
         }},
        {"Home", [](ViewerState& s, RodModel& m) { handleKey(s, m, GLFW_KEY_HOME, GLFW_PRESS); }},
        {"a grab",
         [](ViewerState& s, RodModel& m) {
             const Cursor c = cursorOf(s, m.positions[5]);
             handlePointerButton(s, m, GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, GLFW_MOD_CONTROL, c.x, c.y);
         }},
    };
    for (const Move& move : moves) {
        SCOPED_TRACE(move.name);
        GrabFixture f(0, 99); // falls out of its first view
        capturedStdout([&] { buildSelectedScene(f.state, f.model); });
        move.apply(f.state, f.model);
        EXPECT_FALSE(f.state.followingRod);
        const Camera moved = cameraOf(f.state);
        capturedStdout([&] { f.run(60); });
        EXPECT_TRUE(sameCamera(cameraOf(f.state), moved)) << "the camera took back the user's move";
    }
}

// The wheel scales the view about the point under the pointer: on the rod where the pointer is over
// it, else on the target's depth. That point stays under the same pixel, in and out, at any view.
TEST(Zoom, TheWheelKeepsThePointUnderThePointerUnderIt)
{
    struct Case {
        const char* name;
        bool overPoint;
        double x, y; // the cursor when not over a point
        bool panelVisible;
        float yaw, pitch;
    };
    const Case cases[] = {
        {"over a rod point", true, 0, 0, true, -1.2f, -0.25f},
        {"over empty scene near a corner", false, 40, 60, true, -1.2f, -0.25f},
        {"over empty scene, panel hidden, from above", false, 900, 700, false, 0.3f, -1.4f},
    };
    for (const Case& c : cases) {
        for (double notch : {1.0, -1.0}) {
            SCOPED_TRACE(testing::Message() << c.name << (notch > 0 ? ", in" : ", out"));
            GrabFixture f(4, 21); // weightless: the rod keeps still
            f.state.panelVisible = c.panelVisible;
            f.state.cameraYaw = c.yaw;
            f.state.cameraPitch = c.pitch;
            frameRod(f.state, f.model);
            Cursor at{c.x, c.y};
            Vector3 pivot;
            if (c.overPoint) {
                pivot = f.model.positions[7];
                at = cursorOf(f.state, pivot);
            } else {
                Ray ray;
                ASSERT_TRUE(rayThroughCursor(f.state, at.x, at.y, ray));
                ASSERT_EQ(pickRodPointOnScreen(f.state, f.model, at.x, at.y, drawnRodRadius(f.model)), -1);
                const Vector3 target(f.state.cameraTarget.x, f.state.cameraTarget.y, f.state.cameraTarget.z);
                ASSERT_TRUE(intersectDragPlane(dragPlaneThrough(f.state, target), ray, pivot));
            }
            for (int i = 0; i < 8; ++i) {
                const float before = f.state.cameraDistance;
                zoomAtPointer(f.state, f.model, notch, at.x, at.y);
                EXPECT_NEAR(f.state.cameraDistance, notch > 0 ? before / 1.1 : before * 1.1, 1e-4 * before);
                const Cursor shown = cursorOf(f.state, pivot);
                ASSERT_NEAR(shown.x, at.x, 0.05) << "notch " << i;
                ASSERT_NEAR(shown.y, at.y, 0.05) << "notch " << i;
            }
        }
    }

    // At the distance's bound the wheel changes nothing at all.
    GrabFixture f(4, 21);
    f.state.cameraDistance = maxCameraDistance;
    const Camera far = cameraOf(f.state);
    zoomAtPointer(f.state, f.model, -1.0, 50.0, 50.0);
    EXPECT_TRUE(sameCamera(cameraOf(f.state), far));
}

// A thin rod is picked within a few pixels of where it is drawn: at a point, beside it, along an
// edge (its nearer end), just past the rod's end; not farther off. A thick one, across its width.
TEST(Picking, OnScreenWithinAFewPixelsOfTheDrawnRod)
{
    GrabFixture f(4, 9); // a straight rod, seen from the side
    f.state.cameraYaw = 0.0f;
    f.state.cameraPitch = 0.0f;
    frameRod(f.state, f.model);
    const Cursor p3 = cursorOf(f.state, f.model.positions[3]);
    const Cursor p4 = cursorOf(f.state, f.model.positions[4]);
    const Cursor p8 = cursorOf(f.state, f.model.positions[8]);
    const Cursor p7 = cursorOf(f.state, f.model.positions[7]);
    const double ux = (p8.x - p7.x) / std::hypot(p8.x - p7.x, p8.y - p7.y);
    const double uy = (p8.y - p7.y) / std::hypot(p8.x - p7.x, p8.y - p7.y);
    ASSERT_GT(std::hypot(p4.x - p3.x, p4.y - p3.y), 40.0) << "the points are apart on screen";
    struct Case {
        const char* name;
        double x, y, radius;
        int expected;
    };
    const double thin = 1e-4;
    const Case cases[] = {
        {"on point 4", p4.x, p4.y, thin, 4},
        {"5 pixels beside point 4", p4.x - 5.0 * uy, p4.y + 5.0 * ux, thin, 4},
        {"on edge 3-4 near 3", 0.7 * p3.x + 0.3 * p4.x, 0.7 * p3.y + 0.3 * p4.y, thin, 3},
        {"beside edge 3-4 near 4", 0.3 * p3.x + 0.7 * p4.x - 6.0 * uy, 0.3 * p3.y + 0.7 * p4.y + 6.0 * ux, thin, 4},
        {"just past the last point", p8.x + 6.0 * ux, p8.y + 6.0 * uy, thin, 8},
        {"12 pixels beside point 4", p4.x - 12.0 * uy, p4.y + 12.0 * ux, thin, -1},
        {"12 pixels beside point 4 on a thick rod", p4.x - 12.0 * uy, p4.y + 12.0 * ux, 0.1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pickRodPointOnScreen(f.state, f.model, c.x, c.y, c.radius), c.expected);
    }

    // The highlight shows what a grab would take, the held point while one is held, and nothing
    // during a camera drag or with the pointer over the panel.
    f.model.material.radius = thin;
    notePointer(f.state, p4.x - 5.0 * uy, p4.y + 5.0 * ux, true);
    EXPECT_EQ(pointUnderPointer(f.state, f.model), 4);
    notePointer(f.state, p4.x, p4.y, false);
    EXPECT_EQ(pointUnderPointer(f.state, f.model), -1);
    notePointer(f.state, p4.x, p4.y, true);
    f.state.dragMode = 1;
    EXPECT_EQ(pointUnderPointer(f.state, f.model), -1);
    f.state.dragMode = 0;
    ASSERT_EQ(f.press(GLFW_MOUSE_BUTTON_LEFT, GLFW_MOD_CONTROL, p3), GLFW_CURSOR_NORMAL);
    EXPECT_EQ(pointUnderPointer(f.state, f.model), 3);
}
