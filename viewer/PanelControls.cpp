/*
 * Carries what the panel asked for into the viewer state and the rod model. applyPanelRequests is
 * the entry point: it runs scene and view actions first, then gathers the requested settings in
 * table order and hands them one by one to applyPanelSetting. That picks a dedicated setter for a
 * few keys and passes the rest to setLiveSetting. Many of the small setters go through the
 * settings table by key, so those keys must exist there or the program aborts. The functions at
 * the end supply display text for scenes, settings, draw modes and keys.
 */
#include "viewer/PanelControls.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "rod/Measures.h"
#include "rod/SceneTable.h"
#include "rod/Scenes.h"
#include "viewer/MainLoop.h"

namespace {

// Indexed by scene number from 0, so scene 2 shows as F3.
const char* const sceneKeyLabels[] = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12"};
constexpr int sceneKeyCount = static_cast<int>(sizeof sceneKeyLabels / sizeof sceneKeyLabels[0]);

} // namespace

// Steps through cycleDrawMode instead of writing drawMode. applyPanelRequests passes its value
// without a test, so a number outside 0 to 3 is how a request leaves the mode alone.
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

// Walks the count in steps of two, so it can end one short of the target on the side it came from:
// 11 towards 20 stops at 19, and 21 towards 10 stops at 11, if the bounds allow. Each loop ends
// only because the called function changes requestedPointCount.
void movePointCountTowards(ViewerState& state, unsigned int target)
{
    // Bounded before the loops, so a target of 0 becomes minPointCount and a huge one
    // maxPointCount.
    const unsigned int bounded = std::max(minPointCount, std::min(target, maxPointCount));
    // Stop short rather than overshoot: the count keeps its parity and stays within the bounds.
    while (state.requestedPointCount + 2u <= bounded) {
        raisePointCount(state);
    }
    while (state.requestedPointCount >= bounded + 2u && state.requestedPointCount > minPointCount) {
        lowerPointCount(state);
    }
}

namespace {

// For keys the code itself relies on: a missing one is a programming error, so it stops the
// program instead of returning null.
const SettingEntry& entry(std::string_view key)
{
    const SettingEntry* e = findSetting(key);
    if (e == nullptr) {
        // A string_view need not end in a null character, hence the explicit length.
        std::fprintf(stderr, "no setting %.*s\n", static_cast<int>(key.size()), key.data());
        std::abort();
    }
    return *e;
}

void setByKey(RodModel& model, std::string_view key, double value) { setLiveSetting(model, entry(key), value); }

} // namespace

void setIterationCount(RodModel& model, int count) { setByKey(model, "solver.iterations", count); }
void setDamping(RodModel& model, double damping) { setByKey(model, "solver.damping", damping); }
void setStretchStiffness(RodModel& model, double stiffness) { setByKey(model, "solver.stretch_stiffness", stiffness); }
void setGhostDistanceStiffness(RodModel& model, double stiffness)
{
    setByKey(model, "solver.ghost_distance_stiffness", stiffness);
}
void setBisectorStiffness(RodModel& model, double stiffness)
{
    setByKey(model, "solver.bisector_stiffness", stiffness);
}

void setContactFriction(RodModel& model, double mu) { setByKey(model, "contact.friction", mu); }

// Switching on restores sceneGravity, not whatever vector the model had before; gravityEnabled
// counts any non-zero vector as on.
void setGravityEnabled(RodModel& model, bool on) { model.gravity = on ? sceneGravity : Vector3(); }

bool gravityEnabled(const RodModel& model) { return model.gravity != Vector3(); }

namespace {

// The settings a request asks for, the table's in its order (so E comes before G and the ratio
// that follow it): the sliders' own and the named fields'.
std::vector<PanelRequests::Setting> askedSettings(const PanelRequests& r)
{
    // A copy, so the request stays intact for the later calls to asks.
    std::vector<PanelRequests::Setting> asked = r.settings;
    const auto named = [&asked](bool set, std::string_view key, double value) {
        if (set) {
            asked.push_back({&entry(key), value});
        }
    };
    named(r.setBendU, "rest.bend_u", r.bendU);
    named(r.setBendV, "rest.bend_v", r.bendV);
    named(r.setTwist, "rest.twist", r.twist);
    named(r.setGroundHeight, "ground.height", r.groundHeight);
    named(r.setIterationCount, "solver.iterations", r.iterationCount);
    named(r.setDamping, "solver.damping", r.damping);
    named(r.setStretchStiffness, "solver.stretch_stiffness", r.stretchStiffness);
    named(r.setGhostDistanceStiffness, "solver.ghost_distance_stiffness", r.ghostDistanceStiffness);
    named(r.setBisectorStiffness, "solver.bisector_stiffness", r.bisectorStiffness);
    named(r.setGravity, "gravity", r.gravityOn ? 1.0 : 0.0);
    named(r.setContactFriction, "contact.friction", r.contactFriction);
    // Enum choices travel as their integer value in a double, the one value type that a Setting
    // carries here.
    named(r.setBendTwistForm, "solver.bend_twist_form", static_cast<double>(static_cast<int>(r.bendTwistForm)));
    named(r.setSolver, "solver.type", static_cast<double>(static_cast<int>(r.solver)));
    named(r.setNewtonIterations, "solver.newton_iterations", r.newtonIterations);
    named(r.setTimeStep, "solver.time_step", r.timeStep);
    named(r.setYoungModulus, "material.young_modulus", r.youngModulus);
    named(r.setShearModulus, "material.shear_modulus", r.shearModulus);
    named(r.setPoissonRatio, "material.poisson_ratio", r.poissonRatio);
    named(r.setRadius, "material.radius", r.radius);
    named(r.setEndDistance, "drive.end_distance", r.endDistance);
    named(r.setRodLength, "length", r.rodLength);
    named(r.setDensity, "material.density", r.density);
    const std::vector<SettingEntry>& table = settingsTable();
    // The pointer difference is the entry's index, so each entry must point into settingsTable's
    // own storage. The sort is stable: if a slider and a named field ask for the same key, the
    // named one stays behind it and is applied last.
    std::stable_sort(asked.begin(), asked.end(), [&table](const auto& a, const auto& b) {
        return a.entry - table.data() < b.entry - table.data();
    });
    return asked;
}

// Looks through slider settings and named fields alike, building the list anew on each call.
bool asks(const PanelRequests& r, std::string_view key)
{
    const std::vector<PanelRequests::Setting> asked = askedSettings(r);
    return std::any_of(asked.begin(), asked.end(), [key](const auto& a) { return a.entry->key == key; });
}

} // namespace

void applyPanelSetting(ViewerState& state, RodModel& model, const SettingEntry& e, double value,
                       const PanelRequests& request)
{
    // Dropped before the casts below, since converting NaN to an integer is undefined.
    if (std::isnan(value)) {
        return;
    }
    const std::string_view key = e.key;
    // The window's own way for these: the rest values and the ground print as their keys do, the
    // point count keeps the keys' odd counts, and the ratio sets G from E.
    if (key == "random.seed") {
        state.randomSeed = static_cast<long long>(settingBounded(e, value));
    } else if (key == "points") {
        // Limited to 0 to 1e9 before the cast, because a negative or too large double has no
        // defined unsigned value; movePointCountTowards then applies the real bounds.
        movePointCountTowards(state, static_cast<unsigned int>(std::max(0.0, std::min(value, 1e9))));
    } else if (key == "rest.bend_u") {
        setBendU(model, settingBounded(e, value));
    } else if (key == "rest.bend_v") {
        setBendV(model, settingBounded(e, value));
    } else if (key == "rest.twist") {
        setTwist(model, settingBounded(e, value));
    } else if (key == "ground.height") {
        setGroundHeight(model, settingBounded(e, value));
    } else if (key == "material.poisson_ratio") {
        setPoissonRatio(model, value);
    } else if (key == "material.young_modulus") {
        // G follows E through the rod's Poisson ratio, unless G or the ratio is set as well.
        const double ratio = model.material.youngModulus / (2.0 * model.material.shearModulus) - 1.0;
        // The ratio above has to be read before E changes. With E = 2.6 and G = 1 it is 0.3;
        // raising E to 5.2 then gives G = 5.2 / 2.6 = 2.
        setLiveSetting(model, e, value);
        // A G of zero makes the ratio infinite or NaN, and G is then left as it is.
        if (!asks(request, "material.shear_modulus") && !asks(request, "material.poisson_ratio") &&
            std::isfinite(ratio)) {
            // E and G set separately can imply a ratio outside the allowed range; it is pulled to
            // the nearer bound, so G then shifts by more than E alone would cause.
            setPoissonRatio(model, std::max(materialRange::minPoisson, std::min(ratio, materialRange::maxPoisson)));
        }
    } else {
        setLiveSetting(model, e, value);
    }
}

// The fields are independent, so several requests in one call are all carried out, in the order
// below.
void applyPanelRequests(ViewerState& state, RodModel& model, const PanelRequests& r)
{
    if (r.scene >= 0 && r.scene < sceneCount) {
        selectScene(state, r.scene);
    }
    if (!r.openFile.empty()) {
        openSceneFile(state, r.openFile);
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
    // Only the sign counts: a value of 5 still raises the count once.
    if (r.pointCountSteps > 0) {
        raisePointCount(state);
    } else if (r.pointCountSteps < 0) {
        lowerPointCount(state);
    }
    // Comes after the single step, so an explicit count has the last word over it. Negative means
    // no count was asked for.
    if (r.pointCount >= 0) {
        movePointCountTowards(state, static_cast<unsigned int>(r.pointCount));
    }
    // The whole request goes along so that a change of E can see whether G or the ratio is also
    // being set.
    for (const PanelRequests::Setting& asked : askedSettings(r)) {
        applyPanelSetting(state, model, *asked.entry, asked.value, r);
    }
    if (r.toggleContact) {
        toggleContact(model);
    }
    // Again only the sign matters, one step per request.
    if (r.endTurnSteps != 0) {
        turnEndBySteps(model, r.endTurnSteps > 0 ? 1 : -1);
    }
}

// Any value other than Direct ends up as Iterative, so the model never holds an unknown solver
// from here.
void setSolver(RodModel& model, RodSolver solver)
{
    model.solver = solver == RodSolver::Direct ? RodSolver::Direct : RodSolver::Iterative;
}

void setNewtonIterations(RodModel& model, int iterations) { setByKey(model, "solver.newton_iterations", iterations); }
void setTimeStep(RodModel& model, double seconds) { setByKey(model, "solver.time_step", seconds); }
void setYoungModulus(RodModel& model, double pascals) { setByKey(model, "material.young_modulus", pascals); }
void setShearModulus(RodModel& model, double pascals) { setByKey(model, "material.shear_modulus", pascals); }

// The ratio itself is not stored: it is bounded and turned into G using the current E. Set E
// first, since a later setYoungModulus does not bring G along.
void setPoissonRatio(RodModel& model, double ratio)
{
    if (!std::isnan(ratio)) {
        const double nu = settingBounded(entry("material.poisson_ratio"), ratio);
        setShearModulus(model, shearModulusFromPoisson(model.material.youngModulus, nu));
    }
}

void setRadius(RodModel& model, double metres) { setByKey(model, "material.radius", metres); }
void setPlectonemeEndDistance(RodModel& model, double fraction) { setByKey(model, "drive.end_distance", fraction); }
void setRodLength(RodModel& model, double metres) { setByKey(model, "length", metres); }

// Sums the rest lengths of the segments the model really has, and gives 0 when there are none.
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
    setByKey(model, "material.density", kilogramsPerCubicMetre);
}

// The strings live in a static array built on the first call, so the returned pointers stay valid
// while the program runs.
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
    // Guards the array index below; an unknown scene falls back to its key label, which may be
    // empty.
    if (sceneInfo(sceneType) == nullptr) {
        return sceneKeyLabel(sceneType);
    }
    return names[static_cast<std::size_t>(sceneType)].c_str();
}

// Gives an empty string, not null, for a number without a key.
const char* sceneKeyLabel(int sceneType)
{
    return sceneType >= 0 && sceneType < sceneKeyCount ? sceneKeyLabels[sceneType] : "";
}

std::string userSettingNames(SceneSettingSet settings)
{
    // Must follow the order of SceneSetting, as the enum value is the index. The assertion catches
    // a wrong count but not swapped names.
    static const char* const names[] = {"points", "solver", "rest values", "ground",  "gravity", "contact",
                                        "E",      "G",      "radius",      "density", "damping"};
    static_assert(sizeof names / sizeof names[0] == static_cast<std::size_t>(SceneSetting::Count), "a name a setting");
    std::string text;
    for (unsigned s = 0; s < static_cast<unsigned>(SceneSetting::Count); ++s) {
        if ((settings & settingBit(static_cast<SceneSetting>(s))) != 0) {
            // The separator goes in front of every name but the first, so the first and fifth
            // settings together give "points, gravity".
            text += (text.empty() ? "" : ", ") + std::string(names[s]);
        }
    }
    return text;
}

// The numbers are those selectDrawMode accepts; anything else reads as "?".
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
// Taken from the array, so adding or removing a help line needs no change here.
const int moreKeyHelpLines = static_cast<int>(sizeof moreKeyHelp / sizeof moreKeyHelp[0]);
