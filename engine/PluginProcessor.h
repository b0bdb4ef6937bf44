#pragma once

#include "ParameterIDs.h"
#include "PresetManager.h"
#include "Synth.h"
#include "SynthVoice.h"
#include "Wavetable.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

class QualeAudioProcessor : public juce::AudioProcessor,
                            public juce::AudioProcessorValueTreeState::Listener,
                            private juce::MidiKeyboardState::Listener
{
public:
    QualeAudioProcessor();

    // Reads the factory presets from another folder (used by tests).
    explicit QualeAudioProcessor (const juce::File& presetFolder);

    ~QualeAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlockBypassed;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    static juce::AudioProcessorValueTreeState::ParameterLayout getParamLayout();

    // The bitcrusher and output-filter record of each oscillator shape, and
    // the output meter's factor of each shape.
    static const std::array<BitcrusherParams, 4> m_bitcrusherParams;
    static const std::array<float, 4> m_gainForWavetype;

    // Hands the processor's calls into the editor over to the message thread.
    class EditorUpdater : public juce::AsyncUpdater
    {
    public:
        explicit EditorUpdater (QualeAudioProcessor& owner);
        ~EditorUpdater() override;

        void markHue();
        void markEnvelope();
        void markPreview();

        // Delivers what is marked at once when called on the message thread;
        // marks made on other threads while an editor is open post a message
        // that delivers them later.
        void deliver();

        void handleAsyncUpdate() override;

        // Called on the message thread by the editor: opened before it reads
        // the processor's values, closed as it goes. With no editor open a
        // change is neither marked nor posted, since the next editor reads
        // the values itself.
        void editorOpened();
        void editorClosed();

        std::atomic<bool> hueDirty { false };
        std::atomic<bool> envelopeDirty { false };
        std::atomic<bool> previewDirty { false };
        std::atomic<bool> editorOpen { false };

        // How many messages the updater has posted.
        std::atomic<int> posts { 0 };

    private:
        void mark (std::atomic<bool>& flag);

        QualeAudioProcessor& m_processor;
    };

    // Members in declaration order; construction follows it.
    juce::AudioProcessorValueTreeState m_parameters;
    std::atomic<float> m_outputLevel { 0.0f };
    juce::MidiMessageCollector m_midiCollector;
    juce::MidiKeyboardState m_keyboardState;
    std::atomic<SynthVoice*> m_lastVoice { nullptr };
    std::atomic<int64_t> m_noteOnTimeMs { 0 };
    std::atomic<int64_t> m_noteOffTimeMs { -1 };
    std::atomic<float> m_crushAmount { 0.0f };
    std::atomic<int> m_oscShape { WaveShape::none };
    std::atomic<float> m_attack { 0.0f };
    std::atomic<float> m_decay { 0.0f };
    std::atomic<float> m_sustain { 0.0f };
    std::atomic<float> m_release { 0.0f };
    std::atomic<float> m_pulseWidthExponent { 1.0f };
    std::atomic<bool> m_pulseWidthMirror { false };
    std::atomic<float> m_vibratoDepth { 0.0f };
    std::atomic<float> m_vibratoFreq { 0.0f };
    std::atomic<int> m_lfoShape { WaveShape::none };
    int m_currentProgram = 0;
    std::atomic<float> m_volumeGain { 1.0f };
    Synth m_synth;
    juce::dsp::DryWetMixer<float> m_dryWet;
    std::atomic<bool> m_disableVelocity { false };
    std::shared_ptr<Wavetable> m_oscWavetable;
    std::shared_ptr<Wavetable> m_lfoWavetable;
    std::atomic<const BitcrusherParams*> m_currentBitcrusherParams { nullptr };
    juce::dsp::StateVariableTPTFilter<float> m_filter;
    PresetManager m_presetManager;
    EditorUpdater m_editorUpdater;

    // The notes taken from the collector for the current block; its storage
    // is reserved when playback is prepared.
    juce::MidiBuffer m_blockMessages;

    // The keys (one bit per channel) whose note-on reached the synthesiser
    // by way of the collector and whose note-off has not yet. Used on the
    // audio thread only.
    std::array<uint16_t, 128> m_keysSounding {};

    // Those of m_keysSounding that were up in the keyboard state with no
    // message in the last block: the keys whose note-off may be lost. Used
    // on the audio thread only.
    std::array<uint16_t, 128> m_keysUpLastBlock {};

    // What the output stage was prepared for: 0 until prepareToPlay.
    int m_preparedBlockSize = 0;
    int m_preparedChannels = 0;

private:
    void handleNoteOn (juce::MidiKeyboardState* source, int midiChannel, int midiNoteNumber, float velocity) override;
    void handleNoteOff (juce::MidiKeyboardState* source, int midiChannel, int midiNoteNumber, float velocity) override;

    void setWavetable (int shape);
    void setLfoWavetable (int shape);
    void setBitcrusherParams (int shape);
    void updateFilter();
    void applyOutputStage (juce::AudioBuffer<float>& buffer);
    void releaseNotesOfReleasedKeys();
    void restoreState (const void* data, int sizeInBytes);

    void selectOscillatorShape (int shape);
    void selectLfoShape (int shape);
    template <typename Setter>
    void changeEnvelope (Setter&& setter, float value);
    void changePulseWidth (float value);

    template <typename Function>
    void forEachVoice (Function&& function);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QualeAudioProcessor)
};
