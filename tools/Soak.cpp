#include "tools/Soak.h"

#include <cmath>
#include <cstdio>

#include "tools/BatchOptions.h"
#include "tools/BatchRun.h"

namespace {

bool finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

} // namespace

SoakState soakState(const RodModel& model)
{
    SoakState state;
    const int slots = model.pointCount + model.edgeCount + 1;
    for (int s = 0; s < slots && model.pointCount > 0; ++s) {
        state.finite = state.finite && finite(model.positions[s]) && finite(model.velocities[s]);
    }
    for (const StretchConstraint& c : model.stretchConstraints) {
        const double ratio = length(model.positions[c.pointA] - model.positions[c.pointB]) / c.restLength;
        // A NaN ratio is kept: it must not read as a short edge.
        if (std::isnan(ratio) || std::isnan(state.edgeRatio)) {
            state.edgeRatio = NAN;
        } else if (ratio > state.edgeRatio) {
            state.edgeRatio = ratio;
        }
    }
    return state;
}

double sweptGround(const SoakConfiguration& c, long long step)
{
    if (c.groundSweep == 0.0) {
        return c.ground;
    }
    // Up from the start to the top, down to the bottom, up again: a triangle of period 4 x bound.
    const double bound = soakSweepBound;
    const double travelled = std::fmod((c.ground + bound) + c.groundSweep * static_cast<double>(step), 4.0 * bound);
    return travelled <= 2.0 * bound ? travelled - bound : 3.0 * bound - travelled;
}

SoakResult runSoak(const SoakConfiguration& c, long long steps)
{
    BatchOptions options;
    options.scene = c.scene;
    options.points = c.points;
    options.bend_u = c.bend_u;
    options.bend_v = c.bend_v;
    options.twist = c.twist;
    options.ground = c.ground;
    RodModel model;
    setUpBatchScene(model, options);
    const unsigned long long degenerateAtStart = model.degenerateFramesMet;

    SoakResult result;
    for (long long step = 1; step <= steps; ++step) {
        model.ground_height = sweptGround(c, step);
        model.SimulationStep();
        result.steps = step;
        const SoakState state = soakState(model);
        if (!(state.edgeRatio <= result.worstEdgeRatio)) {
            result.worstEdgeRatio = state.edgeRatio;
            result.worstEdgeStep = step;
        }
        if (!state.finite) {
            result.failure = "a position or velocity is not finite";
        } else if (!(state.edgeRatio <= soakMaxEdgeRatio)) {
            char text[96];
            std::snprintf(text, sizeof text, "an edge is %.4g times its rest length", state.edgeRatio);
            result.failure = text;
        }
        if (!result.failure.empty()) {
            result.failedStep = step;
            break;
        }
    }
    result.degenerateFrames = model.degenerateFramesMet - degenerateAtStart;
    return result;
}

std::vector<SoakConfiguration> soakConfigurations(const std::vector<int>& points, const std::vector<double>& grounds,
                                                  double groundSweep)
{
    const double b = batchRestLimit;
    const double rests[9][3] = {{0, 0, 0},   {-b, -b, -b}, {-b, -b, b}, {-b, b, -b}, {-b, b, b},
                                {b, -b, -b}, {b, -b, b},   {b, b, -b},  {b, b, b}};
    std::vector<SoakConfiguration> out;
    for (const int n : points) {
        for (int scene = 0; scene <= batchMaxScene; ++scene) {
            for (const double* r : rests) {
                for (const double g : grounds) {
                    SoakConfiguration c;
                    c.scene = scene;
                    c.points = n;
                    c.bend_u = r[0];
                    c.bend_v = r[1];
                    c.twist = r[2];
                    c.ground = g;
                    c.groundSweep = groundSweep;
                    out.push_back(c);
                }
            }
        }
    }
    return out;
}

std::string soakLine(const SoakConfiguration& c, const SoakResult& r)
{
    char ground[48];
    if (c.groundSweep == 0.0) {
        std::snprintf(ground, sizeof ground, "%g", c.ground);
    } else {
        std::snprintf(ground, sizeof ground, "sweep(%g,%g)", c.ground, c.groundSweep);
    }
    char text[512];
    std::snprintf(text, sizeof text,
                  "scene=%d points=%d rest=(%g,%g,%g) ground=%s steps=%lld worst_edge_ratio=%.6f at_step=%lld "
                  "degenerate_frames=%llu result=%s",
                  c.scene, c.points, c.bend_u, c.bend_v, c.twist, ground, r.steps, r.worstEdgeRatio, r.worstEdgeStep,
                  r.degenerateFrames, r.failure.empty() ? "ok" : "FAILED");
    std::string line = text;
    if (!r.failure.empty()) {
        line += " failed_step=" + std::to_string(r.failedStep) + " reason=\"" + r.failure + "\"";
    }
    return line;
}
