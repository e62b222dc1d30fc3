#pragma once
// The groups of the bass, multiband and limiter list, each declaring its items
// at the running position, in list order.

namespace kalvora {

class RowDeclarer;

// Bass and highs enhancers and filters.
void declare_duro_zizi(RowDeclarer& d);
void declare_vuriviza_vuzer(RowDeclarer& d);
void declare_bandpass(RowDeclarer& d);
void declare_bass_boost(RowDeclarer& d);

// The two multiband sections; twin 0 is "Multiband Compressor 3", twin 1
// "Multiband Compressor 5".
void declare_multiband_head(RowDeclarer& d, int twin);
void declare_multiband_overview(RowDeclarer& d, int twin);
void declare_multiband_speeds(RowDeclarer& d);
void declare_multiband_first_levels(RowDeclarer& d);
void declare_multiband_times(RowDeclarer& d, int twin);
void declare_multiband_levels(RowDeclarer& d, int twin);
void declare_multiband_bands(RowDeclarer& d, int twin);
void declare_multiband_coupling(RowDeclarer& d, int twin);
void declare_multiband_detection(RowDeclarer& d);
void declare_old_multiband(RowDeclarer& d);

}  // namespace kalvora
