#include "viewer/Panel.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <map>

#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl2.h>
#include <imgui_internal.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "math/Constants.h"
#include "rod/Loads.h"
#include "rod/Scenes.h"
#include "settings/SettingsTable.h"
#include "viewer/Camera.h"
#include "viewer/Diagnostics.h"
#include "viewer/FrameTiming.h"
#include "viewer/Globals.h"
#include "viewer/Input.h"
#include "viewer/KeyTaps.h"
#include "viewer/MainLoop.h"
#include "viewer/PanelControls.h"
#include "viewer/Startup.h"

namespace {

constexpr float plotHeight = 56.0f;
constexpr int sceneButtonsPerRow = 8;

KeyTaps keyTaps;
SimulatedTimeRate simulatedRate;

// The labels beside the sliders, the widest first: their column is as wide as it, so none is cut.
const char* const widestSliderLabel = "Newton iterations";

// Long lines wrap at the panel's edge rather than being cut there.
void warningText(const char* format, ...) IM_FMTARGS(1);
void warningText(const char* format, ...)
{
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.75f, 0.3f, 1.0f));
    va_list args;
    va_start(args, format);
    ImGui::TextWrappedV(format, args);
    va_end(args);
    ImGui::PopStyleColor();
}

// A slider's edit as a value the model takes. Dragging applies at once (or only on release, with
// holdDrags, for a value whose change rebuilds the rod); a typed value (Ctrl and a click) waits for
// Enter or for the field to be left, so that no half-typed number reaches the model.
std::map<ImGuiID, double> drafts;

template <typename T, typename Widget> bool committedEdit(const char* label, T& value, bool holdDrags, Widget widget)
{
    const ImGuiID id = ImGui::GetID(label);
    auto draft = drafts.find(id);
    T shown = value;
    if (draft != drafts.end() && (holdDrags || ImGui::TempInputIsActive(id))) {
        shown = static_cast<T>(draft->second);
    }
    const bool changed = widget(shown);
    const bool holding = holdDrags || ImGui::TempInputIsActive(id);
    if (changed && !holding) {
        drafts.erase(id);
        value = shown;
        return true;
    }
    if (changed) {
        drafts[id] = static_cast<double>(shown);
    }
    draft = drafts.find(id);
    if (ImGui::IsItemDeactivatedAfterEdit() && draft != drafts.end()) {
        value = static_cast<T>(draft->second);
        drafts.erase(draft);
        return true;
    }
    if (!ImGui::IsItemActive() && draft != drafts.end()) {
        drafts.erase(draft); // left with Esc, or by no edit
    }
    return false;
}

void keyHelp()
{
    for (int i = 0; i < bannerKeyHelpLines; ++i) {
        ImGui::TextWrapped("%s", bannerKeyHelp[i]);
    }
    ImGui::Spacing();
    for (int i = 0; i < moreKeyHelpLines; ++i) {
        ImGui::TextWrapped("%s", moreKeyHelp[i]);
    }
}

void liveValues()
{
    if (viewer.builtSceneType == sceneFileType && viewer.sceneFile) {
        ImGui::TextWrapped("scene          file: %s", viewer.sceneFile->name.c_str());
    } else {
        ImGui::TextWrapped("scene          %s", sceneName(viewer.builtSceneType));
    }
    // The set-up's loads (drawn as red arrows while they act) and held ends' motions, SI units.
    for (const PointLoad& load : rodModel.pointLoads) {
        ImGui::TextWrapped("load           %s%s", describeLoad(load).c_str(),
                           activeAt(load.start, load.duration, rodModel.time) ? ", acting" : "");
    }
    for (const ImposedMotion& motion : rodModel.motions) {
        ImGui::TextWrapped("motion         %s%s", describeMotion(motion).c_str(),
                           activeAt(motion.start, motion.duration, rodModel.time) ? ", moving" : "");
    }
    if (viewer.missingScene >= 0) {
        warningText("%s has no scene: the rod is kept", sceneKeyLabel(viewer.missingScene));
    }
    if (viewer.pointCountRaisedTo > 0) {
        ImGui::TextColored(ImVec4(1.0f, 0.75f, 0.3f, 1.0f),
                           "points raised to %u, the fewest this scene shows itself with", viewer.pointCountRaisedTo);
    }
    if (viewer.userSettings != 0) {
        ImGui::TextWrapped("yours, kept from scene to scene: %s", userSettingNames(viewer.userSettings).c_str());
    }
    if (cantileverTheory.shown) {
        ImGui::TextWrapped("%s: tip off by %.3f%% of L", cantileverTheory.note, 100.0 * cantileverTheory.tipError);
    } else if (cantileverTheory.note[0] != '\0') {
        ImGui::TextColored(ImVec4(1.0f, 0.75f, 0.3f, 1.0f), "%s", cantileverTheory.note);
    }
    if (static_cast<unsigned int>(rodModel.pointCount) == viewer.requestedPointCount) {
        ImGui::TextWrapped("points         %d", rodModel.pointCount);
    } else {
        ImGui::TextWrapped("points         %d (next build: %u)", rodModel.pointCount, viewer.requestedPointCount);
    }
    ImGui::TextWrapped("simulation     %s, time %.3f s", viewer.simulationRunning ? "running" : "paused",
                       rodModel.time);
    // One step of the time step a frame: simulated time runs at the frame rate, not the clock's.
    if (!viewer.simulationRunning) {
        ImGui::TextWrapped("simulated time stands still (paused)");
    } else if (simulatedRate.known) {
        ImGui::TextWrapped("simulated time %.2f x real time", simulatedRate.ratio);
    } else {
        ImGui::TextWrapped("simulated time ... x real time (measuring)");
    }
    if (ImGui::IsItemHovered()) {
        ImGui::SetTooltip("each frame takes one step of %.4f s, so simulated time follows the frame rate",
                          rodModel.timeStep);
    }
    ImGui::TextWrapped("draw mode      %d: %s", viewer.drawMode, drawModeName(viewer.drawMode));
    ImGui::TextWrapped("bend_u         %f", rodModel.bend_u);
    ImGui::TextWrapped("bend_v         %f", rodModel.bend_v);
    ImGui::TextWrapped("twist          %f", rodModel.twist);
    ImGui::TextWrapped("ground_height  %f", rodModel.ground_height);
    ImGui::TextWrapped("frame rate     %.2f fps, frame %.2f ms", static_cast<double>(frameTiming.framesPerSecond),
                       static_cast<double>(frameTiming.frameTimeMs));
    ImGui::TextWrapped("step           %.3f ms", diagnostics.lastStepMs);
    ImGui::TextWrapped("degenerate     %llu since the build, %llu in all",
                       rodModel.degenerateFramesMet - viewer.degenerateFramesAtBuild, rodModel.degenerateFramesMet);
    if (rodModel.solver == RodSolver::Direct) {
        const DirectSolverState& d = rodModel.directState();
        ImGui::TextWrapped("direct solver  %d sub-steps, %llu solves", d.substeps, d.totalSolves);
        // What the console says once a step, kept in view: the solver could not meet its equations,
        // or a joint lost a turn of twist.
        const unsigned long long unconverged = d.totalUnconvergedSteps + d.totalTwistLimitSteps;
        if (unconverged > 0 || d.totalTwistSlips > 0) {
            ImGui::TextColored(ImVec4(1.0f, 0.75f, 0.3f, 1.0f),
                               "               %llu steps unconverged, %llu turns lost", unconverged,
                               d.totalTwistSlips);
        }
    }
    // The writhe costs a pass over every pair of segments (some 6 ms at 421 points): taken again
    // when the rod has stepped or been turned or rebuilt, or while a point is held, not every frame.
    static LinkingFigures linking;
    static double linkingTime = -1.0;
    static double linkingTurn = 0.0;
    static int linkingPoints = -1;
    static int linkingScene = -1;
    if (rodModel.time != linkingTime || rodModel.endTurn != linkingTurn || rodModel.pointCount != linkingPoints ||
        viewer.builtSceneType != linkingScene || viewer.grab.point >= 0) {
        linking = linkingFigures(rodModel);
        linkingTime = rodModel.time;
        linkingTurn = rodModel.endTurn;
        linkingPoints = rodModel.pointCount;
        linkingScene = viewer.builtSceneType;
    }
    if (linking.shown) {
        ImGui::TextWrapped("twist          %.3f turns", linking.twist);
        ImGui::TextWrapped("writhe         %.3f turns", linking.writhe);
        ImGui::TextWrapped("twist + writhe %.3f turns (end turned %.3f)", linking.sum, linking.turns);
    }
}

bool doubleSlider(const char* label, double& value, double low, double high, const char* format)
{
    return committedEdit(label, value, false, [&](double& v) {
        return ImGui::SliderScalar(label, ImGuiDataType_Double, &v, &low, &high, format, ImGuiSliderFlags_AlwaysClamp);
    });
}

bool logSlider(const char* label, double& value, double low, double high, const char* format);

bool intSlider(const char* label, int& value, int low, int high, bool holdDrags = false)
{
    return committedEdit(label, value, holdDrags, [&](int& v) {
        return ImGui::SliderInt(label, &v, low, high, "%d", ImGuiSliderFlags_AlwaysClamp);
    });
}

// A setting's label in the panel: the table's, with its unit.
std::string settingLabel(const SettingEntry& e)
{
    return std::string(e.label) + (e.unit.empty() ? "" : " (" + std::string(e.unit) + ")");
}

void settingTooltip(const SettingEntry& e)
{
    if (ImGui::IsItemHovered()) {
        ImGui::SetTooltip("%.*s%s", static_cast<int>(e.help.size()), e.help.data(),
                          e.applies == SettingApplies::NextBuild ? "; from the next build on" : "");
    }
}

// A slider of a settings table entry over its range (or up to a lower top the rod sets), its help
// as a tooltip; a change is asked for through the table.
void settingSlider(PanelRequests& r, std::string_view key, double current, const char* format, bool logarithmic = false,
                   double top = DBL_MAX)
{
    const SettingEntry& e = *findSetting(key);
    const std::string label = settingLabel(e);
    const double high = std::max(e.low, std::min(e.high, top));
    double value = current;
    bool changed = false;
    if (e.type == SettingType::Integer) {
        int whole = static_cast<int>(current);
        changed = intSlider(label.c_str(), whole, static_cast<int>(e.low), static_cast<int>(high));
        value = whole;
    } else if (logarithmic) {
        changed = logSlider(label.c_str(), value, e.low, high, format);
    } else {
        changed = doubleSlider(label.c_str(), value, e.low, high, format);
    }
    settingTooltip(e);
    if (changed) {
        r.settings.push_back({&e, value});
    }
}

// A flag's checkbox, or a choice's radio buttons on one line (the refused one left out).
void settingChoice(PanelRequests& r, std::string_view key, double current)
{
    const SettingEntry& e = *findSetting(key);
    if (e.type == SettingType::Flag) {
        bool on = current != 0.0;
        if (ImGui::Checkbox(settingLabel(e).c_str(), &on)) {
            r.settings.push_back({&e, on ? 1.0 : 0.0});
        }
        settingTooltip(e);
        return;
    }
    int which = static_cast<int>(current);
    bool first = true;
    for (std::size_t i = 0; i < e.choices.size(); ++i) {
        if (static_cast<int>(i) == e.refusedChoice) {
            continue;
        }
        if (!first) {
            ImGui::SameLine();
        }
        first = false;
        const std::string name(e.choices[i]);
        if (ImGui::RadioButton(name.c_str(), &which, static_cast<int>(i))) {
            r.settings.push_back({&e, static_cast<double>(i)});
        }
        settingTooltip(e);
    }
}

// A scene file by its path, TOML or JSON (the shipped ones are in scenes/), opened by Enter or Open.
void sceneFile(PanelRequests& r)
{
    static char scenePath[1024] = "";
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x * 0.7f);
    const bool entered =
        ImGui::InputText("##scenefile", scenePath, sizeof scenePath, ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::SameLine();
    if ((ImGui::Button("Open") || entered) && scenePath[0] != '\0') {
        r.openFile = scenePath;
    }
    if (ImGui::IsItemHovered()) {
        ImGui::SetTooltip("open a scene file (.toml or .json), e.g. scenes/curved-rod.toml");
    }
    if (!viewer.sceneFileError.empty()) {
        warningText("%s", viewer.sceneFileError.c_str());
    }
}

void controls(PanelRequests& r)
{
    for (int scene = 0; scene < sceneCount; ++scene) {
        if (scene % sceneButtonsPerRow != 0) {
            ImGui::SameLine();
        }
        if (ImGui::Button(sceneKeyLabel(scene))) {
            r.scene = scene;
        }
        if (ImGui::IsItemHovered()) {
            ImGui::SetTooltip("%s", sceneName(scene));
        }
    }
    if (ImGui::Button("Rebuild (R)")) {
        r.rebuild = true;
    }
    ImGui::SameLine();
    if (ImGui::Button("Scene defaults")) {
        r.sceneDefaults = true;
    }
    if (ImGui::IsItemHovered()) {
        ImGui::SetTooltip("rebuild with every setting the scene's own, yours forgotten");
    }
    ImGui::SameLine();
    if (ImGui::Button("Frame (C)")) {
        r.frameRod = true;
    }
    ImGui::SameLine();
    if (ImGui::Button("Start view (Home)")) {
        r.startView = true;
    }

    if (ImGui::Button(viewer.simulationRunning ? "Pause (space)" : "Run (space)")) {
        r.togglePause = true;
    }
    ImGui::SameLine();
    // A single step is for a paused simulation.
    ImGui::BeginDisabled(viewer.simulationRunning);
    if (ImGui::Button("Step (N)")) {
        r.singleStep = true;
    }
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (ImGui::Button("Screenshot (P)")) {
        r.screenshot = true;
    }

    ImGui::TextUnformatted("draw mode (F)");
    for (int mode = 0; mode < 4; ++mode) {
        ImGui::SameLine();
        char label[8];
        std::snprintf(label, sizeof label, "%d", mode);
        if (ImGui::RadioButton(label, viewer.drawMode == mode)) {
            r.drawMode = mode;
        }
    }

    if (ImGui::Button("-")) {
        r.pointCountSteps = -1;
    }
    ImGui::SameLine();
    if (ImGui::Button("+")) {
        r.pointCountSteps = 1;
    }
    ImGui::SameLine();
    int count = static_cast<int>(viewer.requestedPointCount);
    // Every change rebuilds the rod: taken when the drag ends or the typed count is entered.
    if (intSlider("points", count, static_cast<int>(minPointCount), static_cast<int>(maxPointCount), true)) {
        r.pointCount = count;
    }

    settingSlider(r, "drive.end_distance", rodModel.plectonemeEndDistance, "%.2f L");

    // Unset, the length follows the point count; set, a rebuild spreads the points over it.
    bool lengthSet = rodModel.rodLength > 0.0;
    if (ImGui::Checkbox("fixed length", &lengthSet)) {
        r.setRodLength = true;
        r.rodLength = lengthSet ? builtRodLength(rodModel) : 0.0;
    }
    if (ImGui::IsItemHovered()) {
        ImGui::SetTooltip("off: 0.3 m an edge (0.15 m in F8), the length follows the points; from the next build on");
    }
    if (lengthSet) {
        settingSlider(r, "length", rodModel.rodLength, "%.4g", true);
    }
    ImGui::TextDisabled("rod length %.4g m", builtRodLength(rodModel));

    settingSlider(r, "rest.bend_u", rodModel.bend_u, "%.3f");
    settingSlider(r, "rest.bend_v", rodModel.bend_v, "%.3f");
    settingSlider(r, "rest.twist", rodModel.twist, "%.3f");
    settingSlider(r, "ground.height", rodModel.ground_height, "%.2f");
    bool recording = viewer.recording;
    if (ImGui::Checkbox("Record", &recording)) {
        r.toggleRecording = true;
    }
    if (ImGui::IsItemHovered()) {
        ImGui::SetTooltip("write every step as a series ParaView opens, in ./recordings/<time>/rod.pvd");
    }
}

void contact(PanelRequests& r)
{
    // The last step's figures: pairs touching and the smallest centre-line gap among the pairs
    // within reach.
    if (rodModel.contactEnabled && rodModel.contact.smallestGap >= 0.0) {
        ImGui::TextWrapped("%d pairs touching", rodModel.contact.contacts);
        ImGui::TextWrapped("smallest gap %.4f m (2r = %.3f m)", rodModel.contact.smallestGap,
                           2.0 * rodModel.material.radius);
    } else {
        ImGui::TextWrapped("%s", rodModel.contactEnabled ? "on, no edges within reach" : "off");
    }
    bool on = rodModel.contactEnabled;
    if (ImGui::Checkbox("contact between edges (K)", &on)) {
        r.toggleContact = true;
    }
    settingSlider(r, "contact.friction", rodModel.contactFriction, "%.2f");
}

void solver(PanelRequests& r)
{
    // Where the last step's time went, stage by stage, in the solver that took it.
    ImGui::TextUnformatted("last step by stage");
    for (int i = 0; i < diagnostics.lastStages.count; ++i) {
        const StageTimes::Stage& stage = diagnostics.lastStages.stages[i];
        ImGui::TextWrapped("  %-18s %.3f ms", stage.name, 1000.0 * stage.seconds);
    }
    settingSlider(r, "solver.iterations", rodModel.iterationCount, "%d");
    settingSlider(r, "solver.damping", rodModel.damping, "%.4f");
    settingChoice(r, "gravity", gravityEnabled(rodModel) ? 1.0 : 0.0);
    ImGui::TextUnformatted("bend and twist step");
    settingChoice(r, "solver.bend_twist_form", static_cast<int>(rodModel.bendTwistForm));
    ImGui::TextDisabled("stiffness, from the next build on:");
    settingSlider(r, "solver.stretch_stiffness", rodModel.stretchStiffness, "%.3f");
    settingSlider(r, "solver.ghost_distance_stiffness", rodModel.ghostDistanceStiffness, "%.3f");
    settingSlider(r, "solver.bisector_stiffness", rodModel.bisectorStiffness, "%.3f");
}

// A slider over a range of decades, for moduli.
bool logSlider(const char* label, double& value, double low, double high, const char* format)
{
    return committedEdit(label, value, false, [&](double& v) {
        return ImGui::SliderScalar(label, ImGuiDataType_Double, &v, &low, &high, format,
                                   ImGuiSliderFlags_AlwaysClamp | ImGuiSliderFlags_Logarithmic);
    });
}

void material(PanelRequests& r)
{
    settingChoice(r, "solver.type", static_cast<int>(rodModel.solver));
    settingSlider(r, "solver.newton_iterations", rodModel.newtonIterations, "%d");
    settingSlider(r, "solver.time_step", rodModel.timeStep, "%.5f", true);
    const RodMaterial& m = rodModel.material;
    settingSlider(r, "material.young_modulus", m.youngModulus, "%.3e", true);
    settingSlider(r, "material.shear_modulus", m.shearModulus, "%.3e", true);
    settingSlider(r, "material.poisson_ratio", m.youngModulus / (2.0 * m.shearModulus) - 1.0, "%.3f");
    // At most half the point spacing: what the rod can carry (rod/SettingRanges.h).
    settingSlider(r, "material.radius", m.radius, "%.3f", false, contactRadiusCeiling(rodModel));
    settingSlider(r, "material.density", m.density, "%.0f", true);
    // A typed seed, from the next build on.
    const SettingEntry& seed = *findSetting("random.seed");
    int seedValue = static_cast<int>(viewer.randomSeed);
    if (committedEdit(settingLabel(seed).c_str(), seedValue, false,
                      [&](int& v) { return ImGui::InputInt(settingLabel(seed).c_str(), &v, 1, 100); })) {
        r.settings.push_back({&seed, static_cast<double>(seedValue)});
    }
    settingTooltip(seed);
    if (ImGui::Button("turn end -15 ([)")) {
        r.endTurnSteps = -1;
    }
    ImGui::SameLine();
    if (ImGui::Button("turn end +15 (])")) {
        r.endTurnSteps = 1;
    }
    ImGui::TextWrapped("end turned     %.1f degrees", rodModel.endTurn * 180.0 / pi);
}

// A line plot with its scale: the measure's name and unit above, the highest and lowest value at the
// left of the frame, a middle line, and the steps along the bottom (the newest at the right).
void plot(const char* title, const SampleHistory& history, const char* valueFormat)
{
    char latest[48] = "none yet";
    if (history.count > 0) {
        std::snprintf(latest, sizeof latest, valueFormat, static_cast<double>(latestSample(history)));
    }
    ImGui::TextWrapped("%s: %s", title, latest);

    float low = FLT_MAX;
    float high = -FLT_MAX;
    for (int i = 0; i < history.count; ++i) {
        const float v = sampleAt(history, i);
        if (std::isfinite(v)) {
            low = std::min(low, v);
            high = std::max(high, v);
        }
    }
    if (low > high) {
        low = 0.0f;
        high = 1.0f;
    } else if (!(high > low)) {
        // A flat line sits in the middle of a scale around its value.
        const float pad = std::fabs(high) > 0.0f ? 0.1f * std::fabs(high) : 1.0f;
        low -= pad;
        high += pad;
    }
    char highLabel[32];
    char lowLabel[32];
    std::snprintf(highLabel, sizeof highLabel, valueFormat, static_cast<double>(high));
    std::snprintf(lowLabel, sizeof lowLabel, valueFormat, static_cast<double>(low));

    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    const float lineHeight = ImGui::GetTextLineHeight();
    const float scaleWidth = std::max(ImGui::CalcTextSize(highLabel).x, ImGui::CalcTextSize(lowLabel).x) + 4.0f;
    const ImVec2 frameMin(origin.x + scaleWidth, origin.y);
    const ImVec2 frameMax(origin.x + width, origin.y + plotHeight);
    const ImU32 axisColor = ImGui::GetColorU32(ImGuiCol_TextDisabled);
    const ImU32 textColor = ImGui::GetColorU32(ImGuiCol_Text);
    draw->AddRectFilled(frameMin, frameMax, ImGui::GetColorU32(ImGuiCol_FrameBg));
    draw->AddRect(frameMin, frameMax, axisColor);
    const float middle = 0.5f * (frameMin.y + frameMax.y);
    draw->AddLine(ImVec2(frameMin.x, middle), ImVec2(frameMax.x, middle), ImGui::GetColorU32(ImGuiCol_Border));
    draw->AddText(ImVec2(origin.x, frameMin.y), textColor, highLabel);
    draw->AddText(ImVec2(origin.x, frameMax.y - lineHeight), textColor, lowLabel);

    // The ring's slots across the frame, so that a step keeps its place's scale as the plot fills.
    const int slots = SampleHistory::capacity;
    const float dx = (frameMax.x - frameMin.x) / static_cast<float>(slots - 1);
    const float dy = (frameMax.y - frameMin.y) / (high - low);
    ImVec2 previous;
    bool havePrevious = false;
    for (int i = 0; i < history.count; ++i) {
        const float v = sampleAt(history, i);
        if (!std::isfinite(v)) {
            havePrevious = false;
            continue;
        }
        const ImVec2 p(frameMin.x + dx * static_cast<float>(slots - history.count + i), frameMax.y - dy * (v - low));
        if (havePrevious) {
            draw->AddLine(previous, p, ImGui::GetColorU32(ImGuiCol_PlotLines));
        }
        previous = p;
        havePrevious = true;
    }

    char oldest[32];
    std::snprintf(oldest, sizeof oldest, "-%d", slots);
    const char* const axis = "steps ago";
    const float below = frameMax.y + 1.0f;
    draw->AddText(ImVec2(frameMin.x, below), axisColor, oldest);
    draw->AddText(ImVec2(0.5f * (frameMin.x + frameMax.x) - 0.5f * ImGui::CalcTextSize(axis).x, below), axisColor,
                  axis);
    draw->AddText(ImVec2(frameMax.x - ImGui::CalcTextSize("0").x, below), axisColor, "0");
    ImGui::Dummy(ImVec2(width, plotHeight + lineHeight + 2.0f));
}

void plots()
{
    ImGui::TextWrapped("a sample a step; %d steps = %.1f s", SampleHistory::capacity,
                       SampleHistory::capacity * rodModel.timeStep);
    // Each title names the measure and its unit.
    plot("edge stretch, |l - rest| / rest", diagnostics.edgeError, "%.2e");
    plot("mean |W + R| (rad per joint)", diagnostics.darbouxDistance, "%.4f");
    plot("kinetic energy (J)", diagnostics.kineticEnergy, "%.4g");
}

} // namespace

void initPanel(GLFWwindow* w)
{
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // The program keeps no state between runs: no layout file, no log file.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    // The viewer owns the cursor mode: its drags hide and capture the cursor.
    io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
    // Dragging inside the panel does nothing, rather than moving it.
    io.ConfigWindowsMoveFromTitleBarOnly = true;
    ImGui::StyleColorsDark();
    // A slider's digits are drawn over its grab: a thin, half-transparent grab keeps them readable.
    ImGuiStyle& style = ImGui::GetStyle();
    style.GrabMinSize = 4.0f;
    style.Colors[ImGuiCol_SliderGrab].w = 0.45f;
    style.Colors[ImGuiCol_SliderGrabActive].w = 0.6f;
    ImGui_ImplGlfw_InitForOpenGL(w, true);
    ImGui_ImplOpenGL2_Init();
}

void drawPanel()
{
    ImGui_ImplOpenGL2_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGuiIO& io = ImGui::GetIO();
    applyKeyTaps(keyTaps, io.KeysDown, static_cast<int>(sizeof io.KeysDown / sizeof io.KeysDown[0]));
    // The modifiers as the backend derives them, so that a tapped Ctrl-A counts as one too.
    io.KeyCtrl = io.KeysDown[GLFW_KEY_LEFT_CONTROL] || io.KeysDown[GLFW_KEY_RIGHT_CONTROL];
    io.KeyShift = io.KeysDown[GLFW_KEY_LEFT_SHIFT] || io.KeysDown[GLFW_KEY_RIGHT_SHIFT];
    io.KeyAlt = io.KeysDown[GLFW_KEY_LEFT_ALT] || io.KeysDown[GLFW_KEY_RIGHT_ALT];
    io.KeySuper = io.KeysDown[GLFW_KEY_LEFT_SUPER] || io.KeysDown[GLFW_KEY_RIGHT_SUPER];
    ImGui::NewFrame();
    sampleSimulatedTimeRate(simulatedRate, glfwGetTime(), rodModel.time);

    PanelRequests requests;
    const int width = panelWidthFor(viewer.windowWidth);
    if (viewer.panelVisible && width > 0 && viewer.windowHeight > 0) {
        // Docked to the right edge over the whole height, beside the scene's viewport, never over it.
        ImGui::SetNextWindowPos(ImVec2(static_cast<float>(viewer.windowWidth - width), 0.0f), ImGuiCond_Always);
        ImGui::SetNextWindowSize(ImVec2(static_cast<float>(width), static_cast<float>(viewer.windowHeight)),
                                 ImGuiCond_Always);
        const ImGuiWindowFlags flags = ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                                       ImGuiWindowFlags_NoCollapse |
                                       // Sections open below their headers; a scroll bar that came and went would
                                       // narrow and widen every control, moving them under the pointer.
                                       ImGuiWindowFlags_AlwaysVerticalScrollbar;
        if (ImGui::Begin("Strandora  (H hides)", nullptr, flags)) {
            const ImGuiStyle& style = ImGui::GetStyle();
            ImGui::PushItemWidth(-(ImGui::CalcTextSize(widestSliderLabel).x + 2.0f * style.ItemInnerSpacing.x));
            if (ImGui::CollapsingHeader("Keys")) {
                keyHelp();
            }
            if (ImGui::CollapsingHeader("State", ImGuiTreeNodeFlags_DefaultOpen)) {
                liveValues();
            }
            if (ImGui::CollapsingHeader("Controls", ImGuiTreeNodeFlags_DefaultOpen)) {
                controls(requests);
            }
            if (ImGui::CollapsingHeader("Contact", ImGuiTreeNodeFlags_DefaultOpen)) {
                contact(requests);
            }
            if (ImGui::CollapsingHeader("Solver")) {
                solver(requests);
            }
            if (ImGui::CollapsingHeader("Material and direct solver")) {
                material(requests);
            }
            if (ImGui::CollapsingHeader("Plots")) {
                plots();
            }
            // Last, so that opening it moves no control above it.
            if (ImGui::CollapsingHeader("Scene file", ImGuiTreeNodeFlags_DefaultOpen)) {
                sceneFile(requests);
            }
            ImGui::PopItemWidth();
        }
        ImGui::End();
    }
    ImGui::Render();
    ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());

    // Acted on after the frame, as a key's change is: the next pass sees it.
    applyPanelRequests(viewer, rodModel, requests);
}

void shutdownPanel()
{
    ImGui_ImplOpenGL2_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
}

bool panelWantsMouse() { return ImGui::GetCurrentContext() != nullptr && ImGui::GetIO().WantCaptureMouse; }

bool panelWantsKeyboard() { return ImGui::GetCurrentContext() != nullptr && ImGui::GetIO().WantCaptureKeyboard; }

void notePanelKey(int key, int action) { noteKeyEvent(keyTaps, key, action); }
