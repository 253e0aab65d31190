// The standard waveforms of the editor: square, triangle, sine and sawtooth
// over n points from an amplitude and an offset.
#pragma once

#include "tools/Waveform.h"

namespace Tracebench {

enum class WaveformShape { Square, Triangle, Sine, Sawtooth };

// Values computed in extended precision and stored as doubles; the name
// carries the shape, the amplitude and the offset ("Sqr_1_0").
Waveform GenerateWaveform(WaveformShape shape, int points, double amplitude, double offset);

} // namespace Tracebench
