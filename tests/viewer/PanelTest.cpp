#include "TestSupport.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "math/Constants.h"
#include "rod/SceneTable.h"
#include "rod/Scenes.h"
#include "viewer/Input.h"
#include "viewer/MainLoop.h"
#include "viewer/PanelControls.h"
#include "viewer/Startup.h"

namespace {

struct ControlCase {
    const char* name;
    PanelRequests requests;
    std::vector<int> keys; // pressed and released in turn
    bool paused;
};

PanelRequests scene(int s)
{
    PanelRequests r;
    r.scene = s;
    return r;
}

template <typename Set> PanelRequests request(Set set)
{
    PanelRequests r;
    set(r);
    return r;
}

std::vector<int> times(int n, int key) { return std::vector<int>(static_cast<std::size_t>(n), key); }

std::string lastLine(const std::string& text)
{
    if (text.empty()) {
        return text;
    }
    const std::size_t end = text.size() - 1;
    const std::size_t start = text.rfind('\n', end - 1);
    return start == std::string::npos ? text : text.substr(start + 1);
}

} // namespace

// Each control of the panel against the keys that do the same: the same state, the same model and
// the same console line. A slider that sets a value in one move prints it once, where the keys
// print every step on the way, so the last line is compared.
TEST(PanelControls, EachControlReachesWhatItsKeysReach)
{
    const ControlCase cases[] = {
        {"scene F1", scene(0), {GLFW_KEY_F1}, false},
        {"scene F2", scene(1), {GLFW_KEY_F2}, false},
        {"scene F3", scene(2), {GLFW_KEY_F3}, false},
        {"scene F4", scene(3), {GLFW_KEY_F4}, false},
        {"scene F5", scene(4), {GLFW_KEY_F5}, false},
        {"rebuild", request([](PanelRequests& r) { r.rebuild = true; }), {GLFW_KEY_R}, false},
        {"pause", request([](PanelRequests& r) { r.togglePause = true; }), {GLFW_KEY_SPACE}, false},
        {"resume", request([](PanelRequests& r) { r.togglePause = true; }), {GLFW_KEY_SPACE}, true},
        {"step while paused", request([](PanelRequests& r) { r.singleStep = true; }), {GLFW_KEY_N}, true},
        {"step while running", request([](PanelRequests& r) { r.singleStep = true; }), {GLFW_KEY_N}, false},
        {"screenshot", request([](PanelRequests& r) { r.screenshot = true; }), {GLFW_KEY_P}, false},
        {"draw mode 2", request([](PanelRequests& r) { r.drawMode = 2; }), {GLFW_KEY_F, GLFW_KEY_F}, false},
        {"draw mode 0 again", request([](PanelRequests& r) { r.drawMode = 0; }), {}, false},
        {"point count +", request([](PanelRequests& r) { r.pointCountSteps = 1; }), {GLFW_KEY_KP_ADD}, false},
        {"point count -", request([](PanelRequests& r) { r.pointCountSteps = -1; }), {GLFW_KEY_MINUS}, false},
        {"point count slider to 105", request([](PanelRequests& r) { r.pointCount = 105; }), times(3, GLFW_KEY_KP_ADD),
         false},
        {"point count slider to an even 100", request([](PanelRequests& r) { r.pointCount = 100; }), {}, false},
        {"point count slider past the top", request([](PanelRequests& r) { r.pointCount = 1000; }),
         times(161, GLFW_KEY_KP_ADD), false},
        {"point count slider to 0", request([](PanelRequests& r) { r.pointCount = 0; }), times(45, GLFW_KEY_MINUS),
         false},
        {"bend_u slider",
         request([](PanelRequests& r) {
             r.setBendU = true;
             r.bendU = -0.3;
         }),
         {GLFW_KEY_KP_7},
         false},
        {"bend_u slider past 2", request([](PanelRequests& r) {
             r.setBendU = true;
             r.bendU = 2.5;
         }),
         times(30, GLFW_KEY_KP_7), false},
        {"bend_v slider",
         request([](PanelRequests& r) {
             r.setBendV = true;
             r.bendV = -0.5;
         }),
         {GLFW_KEY_KP_5},
         false},
        {"twist slider", request([](PanelRequests& r) {
             r.setTwist = true;
             r.twist = -2.0;
         }),
         times(40, GLFW_KEY_KP_6), false},
        {"ground slider",
         request([](PanelRequests& r) {
             r.setGroundHeight = true;
             r.groundHeight = -0.2;
         }),
         {GLFW_KEY_DOWN, GLFW_KEY_DOWN},
         false},
    };
    for (const ControlCase& c : cases) {
        SCOPED_TRACE(c.name);
        ViewerState byPanel;
        ViewerState byKeys;
        byPanel.simulationRunning = byKeys.simulationRunning = !c.paused;
        RodModel panelModel;
        RodModel keyModel;
        const std::string panelPrinted = capturedStdout([&] { applyPanelRequests(byPanel, panelModel, c.requests); });
        const std::string keyPrinted = capturedStdout([&] {
            for (int key : c.keys) {
                handleKey(byKeys, keyModel, key, GLFW_PRESS);
                handleKey(byKeys, keyModel, key, GLFW_RELEASE);
            }
        });
        EXPECT_EQ(byPanel.sceneType, byKeys.sceneType);
        EXPECT_EQ(byPanel.reinitRequested, byKeys.reinitRequested);
        EXPECT_EQ(byPanel.simulationRunning, byKeys.simulationRunning);
        EXPECT_EQ(byPanel.pendingSingleSteps, byKeys.pendingSingleSteps);
        EXPECT_EQ(byPanel.screenshotRequested, byKeys.screenshotRequested);
        EXPECT_EQ(byPanel.drawMode, byKeys.drawMode);
        EXPECT_EQ(byPanel.requestedPointCount, byKeys.requestedPointCount);
        EXPECT_NEAR(panelModel.bend_u, keyModel.bend_u, 1e-12);
        EXPECT_NEAR(panelModel.bend_v, keyModel.bend_v, 1e-12);
        EXPECT_NEAR(panelModel.twist, keyModel.twist, 1e-12);
        EXPECT_NEAR(panelModel.ground_height, keyModel.ground_height, 1e-12);
        EXPECT_EQ(lastLine(panelPrinted), lastLine(keyPrinted));
    }
}

TEST(PanelControls, NewKeysOnPressOnly)
{
    ViewerState state;
    RodModel model;
    for (int action : {GLFW_PRESS, GLFW_REPEAT, GLFW_RELEASE}) {
        handleKey(state, model, GLFW_KEY_H, action);
        handleKey(state, model, GLFW_KEY_P, action);
    }
    EXPECT_FALSE(state.panelVisible);
    EXPECT_TRUE(state.screenshotRequested);
    handleKey(state, model, GLFW_KEY_H, GLFW_PRESS);
    EXPECT_TRUE(state.panelVisible);

    state.simulationRunning = false;
    handleKey(state, model, GLFW_KEY_N, GLFW_PRESS);
    handleKey(state, model, GLFW_KEY_N, GLFW_REPEAT);
    handleKey(state, model, GLFW_KEY_N, GLFW_PRESS);
    EXPECT_EQ(state.pendingSingleSteps, 2u);
}

TEST(PanelControls, DrawModeAndPointCountReachTheirTargets)
{
    ViewerState state;
    state.drawMode = 7; // out of range: the cycle brings it back
    selectDrawMode(state, 2);
    EXPECT_EQ(state.drawMode, 2);
    selectDrawMode(state, 4);
    selectDrawMode(state, -1);
    EXPECT_EQ(state.drawMode, 2);

    // An even count out of the keys' reach stops one short, and unchanged counts ask for nothing.
    state.requestedPointCount = 9;
    movePointCountTowards(state, 8);
    EXPECT_FALSE(state.reinitRequested);
    movePointCountTowards(state, 422);
    EXPECT_EQ(state.requestedPointCount, 421u);
    EXPECT_TRUE(state.reinitRequested);
    state.reinitRequested = false;
    movePointCountTowards(state, 420);
    EXPECT_EQ(state.requestedPointCount, 421u);
    EXPECT_FALSE(state.reinitRequested);
}

// Each setting stays within the core's range, whatever is typed; not a number leaves it alone.
TEST(PanelControls, SolverSettingsStayInRange)
{
    RodModel model;
    const IntegerRange passes = iterationCountRange;
    for (const int value : {passes.low - 1, passes.low, 32, passes.high, passes.high + 1, 1000000}) {
        setIterationCount(model, value);
        EXPECT_EQ(model.iterationCount, clampToRange(value, passes)) << value;
    }
    struct Setting {
        const char* name;
        void (*set)(RodModel&, double);
        double RodModel::*field;
        RealRange range;
    };
    const Setting settings[] = {
        {"damping", setDamping, &RodModel::damping, dampingRange},
        {"stretch", setStretchStiffness, &RodModel::stretchStiffness, stretchStiffnessRange},
        {"ghost distance", setGhostDistanceStiffness, &RodModel::ghostDistanceStiffness, ghostDistanceStiffnessRange},
        {"bisector", setBisectorStiffness, &RodModel::bisectorStiffness, bisectorStiffnessRange},
    };
    for (const Setting& s : settings) {
        SCOPED_TRACE(s.name);
        const double middle = 0.5 * (s.range.low + s.range.high);
        for (const double value : {-1.0, 0.0, s.range.low, middle, s.range.high, 1.5, 1e9}) {
            s.set(model, value);
            EXPECT_EQ(model.*s.field, clampToRange(value, s.range)) << value;
        }
        s.set(model, middle);
        s.set(model, std::nan(""));
        EXPECT_EQ(model.*s.field, middle);
    }
}

// A value typed into a field (Ctrl and a click on a slider) can be anything; what reaches the model
// is held to the slider's range, and a NaN changes nothing.
TEST(PanelControls, TypedValuesAreHeldToTheirSliders)
{
    const double nan = std::nan("");
    struct Case {
        const char* name;
        double typed;
        double bend, ground;
    };
    // From the defaults: bend_u -0.4, ground 0.
    const Case cases[] = {
        {"within", 0.5, 0.5, 0.5},         {"past the top", 25.0, 0.9, 10.0}, {"far below", -1e300, -0.9, -10.0},
        {"infinite", INFINITY, 0.9, 10.0}, {"not a number", nan, -0.4, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewerState state;
        RodModel model;
        PanelRequests r;
        r.setBendU = r.setGroundHeight = r.setIterationCount = r.setDamping = true;
        r.bendU = r.groundHeight = r.damping = c.typed;
        r.iterationCount = std::isnan(c.typed) ? 0 : static_cast<int>(std::max(-1e9, std::min(c.typed, 1e9)));
        r.pointCount = 100000;
        capturedStdout([&] { applyPanelRequests(state, model, r); });
        EXPECT_EQ(model.bend_u, c.bend);
        EXPECT_EQ(model.ground_height, c.ground);
        EXPECT_GE(model.iterationCount, minIterationCount);
        EXPECT_LE(model.iterationCount, maxIterationCount);
        EXPECT_GE(model.damping, minDamping);
        EXPECT_LE(model.damping, maxDamping);
        EXPECT_EQ(state.requestedPointCount, maxPointCount);
    }
}

// The direct solver's fields, typed past their ends, infinite or not a number: held to the slider,
// a NaN changing nothing; the Poisson ratio sets G from E.
TEST(PanelControls, MaterialValuesAreHeldToTheirRanges)
{
    const double nan = std::nan("");
    struct Case {
        const char* name;
        double typed;
        double modulus, radius, density, timeStep, poissonShear;
    };
    const RodMaterial defaults;
    const Case cases[] = {
        // 0.01 Pa is below every modulus, so E sits at its floor, and G = E / 2.02 above the shear's.
        {"within", 0.01, materialRange::minYoungModulus, 0.01, materialRange::minDensity, 0.01,
         materialRange::minYoungModulus / 2.02},
        {"past the top", 1e30, materialRange::maxModulus, materialRange::maxRadius, materialRange::maxDensity,
         materialRange::maxTimeStep, 1e12 / 3.0},
        {"below", -5.0, materialRange::minYoungModulus, materialRange::minRadius, materialRange::minDensity,
         materialRange::minTimeStep, materialRange::minYoungModulus / (2.0 * (1.0 + materialRange::minPoisson))},
        {"infinite", INFINITY, materialRange::maxModulus, materialRange::maxRadius, materialRange::maxDensity,
         materialRange::maxTimeStep, 1e12 / 3.0},
        {"not a number", nan, defaults.youngModulus, defaults.radius, defaults.density, 1.0 / 30.0,
         defaults.shearModulus},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewerState state;
        RodModel model;
        PanelRequests r;
        r.setYoungModulus = r.setRadius = r.setDensity = r.setTimeStep = true;
        r.youngModulus = r.radius = r.density = r.timeStep = c.typed;
        capturedStdout([&] { applyPanelRequests(state, model, r); });
        EXPECT_EQ(model.material.youngModulus, c.modulus);
        EXPECT_EQ(model.material.radius, c.radius);
        EXPECT_EQ(model.material.density, c.density);
        EXPECT_EQ(model.timeStep, c.timeStep);
        EXPECT_EQ(model.initialTimeStep, c.timeStep);
        PanelRequests poisson;
        poisson.setPoissonRatio = true;
        poisson.poissonRatio = c.typed;
        applyPanelRequests(state, model, poisson);
        EXPECT_NEAR(model.material.shearModulus, c.poissonShear, 1e-9 * c.poissonShear);
    }
}

// A new E carries G with it at the rod's Poisson ratio, so that E alone never makes a ratio no
// material has; a G or a ratio set with it wins.
TEST(PanelControls, ShearModulusFollowsTheYoungModulus)
{
    ViewerState state;
    RodModel model;
    PanelRequests r;
    r.setYoungModulus = true;
    r.youngModulus = 1e12;
    applyPanelRequests(state, model, r);
    EXPECT_EQ(model.material.youngModulus, 1e12);
    EXPECT_DOUBLE_EQ(model.material.shearModulus, 1e12 / 3.0); // the default ratio, 0.5

    model.material.shearModulus = 1e12 / 2.5; // ratio 0.25
    r.youngModulus = 2e6;
    applyPanelRequests(state, model, r);
    EXPECT_DOUBLE_EQ(model.material.shearModulus, 2e6 / 2.5);

    r.setShearModulus = true;
    r.youngModulus = 4e6;
    r.shearModulus = 1e6;
    applyPanelRequests(state, model, r);
    EXPECT_EQ(model.material.youngModulus, 4e6);
    EXPECT_EQ(model.material.shearModulus, 1e6);
}

// [ and ] turn the clamped end 15 degrees at a time and say so; without a clamped end they say that.
TEST(PanelControls, EndTurnKeysTurnTheClampedEnd)
{
    ViewerState state;
    RodModel model;
    capturedStdout([&] { buildScene(model, 5, 9); });
    const Vector3 ghost = model.positions[9 + 1];
    EXPECT_EQ(capturedStdout([&] { handleKey(state, model, GLFW_KEY_RIGHT_BRACKET, GLFW_PRESS); }),
              " end turn: 15.000000 \n");
    EXPECT_NEAR(length(model.positions[10] - ghost), 2 * 0.2 * std::sin(15.0 / 2 * pi / 180), 1e-12);
    EXPECT_EQ(capturedStdout([&] { handleKey(state, model, GLFW_KEY_LEFT_BRACKET, GLFW_PRESS); }),
              " end turn: 0.000000 \n");
    EXPECT_VEC_NEAR(model.positions[10], ghost, 1e-12);

    RodModel free;
    capturedStdout([&] { buildScene(free, 4, 9); });
    const auto before = free.positions;
    EXPECT_EQ(capturedStdout([&] { handleKey(state, free, GLFW_KEY_RIGHT_BRACKET, GLFW_PRESS); }),
              " no clamped end \n");
    EXPECT_EQ(free.positions, before);
}

// The Frame and Start view buttons do what C and Home do.
TEST(PanelControls, FrameAndStartViewButtonsAsTheirKeys)
{
    ViewerState byPanel;
    applyStartView(byPanel);
    RodModel model;
    byPanel.sceneType = 1;
    capturedStdout([&] { buildSelectedScene(byPanel, model); });
    byPanel.cameraDistance = 900.0f;
    byPanel.cameraYaw = 0.3f;
    ViewerState byKeys = byPanel;

    PanelRequests frame;
    frame.frameRod = true;
    applyPanelRequests(byPanel, model, frame);
    handleKey(byKeys, model, GLFW_KEY_C, GLFW_PRESS);
    EXPECT_LT(byPanel.cameraDistance, 100.0f);
    EXPECT_EQ(byPanel.cameraDistance, byKeys.cameraDistance);
    EXPECT_EQ(byPanel.cameraTarget.x, byKeys.cameraTarget.x);
    EXPECT_EQ(byPanel.cameraTarget.y, byKeys.cameraTarget.y);

    PanelRequests home;
    home.startView = true;
    applyPanelRequests(byPanel, model, home);
    handleKey(byKeys, model, GLFW_KEY_HOME, GLFW_PRESS);
    EXPECT_EQ(byPanel.cameraDistance, 20.0f);
    EXPECT_EQ(byPanel.cameraYaw, -1.2f);
    EXPECT_EQ(byPanel.cameraTarget.y, 0.0f);
    EXPECT_EQ(byPanel.cameraDistance, byKeys.cameraDistance);
    EXPECT_EQ(byPanel.cameraYaw, byKeys.cameraYaw);
}

TEST(PanelControls, StiffnessTakesEffectAtTheNextBuild)
{
    ViewerState state;
    RodModel model;
    capturedStdout([&] { buildSelectedScene(state, model); });
    PanelRequests r;
    r.setStretchStiffness = true;
    r.stretchStiffness = 0.5; // below its range: kept at the bound
    r.setGhostDistanceStiffness = true;
    r.ghostDistanceStiffness = 0.75;
    r.setBisectorStiffness = true;
    r.bisectorStiffness = 0.75;
    r.setIterationCount = true;
    r.iterationCount = 8;
    applyPanelRequests(state, model, r);
    EXPECT_EQ(model.iterationCount, 8);
    EXPECT_EQ(model.stretchConstraints[0].stiffness, 1.0);
    EXPECT_EQ(model.ghostDistanceConstraints[0].stiffness, 1.0);

    capturedStdout([&] { buildSelectedScene(state, model); });
    EXPECT_DOUBLE_EQ(model.stretchConstraints[0].stiffness,
                     model.perIterationStiffness(clampToRange(0.5, stretchStiffnessRange)));
    EXPECT_DOUBLE_EQ(model.ghostDistanceConstraints[0].stiffness, 1.0 - std::pow(0.25, 1.0 / 8));
    EXPECT_DOUBLE_EQ(model.bisectorConstraints[0].stiffness,
                     model.perIterationStiffness(clampToRange(0.75, bisectorStiffnessRange)));
}

// A scene chosen takes its own defaults in every setting the user has not set; what the user set,
// by a key or a control, stays through rebuilds and other scenes until the scene-defaults button.
TEST(SceneDefaults, ChosenScenesTakeTheirDefaultsAndTheUsersSettingsStay)
{
    ViewerState state;
    RodModel model;
    auto choose = [&](int scene) {
        selectScene(state, scene);
        capturedStdout([&] { buildSelectedScene(state, model); });
    };
    auto expectDefaults = [&](int scene, bool gravityOn, double damping) {
        const SceneSettingValues& d = sceneInfo(scene)->defaults;
        EXPECT_EQ(model.pointCount, static_cast<int>(d.pointCount));
        EXPECT_EQ(model.solver, d.solver);
        EXPECT_EQ(model.bend_u, d.bend_u);
        EXPECT_EQ(model.twist, d.twist);
        EXPECT_EQ(model.ground_height, d.ground);
        EXPECT_EQ(model.contactEnabled, d.contact);
        EXPECT_EQ(model.material.youngModulus, d.youngModulus);
        EXPECT_EQ(gravityEnabled(model), gravityOn);
        EXPECT_EQ(model.damping, damping);
    };
    capturedStdout([&] { buildSelectedScene(state, model); });
    const double cantileverDamping = sceneInfo(5)->defaults.damping;
    const double knotDamping = sceneInfo(7)->defaults.damping;
    {
        SCOPED_TRACE("untouched: each scene its own");
        for (const int scene : {5, 7, 0, 5}) {
            SCOPED_TRACE(scene);
            choose(scene);
            expectDefaults(scene, sceneInfo(scene)->defaults.gravity, sceneInfo(scene)->defaults.damping);
        }
    }

    // In the cantilever the user turns gravity off and sets a damping: both stay through a rebuild
    // and through the knot and the first scene, whose other settings are their own.
    PanelRequests set;
    set.setGravity = true;
    set.gravityOn = false;
    set.setDamping = true;
    set.damping = 0.95;
    applyPanelRequests(state, model, set);
    PanelRequests rebuild;
    rebuild.rebuild = true;
    applyPanelRequests(state, model, rebuild);
    capturedStdout([&] { buildSelectedScene(state, model); });
    for (const int scene : {5, 7, 0}) {
        SCOPED_TRACE(scene);
        if (scene != 5) {
            choose(scene);
        }
        expectDefaults(scene, false, 0.95);
    }
    EXPECT_EQ(state.userSettings, settingBit(SceneSetting::Gravity) | settingBit(SceneSetting::Damping));

    // A key's change is the user's too: the rest values from the keypad stay in the cantilever.
    capturedStdout([&] { changeBendU(model, 0.1); });
    const double bent = model.bend_u;
    choose(5);
    EXPECT_EQ(model.bend_u, bent);
    EXPECT_EQ(model.solver, RodSolver::Direct);

    // The button forgets them all: the scene on screen with every default.
    PanelRequests defaults;
    defaults.sceneDefaults = true;
    applyPanelRequests(state, model, defaults);
    EXPECT_TRUE(state.reinitRequested);
    capturedStdout([&] { buildSelectedScene(state, model); });
    EXPECT_EQ(state.userSettings, 0u);
    expectDefaults(5, true, cantileverDamping);
    choose(7);
    expectDefaults(7, false, knotDamping);
}

// A scene with a camera hint turns the camera to its direction of view when chosen, not when
// rebuilt; the others keep the user's direction. Every build then frames the rod.
TEST(SceneDefaults, TheKnotTurnsTheCameraOthersLeaveIt)
{
    ViewerState state;
    RodModel model;
    capturedStdout([&] { buildSelectedScene(state, model); });
    state.cameraYaw = 0.7f;
    selectScene(state, 5);
    capturedStdout([&] { buildSelectedScene(state, model); });
    EXPECT_EQ(state.cameraYaw, 0.7f);
    const CameraHint& hint = sceneInfo(7)->camera;
    ASSERT_TRUE(hint.given);
    selectScene(state, 7);
    capturedStdout([&] { buildSelectedScene(state, model); });
    EXPECT_EQ(state.cameraYaw, static_cast<float>(hint.yaw));
    EXPECT_EQ(state.cameraPitch, static_cast<float>(hint.pitch));
    state.cameraYaw = 0.7f;
    rebuildCurrentScene(state);
    capturedStdout([&] { buildSelectedScene(state, model); });
    EXPECT_EQ(state.cameraYaw, 0.7f);
}

// Gravity switched on in the weightless scene holds as any other setting does.
TEST(SceneDefaults, GravityCanBeGivenToTheWeightlessScene)
{
    ViewerState state;
    RodModel model;
    state.sceneType = 4;
    capturedStdout([&] { buildSelectedScene(state, model); });
    ASSERT_FALSE(gravityEnabled(model));
    PanelRequests on;
    on.setGravity = true;
    on.gravityOn = true;
    applyPanelRequests(state, model, on);
    EXPECT_EQ(model.gravity, sceneGravity);
    capturedStdout([&] { buildSelectedScene(state, model); });
    EXPECT_EQ(model.gravity, sceneGravity);
}

// A point count below a scene's fewest is raised to it, with a note; a count above it is kept.
TEST(SceneDefaults, TooFewPointsAreRaisedToTheScenesFewest)
{
    ViewerState state;
    RodModel model;
    capturedStdout([&] { buildSelectedScene(state, model); });
    movePointCountTowards(state, 9);
    capturedStdout([&] { buildSelectedScene(state, model); });
    ASSERT_EQ(model.pointCount, 9);
    EXPECT_EQ(state.pointCountRaisedTo, 0u);
    selectScene(state, 7);
    const std::string printed = capturedStdout([&] { buildSelectedScene(state, model); });
    const unsigned int fewest = sceneInfo(7)->minPointCount | 1u;
    EXPECT_EQ(model.pointCount, static_cast<int>(fewest));
    EXPECT_EQ(state.requestedPointCount, fewest);
    EXPECT_EQ(state.pointCountRaisedTo, fewest);
    EXPECT_NE(printed.find(" points: " + std::to_string(fewest) + ", the fewest for knot "), std::string::npos)
        << printed;
    selectScene(state, 0);
    capturedStdout([&] { buildSelectedScene(state, model); });
    EXPECT_EQ(model.pointCount, static_cast<int>(fewest));
    EXPECT_EQ(state.pointCountRaisedTo, 0u);
}

TEST(PanelRouting, ThePanelClaimsOnlyWhatItWants)
{
    // A field's keys are the field's, but no field uses F1 to F12.
    for (int key : {GLFW_KEY_ENTER, GLFW_KEY_BACKSPACE, GLFW_KEY_ESCAPE, GLFW_KEY_R, GLFW_KEY_C, GLFW_KEY_HOME,
                    GLFW_KEY_KP_7, GLFW_KEY_F13}) {
        EXPECT_TRUE(keyReachesViewer(key, false)) << key;
        EXPECT_FALSE(keyReachesViewer(key, true)) << key;
    }
    for (int key : {GLFW_KEY_F1, GLFW_KEY_F7, GLFW_KEY_F12}) {
        EXPECT_TRUE(keyReachesViewer(key, true)) << key;
    }
    EXPECT_TRUE(scrollReachesViewer(false));
    EXPECT_FALSE(scrollReachesViewer(true));

    EXPECT_TRUE(buttonReachesViewer(GLFW_PRESS, false));
    EXPECT_FALSE(buttonReachesViewer(GLFW_PRESS, true));
    // A drag always ends, wherever the button goes up.
    EXPECT_TRUE(buttonReachesViewer(GLFW_RELEASE, true));

    ViewerState state;
    EXPECT_TRUE(motionReachesViewer(state, false));
    EXPECT_FALSE(motionReachesViewer(state, true));
    state.dragMode = 1;
    EXPECT_TRUE(motionReachesViewer(state, true)) << "an orbit begun outside goes on over the panel";
    state.dragMode = 0;
    state.grab.point = 3;
    EXPECT_TRUE(motionReachesViewer(state, true)) << "a held point follows the cursor over the panel";
}

namespace {

// What a key press can change, to find the keys that do something.
bool pressChangesAnything(int key)
{
    ViewerState state;
    applyStartView(state);
    state.simulationRunning = false; // so that N acts
    state.cameraDistance = 33.0f;    // and Home
    RodModel model;
    capturedStdout([&] { buildSelectedScene(state, model); });
    const ViewerState before = state;
    const RodModel modelBefore = model;
    const std::string printed = capturedStdout([&] { handleKey(state, model, key, GLFW_PRESS); });
    return !printed.empty() || state.drawMode != before.drawMode || state.reinitRequested ||
           state.sceneType != before.sceneType || state.simulationRunning != before.simulationRunning ||
           state.requestedPointCount != before.requestedPointCount || state.panelVisible != before.panelVisible ||
           state.pendingSingleSteps != before.pendingSingleSteps || state.screenshotRequested || state.closeRequested ||
           state.cameraDistance != before.cameraDistance || state.cameraTarget.x != before.cameraTarget.x ||
           state.cameraTarget.y != before.cameraTarget.y || state.cameraTarget.z != before.cameraTarget.z ||
           model.ground_height != modelBefore.ground_height || model.contactEnabled != modelBefore.contactEnabled;
}

} // namespace

// The panel's Keys section lists every binding: each key that does anything has its line.
TEST(PanelControls, KeyHelpListsEveryBoundKey)
{
    struct Binding {
        int key;
        const char* helpText;
    };
    const Binding bindings[] = {
        {GLFW_KEY_SPACE, "[space bar]"},
        {GLFW_KEY_A, "[A]"},
        {GLFW_KEY_C, "[C]"},
        {GLFW_KEY_D, "[D]"},
        {GLFW_KEY_F, "[F] - draw"},
        {GLFW_KEY_H, "[H]"},
        {GLFW_KEY_N, "[N]"},
        {GLFW_KEY_P, "[P]"},
        {GLFW_KEY_R, "[R]"},
        {GLFW_KEY_S, "[S]"},
        {GLFW_KEY_W, "[W]"},
        {GLFW_KEY_EQUAL, "[=]"},
        {GLFW_KEY_MINUS, "[-]"},
        {GLFW_KEY_ESCAPE, "[Esc]"},
        {GLFW_KEY_HOME, "[Home]"},
        {GLFW_KEY_UP, "[Up]"},
        {GLFW_KEY_DOWN, "[Down]"},
        {GLFW_KEY_KP_4, "[7]/[4]"},
        {GLFW_KEY_KP_5, "[8]/[5]"},
        {GLFW_KEY_KP_6, "[9]/[6]"},
        {GLFW_KEY_KP_7, "[7]/[4]"},
        {GLFW_KEY_KP_8, "[8]/[5]"},
        {GLFW_KEY_KP_9, "[9]/[6]"},
        {GLFW_KEY_KP_SUBTRACT, "[-]"},
        {GLFW_KEY_KP_ADD, "NumPad [+]"},
        {GLFW_KEY_LEFT_BRACKET, "[[]/[]]"},
        {GLFW_KEY_RIGHT_BRACKET, "[[]/[]]"},
        {GLFW_KEY_K, "[K] - contact"},
    };
    std::string help;
    for (int i = 0; i < bannerKeyHelpLines; ++i) {
        help += std::string(bannerKeyHelp[i]) + "\n";
    }
    for (int i = 0; i < moreKeyHelpLines; ++i) {
        help += std::string(moreKeyHelp[i]) + "\n";
    }
    EXPECT_NE(help.find("[F1],[F2].."), std::string::npos);
    for (int key = GLFW_KEY_SPACE; key <= GLFW_KEY_LAST; ++key) {
        if ((key >= GLFW_KEY_F1 && key <= GLFW_KEY_F12) || !pressChangesAnything(key)) {
            continue;
        }
        const Binding* b =
            std::find_if(std::begin(bindings), std::end(bindings), [key](const Binding& x) { return x.key == key; });
        ASSERT_NE(b, std::end(bindings)) << "key " << key << " acts: add it to the help and to this table";
        EXPECT_NE(help.find(b->helpText), std::string::npos) << "no help for key " << key;
    }
}

// Contact: K and the checkbox toggle it through one operation, the friction is held to its slider's
// range, and the next build gives the scene its own choice back.
TEST(PanelControls, ContactSwitchAndFriction)
{
    ViewerState state;
    RodModel model;
    capturedStdout([&] { buildSelectedScene(state, model); });
    EXPECT_FALSE(model.contactEnabled);
    handleKey(state, model, GLFW_KEY_K, GLFW_PRESS);
    EXPECT_TRUE(model.contactEnabled);
    PanelRequests r;
    r.toggleContact = true;
    r.setContactFriction = true;
    r.contactFriction = 50.0;
    applyPanelRequests(state, model, r);
    EXPECT_FALSE(model.contactEnabled);
    EXPECT_EQ(model.contactFriction, maxContactFriction);
    state.sceneType = 7;
    capturedStdout([&] { buildSelectedScene(state, model); });
    EXPECT_TRUE(model.contactEnabled);
    EXPECT_STREQ(sceneName(7), "F8: knot");
}

// The end distance slider sets the plectoneme's next build, held to its range, and the radius
// slider stops at half the rod's point spacing; a rebuild on closer points lowers a radius set for
// wider ones, and says so.
TEST(PanelControls, EndDistanceAndRadiusFollowTheRod)
{
    ViewerState state;
    state.sceneType = 6;
    state.requestedPointCount = 21;
    RodModel model;
    capturedStdout([&] { buildSelectedScene(state, model); });
    const double rodLength = 20 * scenePointSpacing(6);
    auto apart = [&model] { return length(model.positions[model.pointCount - 1] - model.positions[0]); };
    EXPECT_NEAR(apart(), 0.5 * rodLength, 1e-9);
    const std::pair<double, double> distances[] = {{0.7, 0.7}, {2.0, 0.95}, {std::nan(""), 0.95}, {0.1, 0.3}};
    for (const auto& [typed, kept] : distances) {
        SCOPED_TRACE(typed);
        PanelRequests r;
        r.setEndDistance = true;
        r.endDistance = typed;
        const double before = apart();
        applyPanelRequests(state, model, r);
        EXPECT_EQ(model.plectonemeEndDistance, kept);
        EXPECT_EQ(apart(), before) << "not before the next build";
        capturedStdout([&] { buildSelectedScene(state, model); });
        EXPECT_NEAR(apart(), kept * rodLength, 1e-9);
    }

    PanelRequests wide;
    wide.setRadius = true;
    wide.radius = materialRange::maxRadius;
    applyPanelRequests(state, model, wide);
    EXPECT_EQ(model.material.radius, materialRange::maxRadius);
    state.sceneType = 7;
    const std::string out = capturedStdout([&] { buildSelectedScene(state, model); });
    EXPECT_NEAR(model.material.radius, 0.5 * scenePointSpacing(7), 1e-9);
    EXPECT_NE(out.find(" radius: 0.075 m, half the point spacing "), std::string::npos) << out;
    applyPanelRequests(state, model, wide);
    EXPECT_NEAR(model.material.radius, 0.5 * scenePointSpacing(7), 1e-9);
}

// The length field sets the rod's length from the next build on, held to its range; the radius
// follows the closer points down; turned off, each scene spaces its points its own way again.
TEST(PanelControls, LengthSetsTheNextBuildsRod)
{
    ViewerState state;
    state.sceneType = 0;
    state.requestedPointCount = 41;
    RodModel model;
    capturedStdout([&] { buildSelectedScene(state, model); });
    EXPECT_NEAR(builtRodLength(model), 40 * scenePointSpacing(0), 1e-9);
    struct Case {
        double typed, kept, built;
    };
    // The shortest length held to its range, then its points to the closest spacing.
    const Case lengths[] = {{9.0, 9.0, 9.0},
                            {1e5, rodLengthRange.high, rodLengthRange.high},
                            {0.01, rodLengthRange.low, 40 * minPointSpacing}};
    for (const auto& [typed, kept, built] : lengths) {
        SCOPED_TRACE(typed);
        PanelRequests r;
        r.setRodLength = true;
        r.rodLength = typed;
        const double before = builtRodLength(model);
        applyPanelRequests(state, model, r);
        EXPECT_EQ(model.rodLength, kept);
        EXPECT_EQ(builtRodLength(model), before) << "not before the next build";
        capturedStdout([&] { buildSelectedScene(state, model); });
        EXPECT_NEAR(builtRodLength(model), built, 1e-9 * built);
        EXPECT_LE(model.material.radius, contactRadiusCeiling(built / 40));
    }
    PanelRequests off;
    off.setRodLength = true;
    off.rodLength = 0.0;
    applyPanelRequests(state, model, off);
    EXPECT_EQ(model.rodLength, 0.0);
    capturedStdout([&] { buildSelectedScene(state, model); });
    EXPECT_NEAR(builtRodLength(model), 40 * scenePointSpacing(0), 1e-9);
}

// While the plectoneme turns, the panel's twist and writhe add up to the turns put in at its end
// wherever the end's frame is back where it started (whole turns); the other scenes show none.
TEST(PanelControls, TwistAndWritheAddUpToTheTurnsWhileThePlectonemeTurns)
{
    ViewerState state;
    state.requestedPointCount = 41;
    RodModel model;
    capturedStdout([&] { buildSelectedScene(state, model); });
    EXPECT_FALSE(linkingFigures(model).shown);
    state.sceneType = 6;
    capturedStdout([&] { buildSelectedScene(state, model); });
    LinkingFigures f = linkingFigures(model);
    ASSERT_TRUE(f.shown);
    EXPECT_NEAR(f.twist, 0.0, 1e-9);
    EXPECT_NEAR(f.writhe, 0.0, 1e-9);
    const int second = static_cast<int>(std::lround(1.0 / model.timeStep));
    for (int turn = 1; turn <= 2; ++turn) {
        capturedStdout([&] {
            for (int s = 0; s < 2 * second; ++s) {
                model.SimulationStep();
            }
        });
        f = linkingFigures(model);
        SCOPED_TRACE(turn);
        EXPECT_NEAR(f.turns, turn, 1e-9);
        EXPECT_NEAR(f.sum, f.twist + f.writhe, 1e-12);
        EXPECT_NEAR(f.sum, turn, 0.05);
        EXPECT_GT(std::fabs(f.twist), 0.0);
    }
}
