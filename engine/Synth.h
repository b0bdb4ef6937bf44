#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

// The framework's synthesiser with a monophonic switch that confines every
// note to the first voice.
class Synth : public juce::Synthesiser
{
public:
    ~Synth() override;

    void setMonophonic (bool shouldBeMonophonic) noexcept;
    bool isMonophonic() const noexcept { return m_monophonic.load(); }

    // The lock the synthesiser holds while it renders and handles notes.
    const juce::CriticalSection& getLock() const noexcept { return lock; }

protected:
    juce::SynthesiserVoice* findFreeVoice (juce::SynthesiserSound* soundToPlay,
                                           int midiChannel,
                                           int midiNoteNumber,
                                           bool stealIfNoneAvailable) const override;

private:
    std::atomic<bool> m_monophonic { false };
};
