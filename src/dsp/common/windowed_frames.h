#pragma once
// The two halves of every short-frame loop: cut a frame out of a signal and
// put it back by overlap-add. The window's flanks apply only where a
// neighbouring frame overlaps; with cross-fade windows (make_window, or its
// square root on both sides) a chain of unchanged frames rebuilds the signal.

namespace kalvora {

// frame[0 .. length - 1] := signal, head flank windowed when `has_previous`,
// tail flank windowed when `has_next`. Only window[0 .. flank - 1] and
// window[length - flank .. length - 1] are read.
void copy_windowed(float* frame, const float* signal, int length, int flank, bool has_previous, bool has_next,
                   const float* window);

// signal := frame, the head added to what the previous frame's tail left
// when `has_previous`, the tail windowed for the next frame when `has_next`.
// Frames must be put back in increasing position.
void overlap_add_windowed(const float* frame, float* signal, int length, int flank, bool has_previous,
                          bool has_next, const float* window);

}  // namespace kalvora
