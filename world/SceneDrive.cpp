#include "world/SceneDrive.h"

#include <cmath>

#include "math/Constants.h"
#include "world/EndTurning.h"

void driveScene(Rod& rod, WorldSettings& world)
{
    const double t0 = world.time;
    const double t1 = world.time + world.timeStep;
    switch (world.driver) {
    case SceneDriver::None:
        return;
    case SceneDriver::TurnLastEdge: {
        // Through the model's own end turning, so that its count of the turns made follows.
        const double end = plectonemeTurnPeriod * plectonemeTurns;
        const double rate = 2.0 * pi / plectonemeTurnPeriod;
        const double angle = rate * (std::fmin(t1, end) - std::fmin(t0, end));
        if (angle > 0.0) {
            turnClampedEnd(rod, angle);
        }
        return;
    }
    case SceneDriver::PullEnds: {
        const int last = rod.pointCount - 1;
        if (last < 1 || rod.invMasses[0] != 0.0 || rod.invMasses[last] != 0.0) {
            return;
        }
        double length = 0.0;
        for (const StretchConstraint& c : rod.stretchConstraints) {
            length += c.restLength;
        }
        // A rest shape that turns at each joint is a helix, whose ends stand only the twist's share
        // of the rest turn (|twist| / |R|) of its length apart: pulled further, the bend-and-twist
        // passes outpull the edges and stretch them until the rod tears.
        const double turn = std::sqrt(rod.bend_u * rod.bend_u + rod.bend_v * rod.bend_v + rod.twist * rod.twist);
        const double span = turn > 0.0 ? std::fabs(rod.twist) / turn : 1.0;
        const double target = span * length - knotTightFactor * tightTrefoilDiameters * 2.0 * rod.material.radius;
        const Vector3 apart = rod.positions[last] - rod.positions[0];
        const double distance = ::length(apart);
        if (distance >= target || distance == 0.0) {
            return;
        }
        // As many edges a second at any spacing, so the knot tightens on the same schedule.
        const double speed = knotPullSpeed * (rod.stretchConstraints.front().restLength / knotPointSpacing);
        const Vector3 move = (std::fmin(speed * world.timeStep, 0.5 * (target - distance)) / distance) * apart;
        rod.positions[0] = rod.positions[0] - move;
        rod.predictedPositions[0] = rod.positions[0];
        rod.positions[last] = rod.positions[last] + move;
        rod.predictedPositions[last] = rod.positions[last];
        return;
    }
    }
}

double plectonemeTurnsAt(double time)
{
    return std::fmin(time, plectonemeTurnPeriod * plectonemeTurns) / plectonemeTurnPeriod;
}
