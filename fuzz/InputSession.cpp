#include "fuzz/InputSession.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <type_traits>
#include <vector>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "math/Constants.h"
#include "rod/PointHold.h"
#include "rod/RodModel.h"
#include "rod/Scenes.h"
#include "rod/SettingRanges.h"
#include "viewer/Camera.h"
#include "viewer/Grab.h"
#include "viewer/Input.h"
#include "viewer/MainLoop.h"
#include "viewer/PanelControls.h"
#include "viewer/Picking.h"
#include "viewer/Startup.h"
#include "viewer/ViewerState.h"

namespace {

// Every key the viewer binds, and a few it does not.
const int keys[] = {
    GLFW_KEY_F,           GLFW_KEY_R,       GLFW_KEY_SPACE,  GLFW_KEY_F1,     GLFW_KEY_F2,    GLFW_KEY_F3,
    GLFW_KEY_F4,          GLFW_KEY_F5,      GLFW_KEY_F6,     GLFW_KEY_F7,     GLFW_KEY_F8,    GLFW_KEY_F9,
    GLFW_KEY_F10,         GLFW_KEY_F11,     GLFW_KEY_F12,    GLFW_KEY_KP_ADD, GLFW_KEY_EQUAL, GLFW_KEY_MINUS,
    GLFW_KEY_KP_SUBTRACT, GLFW_KEY_KP_7,    GLFW_KEY_KP_4,   GLFW_KEY_KP_8,   GLFW_KEY_KP_5,  GLFW_KEY_KP_9,
    GLFW_KEY_KP_6,        GLFW_KEY_UP,      GLFW_KEY_DOWN,   GLFW_KEY_W,      GLFW_KEY_A,     GLFW_KEY_S,
    GLFW_KEY_D,           GLFW_KEY_UNKNOWN, GLFW_KEY_ESCAPE, GLFW_KEY_Q,      GLFW_KEY_KP_0,  GLFW_KEY_LEFT,
    GLFW_KEY_F13,         GLFW_KEY_F25,     GLFW_KEY_LAST,   GLFW_KEY_C,      GLFW_KEY_HOME,  GLFW_KEY_H,
    GLFW_KEY_N,           GLFW_KEY_P,
};
constexpr int keyCount = static_cast<int>(std::size(keys));
const int actions[] = {GLFW_RELEASE, GLFW_PRESS, GLFW_REPEAT};

// A pointer reports motion in small steps. The yaw wrap corrects by one turn at most, which a
// single event of more than about 900 pixels (a whole turn at 0.007 a pixel) could outrun.
constexpr double maxCursorStep = 800.0;
// With the cursor captured GLFW reports positions without bound; far beyond any real drag.
constexpr double cursorLimit = 1e6;

struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;

    bool done() const { return at >= size; }
    unsigned byte() { return at < size ? data[at++] : 0u; }
    // High byte first; two statements, so that every compiler reads them in the same order.
    unsigned word()
    {
        const unsigned high = byte();
        return high << 8 | byte();
    }
    int signedWord() { return static_cast<std::int16_t>(static_cast<std::uint16_t>(word())); }
};

bool finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

std::string checkVectors(const char* name, const std::vector<Vector3>& values)
{
    for (std::size_t s = 0; s < values.size(); ++s) {
        if (!finite(values[s])) {
            return std::string(name) + " of slot " + std::to_string(s) + " is not finite";
        }
    }
    return "";
}

template <typename Record> std::string checkRecords(const char* name, const std::vector<Record>& list, int n)
{
    if (list.size() != static_cast<std::size_t>(n - 1)) {
        return std::string(name) + " has " + std::to_string(list.size()) + " records for " + std::to_string(n) +
               " points";
    }
    for (int j = 0; j < n - 1; ++j) {
        const Record& r = list[static_cast<std::size_t>(j)];
        bool ok = r.pointA == j && r.pointB == j + 1 && r.stiffness >= 0.0 && r.stiffness <= 1.0;
        if constexpr (!std::is_same_v<Record, StretchConstraint>) {
            ok = ok && r.ghost == ghostSlot(n, j + 1);
        }
        if constexpr (!std::is_same_v<Record, BisectorConstraint>) {
            ok = ok && std::isfinite(r.restLength) && r.restLength > 0.0;
        }
        if (!ok) {
            return std::string(name) + " record " + std::to_string(j) + " is inconsistent";
        }
    }
    return "";
}

} // namespace

BuiltRod snapshotBuiltRod(const RodModel& model) { return {model.invMasses, model.positions}; }

std::string brokenModelRule(const RodModel& m, const BuiltRod& built, int heldPoint)
{
    const int n = m.pointCount;
    if (n % 2 == 0 || n < static_cast<int>(minPointCount) || n > static_cast<int>(maxPointCount)) {
        return "point count " + std::to_string(n) + " is not odd within [9, 421]";
    }
    if (m.edgeCount != n - 1) {
        return "edge count " + std::to_string(m.edgeCount) + " for " + std::to_string(n) + " points";
    }
    const std::size_t slots = 2 * static_cast<std::size_t>(n);
    if (m.invMasses.size() != slots || m.fixed.size() != slots || m.positions.size() != slots ||
        m.predictedPositions.size() != slots || m.velocities.size() != slots || m.previousPositions.size() != slots ||
        m.previousVelocities.size() != slots) {
        return "a per-slot array does not hold 2n entries";
    }
    for (const std::string& broken : {checkRecords("stretch list", m.stretchConstraints, n),
                                      checkRecords("ghost distance list", m.ghostDistanceConstraints, n),
                                      checkRecords("bisector list", m.bisectorConstraints, n)}) {
        if (!broken.empty()) {
            return broken;
        }
    }
    if (built.invMasses.size() != slots || built.positions.size() != slots) {
        return "the rod changed size without a build";
    }
    const auto held = static_cast<std::size_t>(heldPoint);
    // A held fixed point carries the points of its clamped edges along, and their ghosts.
    const CarriedPoints carried = carriedByHold(m, heldPoint);
    for (std::size_t s = 0; s < slots; ++s) {
        if (heldPoint >= 0 && s == held) {
            if (m.invMasses[s] != 0.0) {
                return "held point " + std::to_string(s) + " can move by itself";
            }
            continue;
        }
        const int index = static_cast<int>(s);
        const bool carriedPoint = (index >= carried.first && index <= carried.last) ||
                                  (index > ghostSlot(n, carried.first) && index <= ghostSlot(n, carried.last));
        if (m.invMasses[s] != built.invMasses[s]) {
            return "inverse mass of slot " + std::to_string(s) + " changed since the build";
        }
        // Points are free or fixed; ghost points too (the cantilever clamps its first edge's).
        const double w = m.invMasses[s];
        const bool expected = s < static_cast<std::size_t>(n)
                                  ? (w == 0.0 || w == 1.0)
                                  : (s == static_cast<std::size_t>(n) ? w == 0.0 : (w == 0.0 || w == 2.0));
        if (!expected) {
            return "slot " + std::to_string(s) + " has inverse mass " + std::to_string(w);
        }
        // Exactly: a fixed slot is never written, but for a clamped edge's ghost turned about that
        // edge ([ and ], and the plectoneme's driver), which keeps its distances from the edge's two
        // points, and the knot's ends, which its driver pulls apart.
        const bool pulled = m.driver == SceneDriver::PullEnds && (s == 0 || s == static_cast<std::size_t>(n - 1));
        if (w == 0.0 && !pulled && !carriedPoint && !(m.positions[s] == built.positions[s])) {
            const int edge = static_cast<int>(s) - n;
            const bool turnable = edge >= 1 && m.invMasses[edge - 1] == 0.0 && m.invMasses[edge] == 0.0;
            // Measured from the edge's points as they are now: a held point of the edge may have
            // been dragged (a fixed one stays where it is left), and the turn is about the edge
            // where it stands.
            const auto keeps = [&](int point) {
                const double was = length(built.positions[s] - m.positions[point]);
                return std::fabs(length(m.positions[s] - m.positions[point]) - was) <= 1e-9 * (1.0 + was);
            };
            if (!(turnable && keeps(edge - 1) && keeps(edge))) {
                return "fixed slot " + std::to_string(s) + " moved";
            }
        }
    }
    for (const std::string& broken :
         {checkVectors("position", m.positions), checkVectors("predicted position", m.predictedPositions),
          checkVectors("velocity", m.velocities), checkVectors("previous position", m.previousPositions),
          checkVectors("previous velocity", m.previousVelocities)}) {
        if (!broken.empty()) {
            return broken;
        }
    }
    for (const double rest : {m.bend_u, m.bend_v, m.twist}) {
        if (!(rest >= -restValueBound && rest <= restValueBound)) {
            return "a rest value left [-2, 2]: " + std::to_string(rest);
        }
    }
    if (m.degenerateFrame) {
        return "the degenerate-frame flag outlived the step";
    }
    return "";
}

std::string brokenViewerRule(const ViewerState& s)
{
    const unsigned int count = s.requestedPointCount;
    if (count % 2 == 0 || count < minPointCount || count > maxPointCount) {
        return "requested point count " + std::to_string(count) + " is not odd within [9, 421]";
    }
    // Both bounds as the float the angle is stored in.
    const float pitchBound = static_cast<float>(pi / 2.0);
    const float yawBound = static_cast<float>(pi);
    if (!(s.cameraPitch >= -pitchBound && s.cameraPitch <= pitchBound)) {
        return "pitch " + std::to_string(s.cameraPitch) + " left its clamp";
    }
    if (!(s.cameraYaw >= -yawBound && s.cameraYaw <= yawBound)) {
        return "yaw " + std::to_string(s.cameraYaw) + " left its wrap";
    }
    if (s.drawMode < 0 || s.drawMode > 3) {
        return "draw mode " + std::to_string(s.drawMode);
    }
    if (s.sceneType < 0 || s.sceneType > 11) {
        return "scene type " + std::to_string(s.sceneType);
    }
    if (!(s.cameraDistance >= minCameraDistance && s.cameraDistance <= maxCameraDistance)) {
        return "camera distance " + std::to_string(s.cameraDistance) + " left its range";
    }
    for (const float c : {s.cameraTarget.x, s.cameraTarget.y, s.cameraTarget.z}) {
        if (!(std::isfinite(c) && std::fabs(c) <= cameraTargetBound)) {
            return "camera target coordinate " + std::to_string(c) + " is not finite within its bound";
        }
    }
    return "";
}

std::string brokenPanelRule(const RodModel& m)
{
    if (m.iterationCount < minIterationCount || m.iterationCount > maxIterationCount) {
        return "iteration count " + std::to_string(m.iterationCount) + " left the slider's range";
    }
    if (!(m.damping >= minDamping && m.damping <= maxDamping)) {
        return "damping " + std::to_string(m.damping) + " left the slider's range";
    }
    for (const double k : {m.stretchStiffness, m.ghostDistanceStiffness, m.bisectorStiffness}) {
        if (!(k >= 0.0 && k <= 1.0)) {
            return "stiffness " + std::to_string(k) + " left [0, 1]";
        }
    }
    return "";
}

namespace {

// A panel value from a signed 16-bit operand: the extremes stand for the infinities and the next one
// for NaN, so that typed values of every kind arrive; the rest scaled, reaching well past each
// slider's range.
double panelValue(int operand, double scale)
{
    switch (operand) {
    case 32767:
        return HUGE_VAL;
    case -32768:
        return -HUGE_VAL;
    case 32766:
        return std::nan("");
    default:
        return operand * scale;
    }
}

struct Session {
    const SessionLimits& limits;
    SessionReport report;
    ViewerState state;
    RodModel model;
    BuiltRod built;
    long long work = 0;
    double cursorX = 512.0;
    double cursorY = 512.0;

    bool check(const char* when)
    {
        std::string broken = brokenModelRule(model, built, state.grab.point);
        if (broken.empty()) {
            keepTurnedGhosts();
        }
        if (broken.empty()) {
            broken = brokenViewerRule(state);
        }
        if (broken.empty()) {
            broken = brokenPanelRule(model);
        }
        return fail(when, broken);
    }

    bool fail(const char* when, const std::string& broken)
    {
        if (broken.empty()) {
            return true;
        }
        report.ok = false;
        report.failure = std::string(when) + " " + std::to_string(report.passes) + ", after " +
                         std::to_string(report.events) + " events and " + std::to_string(report.steps) +
                         " steps: " + broken;
        return false;
    }

    void build()
    {
        if (buildSelectedScene(state, model)) {
            built = snapshotBuiltRod(model);
        }
    }

    // A clamped edge's ghost turned about its edge (by the keys or the scene) has its new place:
    // the next check holds the next turn to it.
    void keepTurnedGhosts()
    {
        const int n = model.pointCount;
        for (int e = 1; e <= model.edgeCount; ++e) {
            const auto g = static_cast<std::size_t>(ghostSlot(n, e));
            if (g < built.positions.size() && model.invMasses[g] == 0.0 && model.invMasses[e - 1] == 0.0 &&
                model.invMasses[e] == 0.0) {
                built.positions[g] = model.positions[g];
            }
        }
    }

    // A point let go stays where it was left, a fixed one too: that is its place from now on.
    void afterPointer(int heldBefore)
    {
        if (heldBefore >= 0 && state.grab.point != heldBefore &&
            static_cast<std::size_t>(heldBefore) < built.positions.size()) {
            built.positions[static_cast<std::size_t>(heldBefore)] =
                model.positions[static_cast<std::size_t>(heldBefore)];
            // And the points its clamped edges carried with it.
            const CarriedPoints carried = carriedByHold(model, heldBefore);
            for (int i = carried.first; i <= carried.last; ++i) {
                built.positions[static_cast<std::size_t>(i)] = model.positions[static_cast<std::size_t>(i)];
            }
        }
    }

    // One pass of the main loop, with the given real time for its frame.
    bool pass(double frameSeconds)
    {
        ++report.passes;
        const int heldBefore = state.grab.point;
        const PassPlan plan = planPass(state, model);
        if (plan.built) {
            built = snapshotBuiltRod(model);
        } else {
            afterPointer(heldBefore);
        }
        state.screenshotRequested = false; // no window to save
        if (plan.step) {
            const long long cost = static_cast<long long>(model.pointCount) * model.iterationCount;
            if (work + cost <= limits.stepWork) {
                model.SimulationStep();
                work += cost;
                ++report.steps;
            }
        }
        // As the frame does: the camera following the rod, the point under the pointer found.
        followRod(state, model);
        state.hoveredPoint = pointUnderPointer(state, model);
        state.timeAccumulator += frameSeconds;
        return check("pass");
    }

    void key(int k, int action)
    {
        ++report.events;
        handleKey(state, model, k, action);
    }

    void button(int button, int action, int mods)
    {
        ++report.events;
        const int heldBefore = state.grab.point;
        handlePointerButton(state, model, button, action, mods, cursorX, cursorY);
        if (state.grab.point >= 0 && heldBefore < 0) {
            ++report.grabs;
        }
        afterPointer(heldBefore);
    }

    // Where rod point i shows in the window, or false when it is behind the eye.
    bool cursorOver(int i, double& x, double& y) const
    {
        const Projection projection = projectionFor(state);
        if (!projection.valid || i < 0 || static_cast<std::size_t>(i) >= model.positions.size()) {
            return false;
        }
        const Vector3 d = model.positions[static_cast<std::size_t>(i)] - eyePosition(state);
        const double ez = dot(d, eyeToWorld(state, Vector3(0, 0, 1)));
        if (!(ez < 0.0)) {
            return false;
        }
        const double tanHalf = std::tan(0.5 * static_cast<double>(projection.fieldOfView) * pi / 180.0);
        const double ndcX = dot(d, eyeToWorld(state, Vector3(1, 0, 0))) / (-ez * tanHalf * projection.aspect);
        const double ndcY = dot(d, eyeToWorld(state, Vector3(0, 1, 0))) / (-ez * tanHalf);
        const SceneViewport v = sceneViewportFor(state);
        const double top = static_cast<double>(state.windowHeight - v.y - v.height);
        x = std::clamp(v.x + (ndcX + 1.0) * 0.5 * v.width - 0.5, -cursorLimit, cursorLimit);
        y = std::clamp(top + (1.0 - ndcY) * 0.5 * v.height - 0.5, -cursorLimit, cursorLimit);
        return std::isfinite(x) && std::isfinite(y);
    }

    // The panel's requests, one control a time, as the panel's widgets fill them in.
    bool panelRequest(Reader& in)
    {
        const unsigned control = in.byte() % 30;
        const int operand = in.signedWord();
        PanelRequests r;
        switch (control) {
        case 0:
            r.scene = operand % 16; // buttons exist for the scenes there are; others are ignored
            break;
        case 1:
            r.rebuild = true;
            break;
        case 2:
            r.togglePause = true;
            break;
        case 3:
            r.singleStep = true;
            break;
        case 4:
            r.screenshot = true;
            break;
        case 5:
            r.frameRod = true;
            break;
        case 6:
            r.startView = true;
            break;
        case 7:
            r.drawMode = operand % 6 - 1;
            break;
        case 8:
            r.pointCountSteps = operand < 0 ? -1 : 1;
            break;
        case 9:
            r.pointCount = operand;
            break;
        case 10:
            r.setBendU = true;
            r.bendU = panelValue(operand, 1e-3);
            break;
        case 11:
            r.setBendV = true;
            r.bendV = panelValue(operand, 1e-3);
            break;
        case 12:
            r.setTwist = true;
            r.twist = panelValue(operand, 1e-3);
            break;
        case 13:
            r.setGroundHeight = true;
            r.groundHeight = panelValue(operand, 1e-2);
            break;
        case 14:
            r.setIterationCount = true;
            r.iterationCount = operand;
            break;
        case 15:
            r.setDamping = true;
            r.damping = panelValue(operand, 1e-4);
            break;
        case 16:
            r.setStretchStiffness = true;
            r.stretchStiffness = panelValue(operand, 1e-4);
            break;
        case 17:
            r.setGhostDistanceStiffness = true;
            r.ghostDistanceStiffness = panelValue(operand, 1e-4);
            break;
        case 18:
            r.setBisectorStiffness = true;
            r.bisectorStiffness = panelValue(operand, 1e-4);
            break;
        case 19:
            r.setBendTwistForm = true;
            r.bendTwistForm = operand % 2 != 0 ? BendTwistForm::World : BendTwistForm::Constraint;
            break;
        case 20:
            r.setSolver = true;
            r.solver = operand % 2 != 0 ? RodSolver::Direct : RodSolver::Iterative;
            break;
        case 21:
            r.setNewtonIterations = true;
            r.newtonIterations = operand;
            break;
        case 22:
            r.setTimeStep = true;
            r.timeStep = panelValue(operand, 1e-5);
            break;
        case 23:
            r.setYoungModulus = true;
            r.youngModulus = std::pow(10.0, panelValue(operand, 1e-3));
            break;
        case 24:
            r.setShearModulus = true;
            r.shearModulus = std::pow(10.0, panelValue(operand, 1e-3));
            break;
        case 25:
            r.setPoissonRatio = true;
            r.poissonRatio = panelValue(operand, 1e-4);
            break;
        case 26:
            r.setRadius = true;
            r.radius = panelValue(operand, 1e-4);
            break;
        case 27:
            r.setDensity = true;
            r.density = std::pow(10.0, panelValue(operand, 1e-3));
            break;
        case 28:
            r.endTurnSteps = operand < 0 ? -1 : 1;
            break;
        default:
            r.setGravity = true;
            r.gravityOn = operand % 2 != 0;
            break;
        }
        ++report.events;
        ++report.panelRequests;
        applyPanelRequests(state, model, r);
        // A typed ground height is held to its slider and to the core's ground rule for the rod.
        if (r.setGroundHeight && !std::isnan(r.groundHeight) &&
            model.ground_height !=
                boundedGroundHeight(model, std::clamp(r.groundHeight, -groundSliderBound, groundSliderBound))) {
            return fail("request", "typed ground height " + std::to_string(r.groundHeight) + " became " +
                                       std::to_string(model.ground_height));
        }
        return check("request");
    }

    // One event or pass per leading byte b, by b % 10, with its operands in the bytes after it:
    //   0 key (key, action)           1 held key (key, repeats): press, repeats, release
    //   2 mouse button (button, action: press when even, with Ctrl when bit 1 is set)
    //   3 cursor move (dx, dy as signed 16-bit, each within 800 pixels; x fraction / 256)
    //   4 scroll (x, y as signed bytes / 4)   5 window size (width, height as 16-bit % 4097)
    //   6 one pass (frame time: byte / 255 x 0.1 s)   7 passes (count % 32 + 1, 1/60 s each)
    //   8 panel request (control % 30, value as signed 16-bit)
    //   9 Ctrl and the left button over rod point (byte % point count), the pointer moved there first
    //     unless a drag is on
    // Missing operands read as 0. Keys index the table above, modulo its length.
    bool event(Reader& in)
    {
        switch (in.byte() % 10) {
        case 0: {
            const int k = keys[in.byte() % keyCount];
            key(k, actions[in.byte() % 3]);
            return true;
        }
        case 1: { // a held key: press, repeats, release
            const int k = keys[in.byte() % keyCount];
            const unsigned repeats = in.byte();
            key(k, GLFW_PRESS);
            for (unsigned r = 0; r < repeats; ++r) {
                key(k, GLFW_REPEAT);
            }
            key(k, GLFW_RELEASE);
            return true;
        }
        case 2: {
            const int b = static_cast<int>(in.byte() % (GLFW_MOUSE_BUTTON_LAST + 1));
            const unsigned action = in.byte();
            button(b, action % 2 == 0 ? GLFW_PRESS : GLFW_RELEASE, (action & 2u) != 0 ? GLFW_MOD_CONTROL : 0);
            return true;
        }
        case 3: {
            const double dx = std::clamp(static_cast<double>(in.signedWord()), -maxCursorStep, maxCursorStep);
            const double dy = std::clamp(static_cast<double>(in.signedWord()), -maxCursorStep, maxCursorStep);
            // Sub-pixel positions happen with scaled displays.
            const double fraction = static_cast<double>(in.byte()) / 256.0;
            cursorX = std::clamp(cursorX + dx + fraction, -cursorLimit, cursorLimit);
            cursorY = std::clamp(cursorY + dy, -cursorLimit, cursorLimit);
            ++report.events;
            notePointer(state, cursorX, cursorY, true);
            handlePointerMotion(state, cursorX, cursorY);
            return true;
        }
        case 4: {
            in.byte(); // the sideways offset, which the wheel's zoom does not use
            const double y = static_cast<std::int8_t>(in.byte()) / 4.0;
            ++report.events;
            // The wheel as the window sends it: about the point under the cursor.
            zoomAtPointer(state, model, y, cursorX, cursorY);
            return true;
        }
        case 5: {
            const int width = static_cast<int>(in.word() % 4097);
            const int height = static_cast<int>(in.word() % 4097);
            ++report.events;
            handleWindowSize(state, width, height);
            return true;
        }
        case 6:
            return pass(static_cast<double>(in.byte()) / 255.0 * 0.1);
        case 7: {
            const unsigned passes = in.byte() % 32 + 1;
            for (unsigned p = 0; p < passes; ++p) {
                if (!pass(1.0 / 60.0)) {
                    return false;
                }
            }
            return true;
        }
        case 8:
            return panelRequest(in);
        default: {
            const int point =
                model.pointCount > 0 ? static_cast<int>(in.byte() % static_cast<unsigned>(model.pointCount)) : 0;
            double x = 0.0;
            double y = 0.0;
            // The pointer goes there between drags only: during one it moves in small steps.
            if (state.dragMode == 0 && state.grab.point < 0 && cursorOver(point, x, y)) {
                cursorX = x;
                cursorY = y;
                ++report.events;
                handlePointerMotion(state, cursorX, cursorY);
            }
            button(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, GLFW_MOD_CONTROL);
            return check("grab");
        }
        }
    }
};

} // namespace

SessionReport playInputSession(const std::uint8_t* data, std::size_t size, const SessionLimits& limits)
{
    Session session{limits, SessionReport(), ViewerState(), RodModel(), BuiltRod()};
    applyStartView(session.state);
    session.model.iterationCount = limits.iterationCount;
    session.build();
    if (!session.check("start")) {
        return session.report;
    }
    Reader in{data, size};
    while (!in.done()) {
        if (!session.event(in)) {
            return session.report;
        }
    }
    // Whatever the last events asked for is seen by one more pass.
    session.pass(1.0 / 60.0);
    return session.report;
}
