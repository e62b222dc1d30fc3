/*
 * Both stages only keep the settings pointer they are given; processing a block reads nothing and
 * changes no sample.
 */
#include "dsp/fft/time_domain_filters.h"

namespace kalvora {

IirStage::IirStage(OutputFilterGroup* settings_record) : settings(settings_record) {}

void IirStage::process(const BlockContext*, float*, int32_t, uint8_t*) {}

ChannelDelay::ChannelDelay(ChannelDelaySettings* settings_record) : settings(settings_record) {}

void ChannelDelay::process(const BlockContext*, float*) {}

}  // namespace kalvora
