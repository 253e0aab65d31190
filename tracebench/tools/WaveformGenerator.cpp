/*
 * Computes one period of a standard shape as a list of samples and names it after its shape,
 * amplitude and offset.
 */
#include "tools/WaveformGenerator.h"

#include <cmath>

namespace Tracebench {

namespace {
// 2 pi as the single-precision constant the devices' waveforms were made with.
const long double kTwoPi = 6.2831854820251465L;

const char* nameFormat(WaveformShape shape)
{
    switch (shape) {
    case WaveformShape::Square:
        return "Sqr_%1_%2";
    case WaveformShape::Triangle:
        return "Tri_%1_%2";
    case WaveformShape::Sine:
        return "Sin_%1_%2";
    case WaveformShape::Sawtooth:
        return "Saw_%1_%2";
    }
    return "Sqr_%1_%2";
}
} // namespace

Waveform GenerateWaveform(WaveformShape shape, int points, double amplitude, double offset)
{
    Waveform w;
    w.name = QString::fromLatin1(nameFormat(shape)).arg(amplitude).arg(offset);
    // A negative count is treated as 0 and gives a named waveform without values.
    const int n = points > 0 ? points : 0;
    // Rounds down, so 5 points give a square wave of two high samples and three low ones.
    const int h = n / 2;
    const long double A = amplitude;
    const long double O = offset;
    const long double N = n;
    w.values.resize(n);
    for (int k = 0; k < n; ++k) {
        long double v = 0;
        switch (shape) {
        case WaveformShape::Square:
            v = k < h ? O + A : O;
            break;
        // Four points with amplitude 2 and offset 0 give 0, 1, 2, 1.
        case WaveformShape::Triangle:
            // Rising to the peak at h, then falling back towards the offset.
            v = k < h ? 2.0L * k / N * A + O : 2.0L * (N - k) / N * A + O;
            break;
        case WaveformShape::Sine:
            // k / N stays below 1, so the period stops one step before its start would repeat:
            // four points give about 0, A, 0, -A around the offset.
            v = std::sin(k / N * kTwoPi) * A + O;
            break;
        case WaveformShape::Sawtooth:
            v = k / N * A + O;
            break;
        }
        w.values[k] = double(v);
    }
    return w;
}

} // namespace Tracebench
