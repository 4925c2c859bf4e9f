#include "viewer/PanelControls.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "rod/Measures.h"
#include "rod/SceneTable.h"
#include "rod/Scenes.h"
#include "viewer/MainLoop.h"

namespace {

const char* const sceneKeyLabels[] = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12"};
constexpr int sceneKeyCount = static_cast<int>(sizeof sceneKeyLabels / sizeof sceneKeyLabels[0]);

} // namespace

void selectDrawMode(ViewerState& state, int mode)
{
    if (mode < 0 || mode > 3) {
        return;
    }
    // Five turns reach any mode, even from one out of range.
    for (int turn = 0; turn < 5 && state.drawMode != mode; ++turn) {
        cycleDrawMode(state);
    }
}

void movePointCountTowards(ViewerState& state, unsigned int target)
{
    const unsigned int bounded = std::max(minPointCount, std::min(target, maxPointCount));
    // Stop short rather than overshoot: the count keeps its parity and stays within the bounds.
    while (state.requestedPointCount + 2u <= bounded) {
        raisePointCount(state);
    }
    while (state.requestedPointCount >= bounded + 2u && state.requestedPointCount > minPointCount) {
        lowerPointCount(state);
    }
}

void setIterationCount(RodModel& model, int count)
{
    model.iterationCount = std::max(minIterationCount, std::min(count, maxIterationCount));
}

void setDamping(RodModel& model, double damping)
{
    if (!std::isnan(damping)) {
        model.damping = std::max(minDamping, std::min(damping, maxDamping));
    }
}

void setStretchStiffness(RodModel& model, double stiffness)
{
    if (!std::isnan(stiffness)) {
        model.stretchStiffness = clampToRange(stiffness, stretchStiffnessRange);
    }
}

void setGhostDistanceStiffness(RodModel& model, double stiffness)
{
    if (!std::isnan(stiffness)) {
        model.ghostDistanceStiffness = clampToRange(stiffness, ghostDistanceStiffnessRange);
    }
}

void setBisectorStiffness(RodModel& model, double stiffness)
{
    if (!std::isnan(stiffness)) {
        model.bisectorStiffness = clampToRange(stiffness, bisectorStiffnessRange);
    }
}

void setContactFriction(RodModel& model, double mu)
{
    if (mu == mu) {
        model.contactFriction = std::fmin(std::fmax(mu, 0.0), maxContactFriction);
    }
}

void setGravityEnabled(RodModel& model, bool on) { model.gravity = on ? sceneGravity : Vector3(); }

bool gravityEnabled(const RodModel& model) { return model.gravity != Vector3(); }

void applyPanelRequests(ViewerState& state, RodModel& model, const PanelRequests& r)
{
    if (r.scene >= 0 && r.scene < sceneCount) {
        selectScene(state, r.scene);
    }
    if (r.rebuild) {
        rebuildCurrentScene(state);
    }
    if (r.sceneDefaults) {
        requestSceneDefaults(state);
    }
    if (r.togglePause) {
        togglePause(state);
    }
    if (r.singleStep) {
        requestSingleStep(state);
    }
    if (r.screenshot) {
        requestScreenshot(state);
    }
    if (r.toggleRecording) {
        state.recordingToggleRequested = true;
    }
    if (r.frameRod) {
        frameRod(state, model);
    }
    if (r.startView) {
        restoreStartView(state);
    }
    selectDrawMode(state, r.drawMode);
    if (r.pointCountSteps > 0) {
        raisePointCount(state);
    } else if (r.pointCountSteps < 0) {
        lowerPointCount(state);
    }
    if (r.pointCount >= 0) {
        movePointCountTowards(state, static_cast<unsigned int>(r.pointCount));
    }
    if (r.setBendU && !std::isnan(r.bendU)) {
        setBendU(model, r.bendU);
    }
    if (r.setBendV && !std::isnan(r.bendV)) {
        setBendV(model, r.bendV);
    }
    if (r.setTwist && !std::isnan(r.twist)) {
        setTwist(model, r.twist);
    }
    if (r.setGroundHeight && !std::isnan(r.groundHeight)) {
        setGroundHeight(model, std::max(-groundSliderBound, std::min(r.groundHeight, groundSliderBound)));
    }
    if (r.setIterationCount) {
        setIterationCount(model, r.iterationCount);
    }
    if (r.setDamping) {
        setDamping(model, r.damping);
    }
    if (r.setStretchStiffness) {
        setStretchStiffness(model, r.stretchStiffness);
    }
    if (r.setGhostDistanceStiffness) {
        setGhostDistanceStiffness(model, r.ghostDistanceStiffness);
    }
    if (r.setBisectorStiffness) {
        setBisectorStiffness(model, r.bisectorStiffness);
    }
    if (r.setGravity) {
        setGravityEnabled(model, r.gravityOn);
    }
    if (r.toggleContact) {
        toggleContact(model);
    }
    if (r.setContactFriction) {
        setContactFriction(model, r.contactFriction);
    }
    if (r.setBendTwistForm) {
        model.bendTwistForm = r.bendTwistForm == BendTwistForm::World && worldBendTwistFormSelectable
                                  ? BendTwistForm::World
                                  : BendTwistForm::Constraint;
    }
    if (r.setSolver) {
        setSolver(model, r.solver);
    }
    if (r.setNewtonIterations) {
        setNewtonIterations(model, r.newtonIterations);
    }
    if (r.setTimeStep) {
        setTimeStep(model, r.timeStep);
    }
    if (r.setYoungModulus) {
        // G follows E through the rod's Poisson ratio, unless G or the ratio is set as well.
        const double ratio = model.material.youngModulus / (2.0 * model.material.shearModulus) - 1.0;
        setYoungModulus(model, r.youngModulus);
        if (!r.setShearModulus && !r.setPoissonRatio && std::isfinite(ratio)) {
            setPoissonRatio(model, std::max(materialRange::minPoisson, std::min(ratio, materialRange::maxPoisson)));
        }
    }
    if (r.setShearModulus) {
        setShearModulus(model, r.shearModulus);
    }
    if (r.setPoissonRatio) {
        setPoissonRatio(model, r.poissonRatio);
    }
    if (r.setRadius) {
        setRadius(model, r.radius);
    }
    if (r.setEndDistance) {
        setPlectonemeEndDistance(model, r.endDistance);
    }
    if (r.setRodLength) {
        setRodLength(model, r.rodLength);
    }
    if (r.setDensity) {
        setDensity(model, r.density);
    }
    if (r.endTurnSteps != 0) {
        turnEndBySteps(model, r.endTurnSteps > 0 ? 1 : -1);
    }
}

namespace {

// value held to [low, high]; false for a NaN, which changes nothing.
bool held(double& value, double low, double high)
{
    if (std::isnan(value)) {
        return false;
    }
    value = std::max(low, std::min(value, high));
    return true;
}

} // namespace

void setSolver(RodModel& model, RodSolver solver)
{
    model.solver = solver == RodSolver::Direct ? RodSolver::Direct : RodSolver::Iterative;
}

void setNewtonIterations(RodModel& model, int iterations)
{
    model.newtonIterations =
        std::max(materialRange::minNewtonIterations, std::min(iterations, materialRange::maxNewtonIterations));
}

void setTimeStep(RodModel& model, double seconds)
{
    if (held(seconds, materialRange::minTimeStep, materialRange::maxTimeStep)) {
        model.timeStep = seconds;
        model.initialTimeStep = seconds;
    }
}

void setYoungModulus(RodModel& model, double pascals)
{
    if (held(pascals, materialRange::minYoungModulus, materialRange::maxModulus)) {
        model.material.youngModulus = pascals;
    }
}

void setShearModulus(RodModel& model, double pascals)
{
    if (held(pascals, materialRange::minModulus, materialRange::maxModulus)) {
        model.material.shearModulus = pascals;
    }
}

void setPoissonRatio(RodModel& model, double ratio)
{
    if (held(ratio, materialRange::minPoisson, materialRange::maxPoisson)) {
        setShearModulus(model, shearModulusFromPoisson(model.material.youngModulus, ratio));
    }
}

void setRadius(RodModel& model, double metres)
{
    if (!std::isnan(metres)) {
        model.material.radius = boundedContactRadius(model, metres);
    }
}

void setPlectonemeEndDistance(RodModel& model, double fraction)
{
    if (!std::isnan(fraction)) {
        model.plectonemeEndDistance = clampToRange(fraction, plectonemeEndDistanceRange);
    }
}

void setRodLength(RodModel& model, double metres)
{
    if (!std::isnan(metres)) {
        model.rodLength = metres > 0.0 ? clampToRange(metres, rodLengthRange) : 0.0;
    }
}

double builtRodLength(const RodModel& model)
{
    double total = 0.0;
    for (const StretchConstraint& c : model.stretchConstraints) {
        total += c.restLength;
    }
    return total;
}

void setDensity(RodModel& model, double kilogramsPerCubicMetre)
{
    if (held(kilogramsPerCubicMetre, materialRange::minDensity, materialRange::maxDensity)) {
        model.material.density = kilogramsPerCubicMetre;
    }
}

const char* sceneName(int sceneType)
{
    // "F1: first end fixed": the key and the scene table's title, made once.
    static const std::array<std::string, sceneCount> names = [] {
        std::array<std::string, sceneCount> made;
        for (int n = 0; n < sceneCount; ++n) {
            made[static_cast<std::size_t>(n)] = std::string(sceneKeyLabel(n)) + ": " + std::string(sceneInfo(n)->title);
        }
        return made;
    }();
    if (sceneInfo(sceneType) == nullptr) {
        return sceneKeyLabel(sceneType);
    }
    return names[static_cast<std::size_t>(sceneType)].c_str();
}

const char* sceneKeyLabel(int sceneType)
{
    return sceneType >= 0 && sceneType < sceneKeyCount ? sceneKeyLabels[sceneType] : "";
}

std::string userSettingNames(SceneSettingSet settings)
{
    static const char* const names[] = {"points", "solver", "rest values", "ground",  "gravity", "contact",
                                        "E",      "G",      "radius",      "density", "damping"};
    static_assert(sizeof names / sizeof names[0] == static_cast<std::size_t>(SceneSetting::Count), "a name a setting");
    std::string text;
    for (unsigned s = 0; s < static_cast<unsigned>(SceneSetting::Count); ++s) {
        if ((settings & settingBit(static_cast<SceneSetting>(s))) != 0) {
            text += (text.empty() ? "" : ", ") + std::string(names[s]);
        }
    }
    return text;
}

const char* drawModeName(int drawMode)
{
    switch (drawMode) {
    case 0:
        return "tubes and ghost points";
    case 1:
        return "material frames";
    case 2:
        return "lines and ghost points";
    case 3:
        return "lines";
    default:
        return "?";
    }
}

const char* const moreKeyHelp[] = {
    " [H] - show or hide this panel",
    " [N] - one step while paused",
    " [P] - save the window as a PNG",
    " NumPad [+] or [=], [-] - more or fewer points",
    " [Up]/[Down] - ground height",
    " [W],[A],[S],[D] - move the camera target",
    " Left drag - orbit, middle drag - pan",
    " Right drag - zoom, wheel - zoom at the pointer",
    " [C] - frame the rod",
    " [Home] - start view",
    " [Esc] - close the window",
    " [[]/[]] - turn the clamped end by 15 degrees",
    " [K] - contact between edges on or off",
};
const int moreKeyHelpLines = static_cast<int>(sizeof moreKeyHelp / sizeof moreKeyHelp[0]);
