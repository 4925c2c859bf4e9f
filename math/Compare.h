#pragma once

// The larger and the smaller of two numbers, by plain comparisons: std::fmax and std::fmin are
// library calls, which cost in the inner loops. One rule for a NaN: either argument NaN gives NaN
// (unlike fmax, which drops it), so that a value gone undefined stays undefined through a running
// maximum or minimum, and a rod that blew up can never look settled or converged.
inline double larger(double a, double b) { return a > b || a != a ? a : b; }
inline double smaller(double a, double b) { return a < b || a != a ? a : b; }
