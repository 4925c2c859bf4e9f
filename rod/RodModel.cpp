// The one-rod model's forms of the modules' functions, each on the model's own rod and state.
#include "rod/RodModel.h"

#include <cstdint>
#include <cstdlib>

#include "constraints/MaterialFrame.h"
#include "contact/Ground.h"
#include "rod/SimulationStep.h"
#include "solvers/EdgeSweeps.h"
#include "world/Loads.h"
#include "world/SceneDrive.h"

// Contact works on the predicted positions here. The view holds a raw pointer into that vector, so
// it is formed anew for each call and must not be kept across a build, which may reallocate the
// storage.
ContactRod positionBasedContact(RodModel& m)
{
    return ContactRod{m, m.contact, positionBasedContactRadius(m.contactRadius, m), m.contactFriction,
                      m.predictedPositions.data()};
}

// The ContactRod argument picks the contact module's overload, so this and the forwarders below do
// not call themselves.
void prepareContact(RodModel& model) { prepareContact(positionBasedContact(model)); }

void findContactPairs(RodModel& model, bool narrow) { findContactPairs(positionBasedContact(model), narrow); }

double projectContacts(RodModel& model, const double* inverseMasses)
{
    return projectContacts(positionBasedContact(model), inverseMasses);
}

void finishContactStep(RodModel& model) { finishContactStep(positionBasedContact(model)); }

bool contactListHolds(const RodModel& model)
{
    // Only read: the contact rod is formed the same way as for the others.
    return contactListHolds(positionBasedContact(const_cast<RodModel&>(model)));
}

void refreshContactPairs(RodModel& model) { refreshContactPairs(positionBasedContact(model)); }

void closeContactStep(RodModel& model, const double* inverseMasses)
{
    closeContactStep(positionBasedContact(model), inverseMasses);
}

namespace {

// RodModel derives from both Rod and WorldSettings, so the one object fills the first two places.
// The readable step sets stepStart on the result afterwards.
PositionBasedRod positionBasedRod(RodModel& m)
{
    return PositionBasedRod{m, m, m.contact, m.random, m.console, nullptr};
}

// The state passed is directSolver's own, so the free functions below and the solver object work
// on the same storage.
DirectRod directRod(RodModel& m) { return DirectRod{m, m, m.directState(), m.contact, m.console, nullptr}; }

// The pointer must have been stored as a RodModel*, as worldStep does with this: a base-class
// pointer passed through void* could come back with the wrong address.
void driveModel(void* model)
{
    RodModel& m = *static_cast<RodModel*>(model);
    driveScene(m, m);
}

} // namespace

Solver& RodModel::activeSolver()
{
    // Any value other than Direct selects the position-based solver.
    if (solver == RodSolver::Direct) {
        return directSolver;
    }
    return positionBasedSolver;
}

const Solver& RodModel::activeSolver() const { return const_cast<RodModel*>(this)->activeSolver(); }

WorldStep RodModel::worldStep()
{
    // One rod: the lists are the model's own fields, seen as arrays of one.
    rodList = this;
    // Both list entries are set on every call, because a copied model would otherwise still hold
    // pointers into the model it was copied from.
    contactList = &contact;
    WorldStep w{*this, &rodList, &contactList, 1, random, console};
    w.drive = driveModel;
    w.driveUser = this;
    return w;
}

// Both solvers are prepared, whichever one is active, because each has its own storage to size.
// Reseeding here makes every build start from the same random sequence for the same seed.
void RodModel::prepareSolvers()
{
    random.seed(seed);
    prepareContact(*this);
    const WorldStep w = worldStep();
    positionBasedSolver.prepare(w);
    directSolver.prepare(w);
}

void RodModel::SimulationStep() { activeSolver().step(worldStep()); }

void RodModel::projectGroundCollision()
{
    // The count is pointCount, not the number of slots, so ghost points are not held to the ground
    // here.
    projectOntoGround(predictedPositions.data(), positions.data(), pointCount, ground_height, groundFriction);
}

void RodModel::projectStretchConstraint(int k) { stretchProjection(*this, k); }

void RodModel::projectBisectorConstraint(int k) { bisectorProjection(*this, k); }

void RodModel::projectGhostDistanceConstraint(int k) { ghostDistanceProjection(*this, k); }

// The leading :: is needed: inside the class the plain name finds this member, which hides the
// free function.
void RodModel::projectDarbouxConstraint(int a) { ::projectDarbouxConstraint(positionBasedRod(*this), a); }

Matrix3 RodModel::computeMaterialFrame(const Vector3& p0, const Vector3& p1, const Vector3& pg)
{
    return materialFrame(p0, p1, pg);
}

void RodModel::computeMaterialFrameDerivative(const Vector3& p0, const Vector3& p1, const Vector3& pg,
                                              const Matrix3& frame, Matrix3 d3p[2], Matrix3 d2p[3], Matrix3 d1p[3])
{
    materialFrameDerivative(p0, p1, pg, frame, d3p, d2p, d1p);
}

void projectBendTwistConstraints(RodModel& model) { projectBendTwistConstraints(positionBasedRod(model)); }

void readableProjectDarbouxConstraint(RodModel& model, int a)
{
    readableProjectDarbouxConstraint(positionBasedRod(model), a);
}

void readableSimulationStep(RodModel& model)
{
    // An empty model returns before the clock moves, so its time stays put.
    if (model.pointCount == 0) {
        return;
    }
    // Kept because time advances before the rod steps: from 1.0 with a timeStep of 0.01, the rod
    // gets stepStart 1.0 while the model already reads 1.01.
    const double stepStart = model.time;
    imposeMotions(model, stepStart, stepStart + model.timeStep);
    model.time += model.timeStep;
    PositionBasedRod rod = positionBasedRod(model);
    rod.stepStart = stepStart;
    readablePositionBasedRodStep(rod);
}

void prepareDirectSolver(RodModel& model) { prepareDirectSolver(directRod(model)); }

void directSimulationStep(RodModel& model)
{
    if (model.pointCount == 0) {
        return;
    }
    const double stepStart = model.time;
    model.time += model.timeStep;
    DirectRod rod = directRod(model);
    rod.stepStart = stepStart;
    directRodStep(rod);
}

// 24 draws of rand, one byte each (0 to 254), dealt to x, y, z in turn; each coordinate's eight
// bytes form a 64-bit fraction in [0, 1), most significant byte first.
Vector3 randomVectorInBox(const Vector3& min, const Vector3& max)
{
    std::uint64_t bits[3] = {0, 0, 0};
    for (int draw = 0; draw < 24; ++draw) {
        // The remainder maps 255 to 0, so 0 comes up twice as often as any other byte. The draws
        // come from the process-wide rand, so srand governs them and the model's seed does not.
        const std::uint64_t byte = static_cast<std::uint64_t>(std::rand() & 0xff) % 255;
        bits[draw % 3] = (bits[draw % 3] << 8) | byte;
    }
    constexpr double twoToMinus64 = 1.0 / 18446744073709551616.0;
    // With no byte above 254 the fraction stays below about 0.9961, so rounding to double cannot
    // carry it to 1. A first byte of 128 followed by zeros gives 0.5, which is 2 in a range from
    // -2 to 6.
    const double fx = static_cast<double>(bits[0]) * twoToMinus64;
    const double fy = static_cast<double>(bits[1]) * twoToMinus64;
    const double fz = static_cast<double>(bits[2]) * twoToMinus64;
    return {min.x + (max.x - min.x) * fx, min.y + (max.y - min.y) * fy, min.z + (max.z - min.z) * fz};
}
