#pragma once

#include <vector>

#include "constraints/DarbouxConstraint.h"
#include "math/Matrix3.h"
#include "math/Vector3.h"
#include "rod/ConstraintRecords.h"
#include "rod/Contact.h"
#include "rod/DirectSolver.h"
#include "rod/Loads.h"
#include "rod/Material.h"

// A scene's schedule: none, the last clamped edge turned about its axis, or both ends pulled apart.
enum class SceneDriver { None, TurnLastEdge, PullEnds };

// The whole simulated world: one rod of pointCount points and edgeCount edges, each edge with a
// ghost point that fixes its material frame.
//
// Slots: 0 .. n-1 are the rod points, slot n is an immovable placeholder that no constraint uses,
// and slot n + i is the ghost point of edge i (which joins points i - 1 and i). Every per-slot
// array holds 2n entries once built.
struct RodModel {
    int pointCount = 0;
    int edgeCount = 0;
    double time = 0.0;
    double timeStep = 1.0 / 30.0;
    double initialTimeStep = 1.0 / 30.0;
    int iterationCount = 32;
    double damping = 0.999;
    double stretchStiffness = 1.0;
    double ghostDistanceStiffness = 1.0;
    double bisectorStiffness = 1.0;
    // Rest Darboux vector: the bend-and-twist constraint drives each inner Darboux vector to its negation.
    double bend_u = -0.4;
    double bend_v = -0.4;
    double twist = -0.05;
    // A rest Darboux vector for each inner point a (index a of pointCount entries), for a rod whose
    // rest shape is the shape it was built in; empty: every joint takes (bend_u, bend_v, twist).
    // Every scene build empties it.
    std::vector<Vector3> restDarboux;
    Vector3 gravity{0.0, -0.0981, 0.0};
    double ground_height = 0.0;
    bool jitterOnDegenerate = true;
    bool degenerateFrame = false;
    // How the bend-and-twist projection applies its 3x3 system: in the constraint's own space, so
    // that a turned rod moves as the same rod turned, or in the original world-space form.
    BendTwistForm bendTwistForm = BendTwistForm::Constraint;

    // The solver of SimulationStep, and what the direct one needs: the material (SI units) and
    // the Newton iterations a step.
    RodSolver solver = RodSolver::Iterative;
    RodMaterial material;
    int newtonIterations = 4;
    // How far the clamped end has been turned about its axis since the build, radians.
    double endTurn = 0.0;

    // Contact between edges that share no point, as capsules of material.radius (rod/Contact.h),
    // with Coulomb friction of this coefficient. Off unless a scene or the user turns it on.
    bool contactEnabled = false;
    double contactFriction = 0.3;

    // What a scene does to the rod before each step (rod/Scenes.h: driveScene), run by
    // SimulationStep so that every caller follows the same schedule.
    SceneDriver driver = SceneDriver::None;
    // The plectoneme's clamped ends apart, as a fraction of the rod's length (no unit), taken at
    // its build and held there to plectonemeEndDistanceRange (rod/SettingRanges.h).
    double plectonemeEndDistance = 0.5;
    // The rod's length in metres, taken at each build: its points then stand rodLength / (n - 1)
    // apart, held to rodLengthRange and minPointSpacing (rod/SettingRanges.h). 0 leaves each scene
    // its own spacing, so that the length grows with the point count (rod/Scenes.h).
    double rodLength = 0.0;

    // Forces on single points and motions of held ends over time (rod/Loads.h), followed by both
    // solvers; every build empties them, and a front end fills them after it.
    std::vector<PointLoad> pointLoads;
    std::vector<ImposedMotion> motions;

    std::vector<double> invMasses;
    std::vector<Vector3> previousPositions;
    std::vector<Vector3> positions;
    std::vector<Vector3> predictedPositions;
    std::vector<Vector3> previousVelocities;
    std::vector<Vector3> velocities;
    std::vector<StretchConstraint> stretchConstraints;
    std::vector<GhostDistanceConstraint> ghostDistanceConstraints;
    std::vector<BisectorConstraint> bisectorConstraints;

    // How many bend-and-twist projections have met a degenerate frame pair or system since the
    // model was made; never reset, so a reader can take differences over any span.
    unsigned long long degenerateFramesMet = 0;
    // Whether a degenerate frame has been reported on the console in the current step.
    bool degenerateReported = false;

    // The direct solver's working storage, sized by each build so that its steps allocate nothing.
    DirectSolverState direct;
    // The contact stage's storage and the last step's contact figures, sized by each build.
    ContactState contact;

    // Time stepping.
    void SimulationStep();
    void projectGroundCollision();
    void projectStretchConstraint(int k);

    // Ghost-point constraints: k is a position in the constraint list.
    void projectBisectorConstraint(int k);
    void projectGhostDistanceConstraint(int k);

    // Bend and twist between edges a and a + 1, which meet at point a (1 <= a <= n - 2).
    void projectDarbouxConstraint(int a);

    // The material frame of the edge p0 -> p1 with ghost point pg: columns d1, d2, d3.
    static Matrix3 computeMaterialFrame(const Vector3& p0, const Vector3& p1, const Vector3& pg);
    // Derivatives of the frame's columns: d3 by p0 and p1; d2 and d1 by p0, p1 and pg.
    static void computeMaterialFrameDerivative(const Vector3& p0, const Vector3& p1, const Vector3& pg,
                                               const Matrix3& frame, Matrix3 d3p[2], Matrix3 d2p[3], Matrix3 d1p[3]);

    // Scenes: a straight rod along x at height 4.
    void buildPinnedRod(unsigned int pointCount, bool fixFirstPoint, bool fixLastPoint);
    void buildFreeRod(unsigned int pointCount);

    // The per-pass factor that reaches stiffness k after iterationCount passes.
    double perIterationStiffness(double k) const;
};

// The rest Darboux vector of inner point a: its own when the model has one per joint.
inline Vector3 restDarbouxAt(const RodModel& model, int a)
{
    return model.restDarboux.empty() ? Vector3(model.bend_u, model.bend_v, model.twist)
                                     : model.restDarboux[static_cast<std::size_t>(a)];
}

// Each coordinate drawn from [min, max) with the standard library's rand.
Vector3 randomVectorInBox(const Vector3& min, const Vector3& max);
