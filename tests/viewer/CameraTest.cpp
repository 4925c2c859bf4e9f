#include "TestSupport.h"

#include "viewer/Camera.h"
#include "viewer/Startup.h"

TEST(Camera, StartViewProjection)
{
    ViewerState state;
    applyStartView(state);
    const Projection p = projectionFor(state);
    ASSERT_TRUE(p.valid);
    EXPECT_EQ(p.fieldOfView, 45.0f);
    EXPECT_EQ(p.aspect, 1.0f);
    EXPECT_NEAR(p.nearPlane, 0.2f, 1e-6);
    EXPECT_NEAR(p.farPlane, 2000.0f, 1e-3);

    // Clip planes follow the distance; aspect follows the window.
    state.cameraDistance = 5.0f;
    state.windowWidth = 1600;
    state.windowHeight = 800;
    const Projection wide = projectionFor(state);
    EXPECT_EQ(wide.aspect, 2.0f);
    EXPECT_NEAR(wide.nearPlane, 0.05f, 1e-7);
    EXPECT_NEAR(wide.farPlane, 500.0f, 1e-4);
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
    state.cameraYaw = 3.14159265f / 2.0f;
    state.cameraPitch = 0.0f;
    EXPECT_NEAR(cameraRotationFor(state).yawDegrees, -90.0f, 1e-4);
    EXPECT_EQ(cameraRotationFor(state).pitchDegrees, 0.0f);
}
