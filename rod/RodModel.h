#pragma once

#include <vector>

#include "constraints/DarbouxConstraint.h"
#include "contact/Contact.h"
#include "math/Matrix3.h"
#include "math/Vector3.h"
#include "rod/ConstraintRecords.h"
#include "rod/Contact.h"
#include "rod/DirectSolver.h"
#include "rod/Material.h"
#include "solvers/DirectSolver.h"
#include "solvers/PositionBasedSolver.h"
#include "world/Rod.h"
#include "world/RodSlots.h"
#include "world/WorldSettings.h"

// The one-rod face of a world: a rod (world/Rod.h) with the settings of the world it is alone in
// (world/WorldSettings.h), the contact module's state for it, and both solvers with their own
// storage. Every field keeps the name it had when the model was the whole simulation.
struct RodModel : Rod, WorldSettings {
    // The contact module's storage and the last step's contact figures for the rod, sized by each
    // build. Both solvers use it: a step of either starts from where the last one, of either, left.
    ContactState contact;
    // The two solvers, each with its own storage, sized by each build so that steps allocate nothing.
    PositionBasedSolver positionBasedSolver;
    DirectSolver directSolver;
    // The world's random generator, seeded from seed by each build, and its console (none of its
    // own: the process-wide sink).
    WorldRandom random;
    WorldConsole console;

    // The solver that solver chooses.
    Solver& activeSolver();
    const Solver& activeSolver() const;
    // The direct solver's storage for the rod.
    DirectSolverState& directState() { return directSolver.state(); }
    const DirectSolverState& directState() const { return directSolver.state(); }
    // The model as the solvers take a world: its one rod, its contact state and the scene's schedule
    // as the drive stage. Valid while the model neither moves nor is copied.
    WorldStep worldStep();
    // Sizes the contact state and both solvers' storage for the rod as it now is, settles the
    // contact where the rod stands and seeds the generator; every build ends with it.
    void prepareSolvers();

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

  private:
    // The one-entry lists worldStep hands out.
    Rod* rodList = nullptr;
    ContactState* contactList = nullptr;
};

// Each coordinate drawn from [min, max) with the standard library's rand.
Vector3 randomVectorInBox(const Vector3& min, const Vector3& max);
