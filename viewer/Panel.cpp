#include "viewer/Panel.h"

#include <cfloat>
#include <cstdio>

#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl2.h>

#include "viewer/Diagnostics.h"
#include "viewer/Globals.h"
#include "viewer/Input.h"
#include "viewer/PanelControls.h"
#include "viewer/Startup.h"

namespace {

constexpr float panelWidth = 360.0f;
constexpr float panelMargin = 10.0f;
constexpr float plotHeight = 56.0f;

void keyHelp()
{
    for (int i = 0; i < bannerKeyHelpLines; ++i) {
        ImGui::TextUnformatted(bannerKeyHelp[i]);
    }
    ImGui::Spacing();
    for (int i = 0; i < moreKeyHelpLines; ++i) {
        ImGui::TextUnformatted(moreKeyHelp[i]);
    }
}

void liveValues()
{
    ImGui::Text("scene          %s", sceneName(viewer.sceneType));
    if (static_cast<unsigned int>(rodModel.pointCount) == viewer.requestedPointCount) {
        ImGui::Text("points         %d", rodModel.pointCount);
    } else {
        ImGui::Text("points         %d (next build: %u)", rodModel.pointCount, viewer.requestedPointCount);
    }
    ImGui::Text("simulation     %s, time %.3f s", viewer.simulationRunning ? "running" : "paused", rodModel.time);
    ImGui::Text("draw mode      %d: %s", viewer.drawMode, drawModeName(viewer.drawMode));
    ImGui::Text("bend_u         %f", rodModel.bend_u);
    ImGui::Text("bend_v         %f", rodModel.bend_v);
    ImGui::Text("twist          %f", rodModel.twist);
    ImGui::Text("ground_height  %f", rodModel.ground_height);
    ImGui::Text("frame rate     %.2f fps, frame %.2f ms", static_cast<double>(frameTiming.framesPerSecond),
                static_cast<double>(frameTiming.frameTimeMs));
    ImGui::Text("step           %.3f ms", diagnostics.lastStepMs);
    ImGui::Text("degenerate frames met  %llu", rodModel.degenerateFramesMet);
}

bool doubleSlider(const char* label, double& value, double low, double high, const char* format)
{
    return ImGui::SliderScalar(label, ImGuiDataType_Double, &value, &low, &high, format);
}

void controls(PanelRequests& r)
{
    static const char* const sceneLabels[] = {"F1", "F2", "F3", "F4", "F5"};
    for (int scene = 0; scene < 5; ++scene) {
        if (scene > 0) {
            ImGui::SameLine();
        }
        if (ImGui::Button(sceneLabels[scene])) {
            r.scene = scene;
        }
        if (ImGui::IsItemHovered()) {
            ImGui::SetTooltip("%s", sceneName(scene));
        }
    }
    ImGui::SameLine();
    if (ImGui::Button("Rebuild (R)")) {
        r.rebuild = true;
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
    if (ImGui::SliderInt("points", &count, static_cast<int>(minPointCount), static_cast<int>(maxPointCount))) {
        r.pointCount = count;
    }

    double value = rodModel.bend_u;
    if (doubleSlider("bend_u", value, -restValueBound, restValueBound, "%.3f")) {
        r.setBendU = true;
        r.bendU = value;
    }
    value = rodModel.bend_v;
    if (doubleSlider("bend_v", value, -restValueBound, restValueBound, "%.3f")) {
        r.setBendV = true;
        r.bendV = value;
    }
    value = rodModel.twist;
    if (doubleSlider("twist", value, -restValueBound, restValueBound, "%.3f")) {
        r.setTwist = true;
        r.twist = value;
    }
    value = rodModel.ground_height;
    if (doubleSlider("ground_height", value, -groundSliderBound, groundSliderBound, "%.2f")) {
        r.setGroundHeight = true;
        r.groundHeight = value;
    }
}

void solver(PanelRequests& r)
{
    int iterations = rodModel.iterationCount;
    if (ImGui::SliderInt("iterations", &iterations, minIterationCount, maxIterationCount)) {
        r.setIterationCount = true;
        r.iterationCount = iterations;
    }
    double value = rodModel.damping;
    if (doubleSlider("damping", value, minDamping, maxDamping, "%.4f")) {
        r.setDamping = true;
        r.damping = value;
    }
    bool gravity = gravityEnabled(rodModel);
    if (ImGui::Checkbox("gravity", &gravity)) {
        r.setGravity = true;
        r.gravityOn = gravity;
    }
    ImGui::TextDisabled("stiffness, from the next build on:");
    value = rodModel.stretchStiffness;
    if (doubleSlider("stretch", value, stretchStiffnessRange.low, stretchStiffnessRange.high, "%.3f")) {
        r.setStretchStiffness = true;
        r.stretchStiffness = value;
    }
    value = rodModel.ghostDistanceStiffness;
    if (doubleSlider("ghost distance", value, ghostDistanceStiffnessRange.low, ghostDistanceStiffnessRange.high,
                     "%.3f")) {
        r.setGhostDistanceStiffness = true;
        r.ghostDistanceStiffness = value;
    }
    value = rodModel.bisectorStiffness;
    if (doubleSlider("bisector", value, bisectorStiffnessRange.low, bisectorStiffnessRange.high, "%.3f")) {
        r.setBisectorStiffness = true;
        r.bisectorStiffness = value;
    }
}

void plot(const char* label, const SampleHistory& history, const char* format)
{
    char overlay[64];
    std::snprintf(overlay, sizeof overlay, format, static_cast<double>(latestSample(history)));
    ImGui::PlotLines(label, history.values, history.count, oldestIndex(history), overlay, FLT_MAX, FLT_MAX,
                     ImVec2(0.0f, plotHeight));
}

void plots()
{
    ImGui::TextDisabled("the last %d steps", SampleHistory::capacity);
    plot("edge error", diagnostics.edgeError, "largest / rest length %.2e");
    plot("Darboux", diagnostics.darbouxDistance, "mean |W + R| %.4f");
    plot("kinetic", diagnostics.kineticEnergy, "kinetic energy %.4g");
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
    ImGui_ImplGlfw_InitForOpenGL(w, true);
    ImGui_ImplOpenGL2_Init();
}

void drawPanel()
{
    ImGui_ImplOpenGL2_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();

    PanelRequests requests;
    if (viewer.panelVisible) {
        // Top right: the start view shows the rod on the left.
        const ImVec2 corner(ImGui::GetIO().DisplaySize.x - panelMargin, panelMargin);
        ImGui::SetNextWindowPos(corner, ImGuiCond_FirstUseEver, ImVec2(1.0f, 0.0f));
        ImGui::SetNextWindowSize(ImVec2(panelWidth, 0.0f), ImGuiCond_FirstUseEver);
        if (ImGui::Begin("Strandora  (H hides)")) {
            ImGui::PushItemWidth(-110.0f);
            if (ImGui::CollapsingHeader("Keys")) {
                keyHelp();
            }
            if (ImGui::CollapsingHeader("State", ImGuiTreeNodeFlags_DefaultOpen)) {
                liveValues();
            }
            if (ImGui::CollapsingHeader("Controls", ImGuiTreeNodeFlags_DefaultOpen)) {
                controls(requests);
            }
            if (ImGui::CollapsingHeader("Solver", ImGuiTreeNodeFlags_DefaultOpen)) {
                solver(requests);
            }
            if (ImGui::CollapsingHeader("Plots", ImGuiTreeNodeFlags_DefaultOpen)) {
                plots();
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
