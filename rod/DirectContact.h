#pragma once

struct RodModel;

// Passes over the pairs in each projection.
constexpr int directContactPasses = 16;

// Contact between edges for the direct solver (rod/DirectSolver.cpp), with accumulated impulses.
//
// The pairs are those of the contact broad phase (rod/Contact.h: findContactPairs). Each keeps
// its impulse: a normal part, never negative, and a friction part along the contact, at most the
// friction coefficient times the normal part (Coulomb). A projection pass changes each pair's
// impulse by what takes its centre lines to 2r apart (push, or give back up to all it holds when
// the pair has come apart) and its contact points' slip since the sub-step began to nothing
// (within the Coulomb bound), and moves the pair's points by that change under the solver's
// masses. The solver turns the moves into a shift of the inertial target and iterates again, so
// that the rod meets its contacts with its stiffness; and a sub-step hands the pairs' impulses, as
// forces, to the next, so that a resting contact is held from the start rather than pressed in
// anew in every sub-step.

// Before a sub-step's iterations: the forces the last sub-step left, as impulses of this
// sub-step of length h, added to the inertial target (and the predictions), the ghosts moved
// with their edges.
void applyKeptContactImpulses(RodModel& model, double h);

// After the sub-step's first iterations: the broad phase from the sub-step's start to the
// predictions, each pair with the impulse kept for it (the kept pairs that it no longer finds
// are added, so that what they were given can be taken back).
void findDirectContactPairs(RodModel& model, double h);

// directContactPasses passes over the pairs at the predictions (rod points only; the
// solver moves the ghosts).
void projectDirectContacts(RodModel& model);

// After an accepted sub-step of length h: the pairs' impulses as forces, for the next one.
void keepContactImpulses(RodModel& model, double h);
