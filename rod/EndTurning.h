#pragma once

#include "rod/RodModel.h"
#include "world/EndTurning.h"
