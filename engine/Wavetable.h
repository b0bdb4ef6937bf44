#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <memory>

// One stored cycle of a waveform, read with phase distortion, mirroring and
// linear interpolation. Immutable once its generator has returned, so any
// number of voices may read it without locking.
class Wavetable
{
public:
    explicit Wavetable (uint32_t tableSize);
    Wavetable (uint32_t tableSize, const juce::AudioBuffer<float>& samples);

    // phase is in table samples, 0 <= phase < size; exponent 1 reads the
    // cycle undistorted; mirror reads it backwards (negated when
    // invertOnMirror is set).
    float getSample (const float* samples, float phase, float exponent, bool mirror) const noexcept;

    uint32_t size;
    juce::AudioBuffer<float> buffer;
    bool invertOnMirror = false;
};

std::shared_ptr<Wavetable> createSinWavetable (int size);
std::shared_ptr<Wavetable> createTriangleWavetable (int size);
std::shared_ptr<Wavetable> createSawtoothWavetable (int size);
std::shared_ptr<Wavetable> createSquareWavetable (int size);

// The generator of a shape code (0 square, 1 sawtooth, 2 triangle, 3 sine).
std::shared_ptr<Wavetable> createWavetableForShape (int shape, int size);
