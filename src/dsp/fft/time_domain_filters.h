#pragma once
// The chain's time-domain filters.

#include "dsp/fft/channel_delay.h"
#include "dsp/fft/iir_stage.h"
