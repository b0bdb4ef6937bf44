/*
 * Confines every note to the first voice while the monophonic flag is set; otherwise voice search
 * falls through to the framework's own.
 */
#include "Synth.h"

Synth::~Synth() = default;

void Synth::setMonophonic (bool shouldBeMonophonic) noexcept
{
    m_monophonic.store (shouldBeMonophonic);
}

juce::SynthesiserVoice* Synth::findFreeVoice (juce::SynthesiserSound* soundToPlay,
                                              int midiChannel,
                                              int midiNoteNumber,
                                              bool stealIfNoneAvailable) const
{
    const juce::ScopedLock sl (lock);

    if (! m_monophonic.load())
        return juce::Synthesiser::findFreeVoice (soundToPlay, midiChannel, midiNoteNumber, stealIfNoneAvailable);

    if (getNumVoices() == 0)
        return nullptr;

    auto* voice = getVoice (0);

    // Without stealing, a busy first voice yields no voice; with stealing, it is returned even
    // while it sounds.
    if (! stealIfNoneAvailable && voice->isVoiceActive())
        return nullptr;

    return voice->canPlaySound (soundToPlay) ? voice : nullptr;
}
