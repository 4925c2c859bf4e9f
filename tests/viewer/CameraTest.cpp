#include "TestSupport.h"

#include "math/Constants.h"
#include "viewer/Camera.h"
#include "viewer/Startup.h"

TEST(Camera, StartViewProjection)
{
    ViewerState state;
    applyStartView(state);
    const Projection p = projectionFor(state);
    ASSERT_TRUE(p.valid);
    EXPECT_EQ(p.fieldOfView, 45.0f);
    // The panel takes the right 340 pixels; the scene has the rest.
    EXPECT_EQ(p.aspect, 684.0f / 1024.0f);
    EXPECT_NEAR(p.nearPlane, 0.2f, 1e-6);
    EXPECT_NEAR(p.farPlane, 2000.0f, 1e-3);

    // Clip planes follow the distance; aspect follows the free part of the window.
    state.cameraDistance = 5.0f;
    state.windowWidth = 1600;
    state.windowHeight = 630;
    EXPECT_EQ(projectionFor(state).aspect, 2.0f);
    state.windowHeight = 800;
    state.panelVisible = false;
    const Projection wide = projectionFor(state);
    EXPECT_EQ(wide.aspect, 2.0f);
    EXPECT_NEAR(wide.nearPlane, 0.05f, 1e-7);
    EXPECT_NEAR(wide.farPlane, 500.0f, 1e-4);
}

// The panel docks to the right edge, at most a third of the window wide, and the scene takes what it
// leaves, whatever size the window has.
TEST(Camera, SceneViewportLeavesThePanelItsStrip)
{
    struct Case {
        int width, height;
        bool panel;
        int sceneWidth;
    };
    const Case cases[] = {{1024, 1024, true, 684},  {1024, 1024, false, 1024}, {600, 400, true, 400},
                          {1920, 1080, true, 1580}, {2, 5, true, 2},           {0, 0, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << (c.panel ? " with" : " without"));
        ViewerState state;
        state.windowWidth = c.width;
        state.windowHeight = c.height;
        state.panelVisible = c.panel;
        const SceneViewport v = sceneViewportFor(state);
        EXPECT_EQ(v.x, 0);
        EXPECT_EQ(v.y, 0);
        EXPECT_EQ(v.width, c.sceneWidth);
        EXPECT_EQ(v.height, c.height);
        EXPECT_LE(panelWidthFor(c.width) * 3, c.width);
    }
}

TEST(Camera, MinimisedWindowHasNoProjection)
{
    ViewerState state;
    applyStartView(state);
    state.windowWidth = 0;
    state.windowHeight = 0;
    EXPECT_FALSE(projectionFor(state).valid);
    state.windowWidth = 800;
    EXPECT_FALSE(projectionFor(state).valid);
}

TEST(Camera, RotationsInDegrees)
{
    ViewerState state;
    applyStartView(state);
    const CameraRotation r = cameraRotationFor(state);
    EXPECT_NEAR(r.pitchDegrees, 14.32394f, 1e-4);
    EXPECT_NEAR(r.yawDegrees, 68.75494f, 1e-4);
    // Turning the camera one way turns the world the other.
    state.cameraYaw = static_cast<float>(pi) / 2.0f;
    state.cameraPitch = 0.0f;
    EXPECT_NEAR(cameraRotationFor(state).yawDegrees, -90.0f, 1e-4);
    EXPECT_EQ(cameraRotationFor(state).pitchDegrees, 0.0f);
}
