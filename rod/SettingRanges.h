#pragma once

#include "contact/Ground.h"
#include "rod/RodModel.h"

// The ranges of the settings a user can reach, in one place for the viewer's panel, the headless
// tool and the soak. Inside them no combination is meant to tear the rod (no edge at twice its rest
// length) or carry a slot 50 m beyond the reach of the rod from where it started; the README says
// where each bound comes from, and which combinations the soak still finds failing.

struct IntegerRange {
    int low;
    int high;
};

struct RealRange {
    double low;
    double high;
};

// The rest values bend_u, bend_v and twist, per joint (no unit), wherever a user sets them: the
// keys, the panel and the batch tool. A rest shape that turns further at each joint outpulls the
// edges at the ends of the solver's ranges: at 1.2 the fewest passes with the softest ghost points
// stretched an edge 2.5 times within four steps.
constexpr RealRange restValueRange{-0.9, 0.9};
// Solver passes per step.
constexpr IntegerRange iterationCountRange{4, 256};
// Factor on every velocity per step.
constexpr RealRange dampingRange{0.9, 1.0};
// Stiffness parameters, each turned into a per-pass factor at a build. Below 1 a factor shrinks as
// the passes grow, while the bend-and-twist corrections stay at full strength in every pass and
// outpull it: the edge-length stiffness stays at 1, and of the two ghost-point stiffnesses only
// the distance may go lower (lowering both together tears the rod).
constexpr RealRange stretchStiffnessRange{1.0, 1.0};
// With the rest values at their ends (the rest shape turning 0.9 at every joint), a ghost-distance
// stiffness of 0.1 stretched an edge 2.2 times within six steps at the fewest passes; 0.5 holds.
constexpr RealRange ghostDistanceStiffnessRange{0.5, 1.0};
// Whether a user may choose the world form of the bend-and-twist step (BendTwistForm::World): no.
// It tears the rod inside every other range: the plectoneme at 9 points and the default settings
// stretched an edge 212 times, and with the rest values at 0.5 and 4 passes it tore within two
// steps. The core keeps it, for comparison and its tests; the panel and the batch tool offer the
// constraint form only.
constexpr bool worldBendTwistFormSelectable = false;
constexpr RealRange bisectorStiffnessRange{1.0, 1.0};
// The ground's height in metres, further bounded by groundCeiling.
constexpr RealRange groundHeightRange{-10.0, 10.0};
// How far the ground may rise above the rod's lowest point at once, in metres (half an arrow-key
// step): a ground raised under a rod throws it upwards at that distance per step, so one that rises
// to the top of its range under a free rod throws it on at 1.5 m/s, some 12 m up under the scenes'
// weak gravity (at 0.1 m it was 3 m/s and 46 m, beyond the soak's 50 m from the rod's reach).
constexpr double groundRiseLimit = 0.05;
// The ground's friction coefficient, groundFriction, is contact/Ground.h's.

// The plectoneme's clamped ends apart, as a fraction of the rod's length (no unit): from a rod
// with much slack, which can coil many times, to one nearly straight between its clamps.
constexpr RealRange plectonemeEndDistanceRange{0.3, 0.95};

// The rod's length in metres when one is set (RodModel::rodLength), and the closest its points may
// then stand: the knot's own spacing. Gravity moves a point the same distance a step at any
// spacing, so the closer the points, the more of an edge each step's fall is: at the range ends
// (4 passes, no damping, 0.1 s steps, 99 points over 100 s) the edges of a rod held at both ends
// stretch by 0.51 of their length with points 0.15 m apart, by 0.97 at 0.1 m and by 1.8 at 0.05 m,
// torn; the direct solver's free rod (1 Newton iteration) tears on the ground at 2 mm.
constexpr RealRange rodLengthRange{0.15, 10000.0};
constexpr double minPointSpacing = 0.15; // m

// The batch tool's point count and steps: the upper bounds keep a typo from asking for more memory or
// time than any machine has (the slot arrays grow with the points, the per-step timings with the
// steps). The viewer's keys and panel keep the odd counts from 9 to 421 within this.
constexpr IntegerRange pointCountRange{2, 100000};
constexpr IntegerRange stepCountRange{1, 10000000};
// Whole turns of the clamped end over a run, either way.
constexpr RealRange endTurnsRange{-1000.0, 1000.0};
// The friction coefficient of contact between edges, no unit, in every front end. Up to 10: the
// soak holds the rod at 10 with contact on, and the batch tool has taken runs up to 10, so the
// panel's old cap of 2 was the narrower of two answers to one question. Past about 1 nearly every
// contact sticks, so the top of the range changes little.
constexpr RealRange contactFrictionRange{0.0, 10.0};
// The seed of the standard library's rand, which jitters a degenerate frame.
constexpr IntegerRange randomSeedRange{0, 2147483647};
// The threads that step a world's rods: 0 for every core, else up to a count no machine here
// exceeds by much (more threads than rods or cores only wait).
constexpr IntegerRange threadCountRange{0, 256};

// value within range; NaN gives the low bound, so that no setting can be made undefined.
double clampToRange(double value, RealRange range);
int clampToRange(int value, IntegerRange range);
bool withinRange(double value, RealRange range);

// The highest ground the rod allows now: never above its lowest fixed point (a ground there would
// lift the points beside it away from it and stretch that edge without limit), never more than
// groundRiseLimit above its lowest point, and never above the range. An empty model allows the
// range.
double groundCeiling(const RodModel& model);

// The ground height the model takes for a requested one: within groundHeightRange and never above
// groundCeiling. Used wherever the ground is set: the arrow keys, the panel, a rebuild, the tool.
double boundedGroundHeight(const RodModel& model, double requested);

// The largest contact radius that neighbouring points spacing apart can carry, in metres: half the
// spacing, within the material's range. Edges two apart, the nearest that share no point, are then
// at least 2r apart along the rod, so contact keeps them (contact/Contact.h) while a straight rod at rest
// holds them clear of each other. They are the nearest pair that can pass through each other (three
// edges folded into a triangle): with a larger radius, contact would either hold them in contact at
// rest or, as its rule does, leave them out, and a fold over one edge would pass the rod through
// itself unseen.
double contactRadiusCeiling(double spacing);
// The ceiling for the model's rod, from its shortest rest edge; the material's range for a rod
// without edges.
double contactRadiusCeiling(const RodModel& model);
// The radius the model takes for a requested one: within the material's range and never above the
// rod's ceiling. Used wherever the radius is set in the viewer: the panel and a rebuild; the batch
// tool refuses a radius above its scene's ceiling instead.
double boundedContactRadius(const RodModel& model, double requested);
