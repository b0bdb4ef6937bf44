#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The instrument's one sound: it plays every note on every channel.
class SynthSound : public juce::SynthesiserSound
{
public:
    ~SynthSound() override;

    bool appliesToNote (int midiNoteNumber) override;
    bool appliesToChannel (int midiChannel) override;
};
