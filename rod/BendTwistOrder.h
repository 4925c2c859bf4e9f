#pragma once

// Moved to the solvers folder; this path stays for code written against it.
#include "solvers/BendTwistOrder.h"
