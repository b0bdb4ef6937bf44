#pragma once

#include "Wavetable.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <cstdint>
#include <memory>

// The bitcrusher and output-filter settings of one oscillator shape.
struct BitcrusherParams
{
    float bitDepth;
    float downsampleFactor;
    juce::dsp::StateVariableTPTFilterType filterType;
    float cutoffHz;
    float resonance;
};

// One voice: a wavetable oscillator with phase distortion, vibrato from a
// second table, a bitcrusher crossfaded with the clean signal, an ADSR
// envelope and velocity. It adds its output into every channel.
class SynthVoice : public juce::SynthesiserVoice
{
public:
    SynthVoice (std::shared_ptr<Wavetable> oscWavetable,
                juce::ADSR::Parameters adsrParameters,
                std::shared_ptr<Wavetable> lfoWavetable);
    ~SynthVoice() override;

    bool canPlaySound (juce::SynthesiserSound* sound) override;
    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int currentPitchWheelPosition) override;
    void stopNote (float velocity, bool allowTailOff) override;
    void pitchWheelMoved (int newPitchWheelValue) override;
    void controllerMoved (int controllerNumber, int newControllerValue) override;
    void renderNextBlock (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples) override;
    using juce::SynthesiserVoice::renderNextBlock;
    void setCurrentPlaybackSampleRate (double newRate) override;

    // The owning processor's values that the voice reads and publishes. Set
    // once, before the voice is added to the synthesiser. The bitcrusher
    // record is the owning processor's own selection, so two instances in
    // one process never crush with each other's settings.
    void setSharedValues (std::atomic<SynthVoice*>* lastVoice,
                          std::atomic<int64_t>* noteOnTimeMs,
                          std::atomic<int64_t>* noteOffTimeMs,
                          std::atomic<bool>* disableVelocity,
                          std::atomic<float>* crushAmount,
                          std::atomic<float>* vibratoDepth,
                          std::atomic<float>* vibratoFreq,
                          std::atomic<const BitcrusherParams*>* bitcrusher);

    // Called under the synthesiser's lock.
    void setWavetable (std::shared_ptr<Wavetable> table);
    void setLfoWavetable (std::shared_ptr<Wavetable> table);
    void setPulseWidth (float exponent, bool mirror);
    void setAttack (float seconds);
    void setDecay (float seconds);
    void setSustain (float level);
    void setRelease (float seconds);

    // Silences the voice at once and frees it.
    void endNote();

    // Ends the note at once and starts the envelope afresh, as an envelope
    // change does, so that the voice's next note rises from silence.
    void stopAtOnce();

    // Whether the voice has a note, readable from any thread: the framework's
    // own answer (isVoiceActive) reads a plain field that the audio thread
    // writes, so displays on the message thread ask this instead.
    bool isSounding() const noexcept { return m_sounding.load(); }

    // Frequency ratio of a pitch-wheel value: one octave each way.
    static float pitchWheelRatio (int wheelValue) noexcept;

    // Read-only views for tests and displays.
    const juce::ADSR::Parameters& getEnvelopeParameters() const noexcept { return m_adsr.getParameters(); }
    bool isEnvelopeActive() const noexcept { return m_adsr.isActive(); }
    double getFrequency() const noexcept { return m_frequency; }
    float getVelocity() const noexcept { return m_velocity; }
    float getPhase() const noexcept { return m_phase; }
    float getLfoPhase() const noexcept { return m_lfoPhase; }
    float getPulseWidthExponent() const noexcept { return m_pulseWidthExponent; }
    bool getPulseWidthMirror() const noexcept { return m_pulseWidthMirror; }
    const Wavetable* getWavetable() const noexcept { return m_oscWavetable.get(); }
    const Wavetable* getLfoWavetable() const noexcept { return m_lfoWavetable.get(); }

private:
    void changeEnvelope (juce::ADSR::Parameters newParameters);

    // The oscillator phase one sample on: phase + increment, wrapped into
    // 0 <= phase < tableSize.
    static float advancePhase (float phase, float increment, float tableSize) noexcept;

    std::atomic<SynthVoice*>* m_lastVoice_p = nullptr;
    std::atomic<int64_t>* m_noteOnTimeMs_p = nullptr;
    std::atomic<int64_t>* m_noteOffTimeMs_p = nullptr;
    std::atomic<bool>* m_disableVelocity_p = nullptr;
    juce::ADSR m_adsr;
    float m_pulseWidthExponent = 1.0f;
    bool m_pulseWidthMirror = false;
    std::atomic<float>* m_crushAmount_p = nullptr;
    std::atomic<float>* m_vibratoDepth_p = nullptr;
    std::atomic<float>* m_vibratoFreq_p = nullptr;
    std::atomic<const BitcrusherParams*>* m_bitcrusher_p = nullptr;
    std::shared_ptr<Wavetable> m_oscWavetable;
    std::shared_ptr<Wavetable> m_lfoWavetable;
    double m_frequency = 440.0;
    float m_pitchBendRatio = 0.0f;
    float m_velocity = 0.0f;
    float m_phase = 0.0f;
    float m_lfoPhase = 0.0f;
    std::atomic<bool> m_sounding { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SynthVoice)
};
