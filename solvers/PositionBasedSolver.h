#pragma once

#include <cstddef>

#include "contact/Contact.h"
#include "solvers/Solver.h"

struct Rod;
struct WorldSettings;

// One rod as the position-based step moves it: the rod, the world's settings, the contact
// module's state for it, the world's random generator (the jitter) and console, and the stage
// counters (null for none).
struct PositionBasedRod {
    Rod& rod;
    const WorldSettings& world;
    ContactState& contact;
    WorldRandom& random;
    const WorldConsole& console;
    StageTimes* times;
    // The world's time as the step began, s: where the point loads' windows are read from.
    double stepStart = 0.0;
};

// The contact module's view of the rod in this step: capsules of the contact radius setting, or
// of the rod's own radius where that is 0.
ContactRod contactOf(const PositionBasedRod& rod);

// Bend and twist between edge a and the next (1 <= a <= n - 2; on a ring also a = n - 1 and n, the
// joints at its last and first points): in closed form where it can, else
// in the readable form of constraints/DarbouxConstraint.h, which counts and reports a degenerate
// frame and raises the rod's flag when the world jitters on one.
void projectDarbouxConstraint(const PositionBasedRod& rod, int a);
void readableProjectDarbouxConstraint(const PositionBasedRod& rod, int a);

// One iteration's bend-and-twist projections in the visiting order (solvers/BendTwistOrder.h), in
// closed form, two at a time where two in a row share no point.
void projectBendTwistConstraints(const PositionBasedRod& rod);

// One step of one rod after the drive stage, the world's time already advanced: the fast form, and
// the readable one that the fast form is held to (each iteration's edge sweeps one kind after
// another, the bend-and-twist projections one at a time in the readable form).
void positionBasedRodStep(const PositionBasedRod& rod);
void readablePositionBasedRodStep(const PositionBasedRod& rod);

// The position-based step's stages, as StageTimes names them.
enum PositionBasedStage : int {
    positionBasedDriveStage,     // the scene's schedule and external loads
    positionBasedPredictStage,   // the lift onto a raised ground, gravity, the predictions, broad phase
    positionBasedGroundStage,    // each pass's ground projection
    positionBasedEdgeStage,      // each pass's stretch and ghost-point sweeps
    positionBasedBendTwistStage, // each pass's bend-and-twist projections
    positionBasedContactStage,   // the passes' contact between edges, and the closing passes
    positionBasedUpdateStage,    // the jitter on a degenerate frame, velocities and positions
    positionBasedStageCount
};

// The position-based solver for a world's rods. Its working positions are the rods' own
// predictions, so it has no storage to size.
class PositionBasedSolver : public Solver {
  public:
    PositionBasedSolver();
    void prepare(const WorldStep& world) override;
    void step(const WorldStep& world) override;
};
