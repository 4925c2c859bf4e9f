#pragma once

// Moved to the world folder; this path stays for code written against it.
#include "world/Material.h"
