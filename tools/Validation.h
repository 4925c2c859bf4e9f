#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "math/Matrix3.h"
#include "math/Vector3.h"

// The physics proof of the direct solver: each check runs the simulator on a case whose answer is
// known from theory computed here, independently of the simulator, and reports rows of
// {case, theory, measured, error, limit, pass}.

// ---- Theory ---------------------------------------------------------------------------------------

// Tip deflection of a cantilever of length L under its own weight q (N/m), small-deflection beam
// theory: q L^4 / (8 E I).
double smallDeflectionTip(double q, double length, double bendingStiffness);

// Tip deflection of the discrete beam the rod is at small loads: hinges of stiffness E I / l at
// the inner points 1 .. n-2, points 0 and 1 held, the weight of each free point lumped on it
// (half an edge's at the last point). The continuum formula's error at n points.
double discreteCantileverTip(int pointCount, double spacing, double q, double bendingStiffness);

// The heavy elastica: a clamped, inextensible cantilever bending under its own weight to any
// angle. With theta(s) the angle below the horizontal at arc length s,
//   E I theta'' = -q (L - s) cos theta,   theta(0) = 0,   theta'(L) = 0,
// solved by shooting on theta'(0) (bisection; RK4 along s). Lengths in units of L, the load as
// the number qL^3 / (E I).
struct ElasticaSolution {
    double rootCurvature = 0.0; // theta'(0) L
    double tipAngle = 0.0;      // theta(L), rad
    double tipX = 0.0;          // horizontal reach of the tip / L
    double tipDrop = 0.0;       // how far the tip falls below the root / L
    double tipCurvature = 0.0;  // theta'(L) L: 0 up to the shooting's tolerance
};
ElasticaSolution heavyElastica(double load, int steps = 4000);

// First natural frequency of a cantilever, Hz: 1.8751^2 / (2 pi) sqrt(E I / (rho A L^4)).
double cantileverFrequency(double bendingStiffness, double massPerLength, double length);

// Natural frequency of bending mode 1, 2 or 3 of a clamped-free Euler-Bernoulli beam, Hz:
// (beta L)^2 / (2 pi L^2) sqrt(E I / (rho A)), beta L the mode's root of cos(beta L) cosh(beta L) = -1
// (1.8751, 4.6941, 7.8548). NaN for another mode.
double cantileverModeFrequency(int mode, double bendingStiffness, double massPerLength, double length);
// The mode's shape, w(s) / (its value at the free end): cosh - cos - sigma (sinh - sin) of beta s.
double cantileverModeShape(int mode, double along, double length);

// Natural frequency of the first torsional mode of a clamped-free rod, Hz: a quarter wave,
// sqrt(G / rho) / (4 L).
double torsionFrequency(double shearModulus, double density, double length);

// The frequency at which implicit Euler with step h carries an oscillation of frequency f, Hz: each
// step turns it by atan(2 pi f h), so atan(2 pi f h) / (2 pi h).
double implicitEulerFrequency(double frequency, double step);

// A signal's frequency from its zero crossings: times at which it changes sign, each placed by
// linear interpolation between the two samples around it; the frequency is half a cycle per
// crossing over the span from the first to the last. NaN before two crossings.
struct CrossingClock {
    std::vector<double> times;
    bool started = false;
    double lastTime = 0.0;
    double lastValue = 0.0;
    void sample(double time, double value);
    double frequency() const;
};

// A rod whose every Darboux vector is -R turns its material frame from each edge to the next by
// theta = 2 atan(|R| / 2) about n = R / |R|, in the first edge's frame coordinates.
Matrix3 rotationAbout(const Vector3& unitAxis, double angle);
Matrix3 restTurn(const Vector3& rest);

// The points of such a rod: its first point, its first edge's frame (columns d1 d2 d3, d3 along
// the edge) and the edge length l given, each next frame the last one turned by restTurn.
std::vector<Vector3> composeRestRod(const Vector3& firstPoint, const Matrix3& firstFrame, const Vector3& rest,
                                    double spacing, int edgeCount);

// The helix that rod lies on, from R alone: radius l sqrt(1 - (n.d3)^2) / (2 sin(theta / 2)) and
// pitch (signed advance along n per full turn) 2 pi l (n.d3) / theta, d3 = (0, 0, 1) in frame
// coordinates. A rod without bend or twist is straight: radius 0, pitch 0.
struct HelixShape {
    double turnAngle = 0.0;
    double radius = 0.0;
    double pitch = 0.0;
};
HelixShape restHelix(const Vector3& rest, double spacing);

// The helix measured from a rod's points and frames: the axis and angle of the turn from one
// edge's frame to the next (in world coordinates), the radius as the circumradius of three
// consecutive points seen along the axis, the pitch as the advance along the axis per turn. Means
// over the rod; needs at least three edges.
HelixShape measuredHelix(const std::vector<Vector3>& points, const std::vector<Matrix3>& frames);

// Michell's instability: a ring, straight at rest, of bending stiffness E I and torsional stiffness
// G J, stays a flat ring under a total twist below 2 pi sqrt(3) E I / (G J) and buckles out of its
// plane above it; for a solid round section (J = 2 I, G = E / (2 (1 + nu))), 2 pi sqrt(3) (1 + nu).
double michellThreshold(double bendingStiffness, double torsionalStiffness);

// ---- Table ----------------------------------------------------------------------------------------

struct ValidationRow {
    std::string name; // the case
    std::string unit; // of theory and measured, and what the error is relative to
    double theory = 0.0;
    double measured = 0.0;
    double error = 0.0;
    double limit = 0.0;
    bool pass = false;
};

// A row that passes when its error is a number no larger than the limit (NaN fails).
ValidationRow makeRow(std::string name, std::string unit, double theory, double measured, double error, double limit);

// The table with a header line, columns aligned, then the line with the counts passed and failed.
std::string formatTable(const std::vector<ValidationRow>& rows);
bool allPass(const std::vector<ValidationRow>& rows);

// ---- Checks ---------------------------------------------------------------------------------------

// Each check builds its own rods with the direct solver and notes in the record the steps it
// takes and the largest relative edge-length error at any step, with the run that met it (a NaN
// once met stays).
struct RunRecord {
    double worstStretch = 0.0;
    std::string where;
    long long steps = 0;
    void note(double stretch, const std::string& run);
};

// What every check shares: the record; the factor on the moduli (E and G) the checks give the
// simulator over the ones their theory uses, 1 for the table (the tests set another, to show that
// each row sees the simulator); and the moment past which no check takes another step, so that a
// solver too slow to finish fails its rows instead of running on.
struct ValidationRun {
    RunRecord stretch;
    double modulusFactor = 1.0;
    // How the tip-load check loads its cantilever: as many loads of P, that many points short of
    // the tip; 1 and 0 for the table (the tests set others, to show that its rows see the load).
    int tipLoadCopies = 1;
    int tipLoadPointsShort = 0;
    // The factor on the shear modulus alone that the twisted-ring rows give the simulator, 1 for
    // the table (the tests set another, to show that those rows see the rod's G J).
    double ringShearFactor = 1.0;
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    bool pastDeadline() const { return std::chrono::steady_clock::now() > deadline; }
};

std::vector<ValidationRow> checkSmallDeflection(ValidationRun& run);
std::vector<ValidationRow> checkHeavyElastica(ValidationRun& run);
// A weightless cantilever of 33 points with a point load P at its tip, P L^2 / (E I) = 0.01 and
// 0.1: its tip against small-deflection theory, P L^3 / (3 E I).
std::vector<ValidationRow> checkTipLoad(ValidationRun& run);
std::vector<ValidationRow> checkFrequency(ValidationRun& run);
// Bending modes 1 and 2 and the first torsional mode of a cantilever, each set going from its own
// shape, at r = 0.01, 0.05 and 0.15 m.
std::vector<ValidationRow> checkBendingModes(ValidationRun& run);
std::vector<ValidationRow> checkTorsionMode(ValidationRun& run);
std::vector<ValidationRow> checkEndTurning(ValidationRun& run);
// The torque the rod puts on a clamp turned a quarter turn against the other, from the solver's
// reaction at the clamp, against G J Phi / L.
std::vector<ValidationRow> checkClampTorque(ValidationRun& run);
std::vector<ValidationRow> checkRestHelix(ValidationRun& run);
// The twist at which a ring buckles, found by bisection with the direct solver, against
// michellThreshold at Poisson's ratios 0, 0.25 and 0.5.
std::vector<ValidationRow> checkMichell(ValidationRun& run);
// The cantilever's settled tip at one rod length over 17, 33, 65 and 129 points against the heavy
// elastica, a row for each count and one for the lowest order of convergence between them.
std::vector<ValidationRow> checkConvergence(ValidationRun& run);
// The row for errors at the point counts: the lowest order log2(e_k-1 / e_k) per halving of the
// spacing, which fails when it falls more than allowedShortfall below expectedOrder (or is NaN).
ValidationRow convergenceOrderRow(const std::vector<int>& pointCounts, const std::vector<double>& errors,
                                  double expectedOrder, double allowedShortfall);
ValidationRow stretchRow(const RunRecord& stretch);

// How long the table may take, s: a few seconds on an idle machine.
constexpr double validationTimeLimit = 60.0;

// Every check in turn, then the stretch row and a row for the time taken against timeLimit, past
// which the checks stop stepping; a line with each check's steps and time goes to log (null: none).
std::vector<ValidationRow> runValidation(FILE* log, double timeLimit = validationTimeLimit);
