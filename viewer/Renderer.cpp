/*
 * Draws the scene with fixed-function OpenGL and reads the picture back for screenshots.
 * setupOpenGlState sets the lasting state once a context is current; drawFrame then sets viewport,
 * projection and camera anew and sends the grid, rod, loads, highlight and theory curve through a
 * GlSink. All of it works on the shared viewer, rodModel and window. saveWindowPicture reads the
 * back buffer, so it belongs after the drawing and before the buffers are swapped.
 */
#include "viewer/Renderer.h"

#include <GL/glew.h>

#include <GL/glu.h>
#include <GLFW/glfw3.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "viewer/Camera.h"
#include "viewer/Drawing.h"
#include "viewer/Globals.h"
#include "viewer/Grab.h"
#include "viewer/MonotonicClock.h"
#include "viewer/Picking.h"
#include "viewer/Screenshot.h"
#include "viewer/Startup.h"

namespace {

GLenum glPrimitive(Primitive p)
{
    switch (p) {
    case Primitive::Lines:
        return GL_LINES;
    case Primitive::Points:
        return GL_POINTS;
    case Primitive::TriangleStrip:
        return GL_TRIANGLE_STRIP;
    case Primitive::TriangleFan:
        return GL_TRIANGLE_FAN;
    case Primitive::QuadStrip:
        return GL_QUAD_STRIP;
    }
    // Reached only by a value outside the enumeration, as each case above returns.
    return GL_POINTS;
}

// Sends the drawing to OpenGL in immediate mode.
struct GlSink {
    // Between begin and end OpenGL accepts color, normal and vertex, but not pointSize, the matrix
    // calls or the lit-surface switches, which must come outside the pair.
    void begin(Primitive p) { glBegin(glPrimitive(p)); }
    void end() { glEnd(); }
    void color(double r, double g, double b) { glColor3d(r, g, b); }
    void normal(const Vector3& n) { glNormal3d(n.x, n.y, n.z); }
    void vertex(const Vector3& p) { glVertex3d(p.x, p.y, p.z); }
    void pointSize(float size) { glPointSize(size); }
    // Each push needs its popMatrix, or later shapes are drawn shifted and the matrix stack fills
    // up.
    void pushTranslated(const Vector3& p)
    {
        glPushMatrix();
        glTranslated(p.x, p.y, p.z);
    }
    void popMatrix() { glPopMatrix(); }
    void beginLitSurfaces()
    {
        // Chosen before colour material is enabled, because enabling it at once copies the current
        // colour into the material properties selected at that moment.
        glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
        glEnable(GL_COLOR_MATERIAL);
        glEnable(GL_LIGHTING);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    }
    // Colour material stays on.
    void endLitSurfaces() { glDisable(GL_LIGHTING); }
};

// The loader's glBlendEquation is a function pointer behind a macro; this wrapper gives it a plain
// function's address. It may be called only when that pointer is set.
void blendEquationThroughLoader(unsigned int mode) { glBlendEquation(mode); }

void setLight(GLenum light, const GLfloat position[4], const GLfloat ambient[4], const GLfloat diffuse[4],
              const GLfloat specular[4])
{
    glLightfv(light, GL_POSITION, position);
    glLightfv(light, GL_AMBIENT, ambient);
    glLightfv(light, GL_DIFFUSE, diffuse);
    glLightfv(light, GL_SPECULAR, specular);
}

} // namespace

void setupOpenGlState()
{
    glShadeModel(GL_SMOOTH);
    glEnable(GL_DEPTH_TEST);
    glClearDepth(1.0);
    glDepthFunc(GL_LEQUAL);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glEnable(GL_CULL_FACE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    // Smoothed points fade at the rim through their alpha, which shows only with the blending set
    // below. Colours given without alpha count as opaque.
    glEnable(GL_POINT_SMOOTH);
    glPointSize(5.0f);
    glEnable(GL_BLEND);
    // The entry point comes from the extension loader and is empty if loading failed.
    setBlendEquationIfLoaded(glBlendEquation != nullptr ? blendEquationThroughLoader : nullptr, GL_FUNC_ADD);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    // Positions are given under the identity modelview, so the lights stay fixed to the eye.
    const GLfloat position1[4] = {0.0f, -9.0f, 8.0f, 1.0f};
    const GLfloat ambient1[4] = {0.2f, 0.2f, 0.2f, 1.0f};
    const GLfloat diffuse1[4] = {0.8f, 0.8f, 0.8f, 1.0f};
    const GLfloat specular1[4] = {0.2f, 0.2f, 0.2f, 0.0f};
    setLight(GL_LIGHT1, position1, ambient1, diffuse1, specular1);
    const GLfloat position2[4] = {-15.0f, 12.0f, 1.5f, 1.0f};
    const GLfloat ambient2[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    const GLfloat diffuse2[4] = {0.4f, 0.4f, 0.4f, 1.0f};
    const GLfloat specular2[4] = {0.2f, 0.2f, 0.2f, 0.0f};
    setLight(GL_LIGHT2, position2, ambient2, diffuse2, specular2);
    glEnable(GL_LIGHT1);
    glEnable(GL_LIGHT2);
}

void drawFrame()
{
    const float nowMs = static_cast<float>(glfwGetTime() * 1000.0);
    if (advanceFrameTiming(frameTiming, nowMs, monotonicCounter(), viewer.timeAccumulator)) {
        glfwSetWindowTitle(window, frameTiming.titleBuffer);
    }

    // Clearing ignores the viewport, so the strip of the window outside the scene is wiped as
    // well.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const SceneViewport viewport = sceneViewportFor(viewer);
    glViewport(viewport.x, viewport.y, viewport.width, viewport.height);

    const Projection projection = projectionFor(viewer);
    // Without a valid projection the previous matrix stays loaded, which keeps an empty viewport's
    // aspect out of gluPerspective.
    if (projection.valid) {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluPerspective(projection.fieldOfView, projection.aspect, projection.nearPlane, projection.farPlane);
    }

    const CameraRotation rotation = cameraRotationFor(viewer);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // OpenGL applies the last call to a vertex first: the target moves to the origin, then come
    // yaw, pitch and the step back by the camera's distance. eyeToWorld and eyePosition invert
    // exactly this chain, so a change here must be made there too, or picking misses what is
    // drawn.
    glTranslatef(0.0f, 0.0f, -viewer.cameraDistance);
    glRotatef(rotation.pitchDegrees, 1.0f, 0.0f, 0.0f);
    glRotatef(rotation.yawDegrees, 0.0f, 1.0f, 0.0f);
    glTranslatef(-viewer.cameraTarget.x, -viewer.cameraTarget.y, -viewer.cameraTarget.z);

    GlSink sink;
    drawGrid(sink, rodModel.ground_height);
    drawRod(sink, rodModel, viewer.drawMode);
    drawPointLoads(sink, rodModel);
    viewer.hoveredPoint = pointUnderPointer(viewer, rodModel);
    if (viewer.hoveredPoint >= 0) {
        const Vector3& p = rodModel.positions[static_cast<std::size_t>(viewer.hoveredPoint)];
        ScreenPoint at;
        // The size of one pixel in scene units at the point's depth: 0.025 at 40 pixels per unit.
        // It is 0 when the point cannot be projected, which leaves the rod's radius to set the
        // highlight's size.
        const double perPixel = projectToWindow(viewer, p, at) ? 1.0 / pixelsPerUnitAt(viewer, at.depth) : 0.0;
        // The highlight stays wider than the rod close up and keeps a minimum size in pixels from
        // afar.
        drawHighlight(sink, p, std::max(1.4 * drawnRodRadius(rodModel), 0.5 * highlightPixels * perPixel));
    }
    // Runs before the test because it is handed the object whose shown flag and curve are read
    // next.
    updateCantileverTheory(cantileverTheory, rodModel, viewer.builtSceneType);
    if (cantileverTheory.shown) {
        drawTheoryCurve(sink, cantileverTheory.curve);
    }
}

void saveWindowPicture()
{
    int width = 0;
    int height = 0;
    // Asks for the framebuffer's size, as glReadPixels counts its pixels, which can outnumber the
    // window's units on a high-density display.
    glfwGetFramebufferSize(window, &width, &height);
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width > 0 ? width : 0) * (height > 0 ? height : 0) * 3);
    if (!pixels.empty()) {
        // The default alignment of 4 pads each row: 5 pixels take 15 bytes but would advance by
        // 16, running past a buffer sized for packed rows.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    }
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::string folder;
    std::string error;
    if (!makeScreenshotFolder(workingDirectory(), folder, error)) {
        std::printf(" screenshot failed: %s: %s \n", folder.c_str(), error.c_str());
        return;
    }
    // An empty framebuffer, as a minimised window can have, is passed on as a null pointer with
    // its size.
    saveScreenshot(folder, local, width, height, pixels.empty() ? nullptr : pixels.data());
}
