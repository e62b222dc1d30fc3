#pragma once
// The groups of the bass, multiband and limiter list, each declaring its items
// at the running position, in list order.

#include "params/list_parameter.h"

namespace kalvora::bass_multiband_limiter {

class RowDeclarer;

// Row tables that several groups use.
inline constexpr ListRow kChainPositionRows[] = {
    {0, "Before Multibands", "Before Multibands"},
    {1, "Between Multibands", "Between Multibands"},
    {2, "After Multibands", "After Multibands"},
};
inline constexpr ListRow kCompressorTypeRows[] = {
    {1, "Old", "Digital"},
    {2, "New", "Analog"},
};
inline constexpr ListRow kDetectionTypeRows[] = {
    {0, "Peak", "Peak"},
    {4, "RMS (improved)", "RMS"},
    {1, "RMS", "RMS (compatibility mode)"},
};

// The release scale 1 / aggressiveness, the aggressiveness taken as at
// least 0.01.
float release_scale(float aggressiveness);

// Bass and highs enhancers and filters.
void declare_duro_zizi(RowDeclarer& d);
void declare_vuriviza_vuzer(RowDeclarer& d);
void declare_bandpass(RowDeclarer& d);
void declare_bass_boost(RowDeclarer& d);

// The two multiband sections, one record layout declared twice.
inline constexpr int kMultiband3 = 0;  // "Multiband Compressor 3"
inline constexpr int kMultiband5 = 1;  // "Multiband Compressor 5"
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

// "Singleband Compressor 2" with its side chain, then the classic compressor.
void declare_singleband(RowDeclarer& d);

// "Limiting & Clipping" with the simple and the advanced clipper.
void declare_limiting_and_clipping(RowDeclarer& d);

// Every group above in list order: 2,870 positions.
void declare_list(RowDeclarer& d);

}  // namespace kalvora::bass_multiband_limiter
