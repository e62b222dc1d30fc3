#pragma once
// The two band processor kinds, for callers that drive both.

#include "dsp/dynamics/band_dynamics_a.h"
#include "dsp/dynamics/band_dynamics_b.h"
