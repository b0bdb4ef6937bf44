#include "PluginProcessor.h"

#include "StateText.h"
#include "SynthSound.h"
#include "editor/PluginEditor.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace
{
constexpr int tableSize = 512;
constexpr int numVoices = 32;

// The values every new processor starts with, in the order they are set.
struct StartupValue
{
    const char* id;
    float value;
};

constexpr StartupValue startupValues[] = {
    { ParameterIDs::bitcrusher, 0.0f },
    { ParameterIDs::attack, 0.01f },
    { ParameterIDs::decay, 1.0f },
    { ParameterIDs::sustain, 100.0f },
    { ParameterIDs::release, 0.1f },
    { ParameterIDs::oscShapeSine, 0.0f },
    { ParameterIDs::oscShapeTriangle, 0.0f },
    { ParameterIDs::oscShapeSquare, 1.0f },
    { ParameterIDs::oscShapeSaw, 0.0f },
    { ParameterIDs::volume, -12.0f },
    { ParameterIDs::monophonic, 0.0f },
    { ParameterIDs::disableVelocity, 0.0f },
    { ParameterIDs::pulsewidth, 0.0f },
    { ParameterIDs::vibratoIntensity, 0.0f },
    { ParameterIDs::vibratoFreq, 15.0f },
    { ParameterIDs::lfoShapeSine, 0.0f },
    { ParameterIDs::lfoShapeTriangle, 1.0f },
    { ParameterIDs::lfoShapeSquare, 0.0f },
    { ParameterIDs::lfoShapeSaw, 0.0f },
};

// The order in which the processor registers for parameter changes.
constexpr const char* listenedParameters[] = {
    ParameterIDs::bitcrusher,       ParameterIDs::attack,         ParameterIDs::decay,
    ParameterIDs::sustain,          ParameterIDs::release,        ParameterIDs::volume,
    ParameterIDs::oscShapeSine,     ParameterIDs::oscShapeTriangle, ParameterIDs::oscShapeSquare,
    ParameterIDs::oscShapeSaw,      ParameterIDs::lfoShapeSine,   ParameterIDs::lfoShapeTriangle,
    ParameterIDs::lfoShapeSquare,   ParameterIDs::lfoShapeSaw,    ParameterIDs::monophonic,
    ParameterIDs::disableVelocity,  ParameterIDs::pulsewidth,     ParameterIDs::vibratoIntensity,
    ParameterIDs::vibratoFreq,
};

// A switch reports 0 or 1; anything but 0 counts as on.
bool isOn (float value)
{
    return ! juce::exactlyEqual (value, 0.0f);
}

juce::NormalisableRange<float> rangeWithCentre (float start, float end, float step, float centre)
{
    juce::NormalisableRange<float> range (start, end, step);
    range.setSkewForCentre (centre);
    return range;
}
} // namespace

const std::array<BitcrusherParams, 4> QualeAudioProcessor::m_bitcrusherParams { {
    { 2.0f, 7.0f, juce::dsp::StateVariableTPTFilterType::lowpass, 2298.0f, 1.5f },  // square
    { 2.0f, 4.0f, juce::dsp::StateVariableTPTFilterType::lowpass, 4678.0f, 1.5f },  // sawtooth
    { 2.0f, 5.0f, juce::dsp::StateVariableTPTFilterType::lowpass, 1064.0f, 3.75f }, // triangle
    { 2.0f, 10.0f, juce::dsp::StateVariableTPTFilterType::lowpass, 2298.0f, 1.5f }, // sine
} };

const std::array<float, 4> QualeAudioProcessor::m_gainForWavetype { { 0.9f, 1.5f, 1.5f, 1.3f } };

//==============================================================================
juce::AudioProcessorValueTreeState::ParameterLayout QualeAudioProcessor::getParamLayout()
{
    namespace ids = ParameterIDs;
    using Float = juce::AudioParameterFloat;
    using Bool = juce::AudioParameterBool;
    using juce::ParameterID;

    const auto attackReleaseRange = rangeWithCentre (0.0f, 10.0f, 0.001f, 1.0f);
    const auto decayRange = rangeWithCentre (0.0f, 10.0f, 0.001f, 2.0f);
    const auto volumeRange = rangeWithCentre (-60.0f, 6.0f, 0.1f, -15.0f);
    const auto vibratoFreqRange = rangeWithCentre (4.0f, 100.0f, 0.01f, 15.0f);
    const juce::NormalisableRange<float> pulseWidthRange (-100.0f, 100.0f, 0.1f);

    std::vector<std::unique_ptr<juce::RangedAudioParameter>> params;
    params.push_back (std::make_unique<Float> (ParameterID { ids::bitcrusher, 1 }, "Bitcrusher", 0.0f, 100.0f, 0.0f));
    params.push_back (std::make_unique<Float> (ParameterID { ids::attack, 2 }, "Attack", attackReleaseRange, 0.0f));
    params.push_back (std::make_unique<Float> (ParameterID { ids::decay, 3 }, "Decay", decayRange, 0.0f));
    params.push_back (std::make_unique<Float> (ParameterID { ids::sustain, 4 }, "Sustain", 0.0f, 100.0f, 0.0f));
    params.push_back (std::make_unique<Float> (ParameterID { ids::release, 5 }, "Release", attackReleaseRange, 0.0f));
    params.push_back (std::make_unique<Bool> (ParameterID { ids::oscShapeSine, 6 }, "Oscillator Shape: Sine", false));
    params.push_back (std::make_unique<Bool> (ParameterID { ids::oscShapeTriangle, 7 }, "Oscillator Shape: Triangle", false));
    params.push_back (std::make_unique<Bool> (ParameterID { ids::oscShapeSquare, 8 }, "Oscillator Shape: Square", false));
    params.push_back (std::make_unique<Bool> (ParameterID { ids::oscShapeSaw, 9 }, "Oscillator Shape: Sawtooth", false));
    params.push_back (std::make_unique<Bool> (ParameterID { ids::lfoShapeSine, 10 }, "LFO Shape: Sine", false));
    params.push_back (std::make_unique<Bool> (ParameterID { ids::lfoShapeTriangle, 11 }, "LFO Shape: Triangle", false));
    params.push_back (std::make_unique<Bool> (ParameterID { ids::lfoShapeSquare, 12 }, "LFO Shape: Square", false));
    params.push_back (std::make_unique<Bool> (ParameterID { ids::lfoShapeSaw, 13 }, "LFO Shape: Sawtooth", false));
    params.push_back (std::make_unique<Bool> (ParameterID { ids::monophonic, 14 }, "Monophonic", false));
    params.push_back (std::make_unique<Bool> (ParameterID { ids::disableVelocity, 15 }, "Disable Velocity", false));
    params.push_back (std::make_unique<Float> (ParameterID { ids::volume, 16 }, "Volume", volumeRange, -60.0f));
    params.push_back (std::make_unique<Float> (ParameterID { ids::vibratoIntensity, 17 }, "Vibrato Intensity", 0.0f, 100.0f, 0.0f));
    params.push_back (std::make_unique<Float> (ParameterID { ids::vibratoFreq, 18 }, "Vibrato Frequency", vibratoFreqRange, 0.0f));
    params.push_back (std::make_unique<Float> (ParameterID { ids::pulsewidth, 19 }, "Pulse Width", pulseWidthRange, 0.0f));

    return { params.begin(), params.end() };
}

//==============================================================================
QualeAudioProcessor::QualeAudioProcessor()
    : QualeAudioProcessor (PresetManager::getDefaultFolder())
{
}

QualeAudioProcessor::QualeAudioProcessor (const juce::File& presetFolder)
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      m_parameters (*this, nullptr, "Parameters", getParamLayout()),
      m_presetManager (presetFolder),
      m_editorUpdater (*this)
{
    // The notes of the host and of the on-screen keyboard wait in the
    // collector for the next block. Its storage, which keeps its size when
    // it is emptied, is given here so that no block has to grow it, the
    // first block after a prepare included. Here rather than in
    // prepareToPlay: the collector reserves without its lock, and the
    // on-screen keyboard can queue notes at any time once the processor
    // exists.
    m_midiCollector.ensureStorageAllocated (4096);

    // The keyboard state's listener list takes storage of its own the first
    // time it calls its listeners. One note on and off, heard by a listener
    // that does nothing, gives it that storage here rather than on the audio
    // thread with the instrument's first note.
    {
        struct Nobody final : juce::MidiKeyboardState::Listener
        {
            void handleNoteOn (juce::MidiKeyboardState*, int, int, float) override {}
            void handleNoteOff (juce::MidiKeyboardState*, int, int, float) override {}
        } nobody;

        m_keyboardState.addListener (&nobody);
        m_keyboardState.processNextMidiEvent (juce::MidiMessage::noteOn (1, 0, 1.0f));
        m_keyboardState.processNextMidiEvent (juce::MidiMessage::noteOff (1, 0));
        m_keyboardState.removeListener (&nobody);
    }

    m_keyboardState.addListener (this);

    m_synth.setNoteStealingEnabled (true);
    m_synth.clearSounds();
    m_synth.addSound (new SynthSound());
    m_synth.clearVoices();

    for (int i = 0; i < numVoices; ++i)
    {
        auto* voice = new SynthVoice ({}, { 0.1f, 0.1f, 1.0f, 0.1f }, {});
        voice->setSharedValues (&m_lastVoice, &m_noteOnTimeMs, &m_noteOffTimeMs, &m_disableVelocity,
                                &m_crushAmount, &m_vibratoDepth, &m_vibratoFreq, &m_currentBitcrusherParams);
        m_synth.addVoice (voice);
    }

    for (auto* id : listenedParameters)
        m_parameters.addParameterListener (id, this);

    for (const auto& startup : startupValues)
    {
        auto* parameter = m_parameters.getParameter (startup.id);
        jassert (parameter != nullptr);

        if (dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr)
            parameter->setValueNotifyingHost (isOn (startup.value) ? 1.0f : 0.0f);
        else
            parameter->setValueNotifyingHost (m_parameters.getParameterRange (startup.id).convertTo0to1 (startup.value));
    }
}

QualeAudioProcessor::~QualeAudioProcessor() = default;

//==============================================================================
const juce::String QualeAudioProcessor::getName() const
{
    return "Qualen";
}

void QualeAudioProcessor::releaseResources()
{
}

double QualeAudioProcessor::getTailLengthSeconds() const
{
    return 0.0;
}

bool QualeAudioProcessor::acceptsMidi() const
{
    return true;
}

bool QualeAudioProcessor::producesMidi() const
{
    return false;
}

bool QualeAudioProcessor::isMidiEffect() const
{
    return false;
}

bool QualeAudioProcessor::hasEditor() const
{
    return true;
}

juce::AudioProcessorEditor* QualeAudioProcessor::createEditor()
{
    return new QualeAudioProcessorEditor (*this);
}

bool QualeAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    return output == juce::AudioChannelSet::mono() || output == juce::AudioChannelSet::stereo();
}

//==============================================================================
void QualeAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    const juce::ScopedLock sl (getCallbackLock());

    m_synth.setCurrentPlaybackSampleRate (sampleRate);

    const juce::dsp::ProcessSpec spec { sampleRate,
                                        (juce::uint32) juce::jmax (0, samplesPerBlock),
                                        (juce::uint32) juce::jmax (0, getMainBusNumOutputChannels()) };

    updateFilter();
    m_filter.prepare (spec);

    m_dryWet.reset();
    m_dryWet.prepare (spec);

    m_midiCollector.reset (sampleRate);

    m_preparedBlockSize = (int) spec.maximumBlockSize;
    m_preparedChannels = (int) spec.numChannels;

    // Room for a generous burst of notes, so the audio thread need not grow it.
    m_blockMessages.ensureSize (4096);
}

void QualeAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    juce::ScopedNoDenormals noDenormals;

    const auto numSamples = buffer.getNumSamples();
    const auto numChannels = buffer.getNumChannels();

    buffer.clear();

    m_blockMessages.clear();
    if (numSamples > 0)
    {
        m_midiCollector.removeNextBlockOfMessages (m_blockMessages, numSamples);
        releaseNotesOfReleasedKeys();
    }

    m_keyboardState.processNextMidiBuffer (midiMessages, 0, numSamples, true);

    m_synth.renderNextBlock (buffer, m_blockMessages, 0, numSamples);

    applyOutputStage (buffer);

    buffer.applyGain (0, numSamples, m_volumeGain.load());

    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto* samples = buffer.getWritePointer (ch);

        for (int i = 0; i < numSamples; ++i)
        {
            const auto s = samples[i];

            if (std::isnan (s))
                samples[i] = 0.0f;
            else if (s < -1.0f)
                samples[i] = -1.0f;
            else if (s > 1.0f)
                samples[i] = 1.0f;
        }
    }

    if (numChannels > 0)
    {
        const auto shape = m_oscShape.load();
        const auto factor = shape >= 0 && shape < (int) m_gainForWavetype.size() ? m_gainForWavetype[(size_t) shape] : 1.0f;
        m_outputLevel.store (buffer.getRMSLevel (0, 0, numSamples) * factor);
    }
    else
    {
        m_outputLevel.store (0.0f);
    }
}

void QualeAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    // While the host bypasses the instrument, the voices hear none of its
    // notes: a note whose note-off or all-notes-off came meanwhile would
    // sound on once the bypass ends. So a bypassed block ends every note
    // and stays silent; a key still held when the bypass ends sounds again
    // when it is struck again.
    const auto numSamples = buffer.getNumSamples();

    buffer.clear();
    m_outputLevel.store (0.0f);

    // Nothing queued for the voices, by the host or the on-screen keyboard,
    // is kept for the end of the bypass, not even from a block of no samples
    // (hosts send those to pass on parameter changes). The queue is emptied
    // before the keyboard state takes the block's notes as well as after,
    // so that, as in processBlock, it never holds more than one block's
    // notes. The collector places what it hands over within the block, so
    // it is asked for at least one sample; the notes are dropped anyway.
    const auto dropQueuedNotes = [this, numSamples]
    {
        m_blockMessages.clear();
        m_midiCollector.removeNextBlockOfMessages (m_blockMessages, juce::jmax (1, numSamples));
        m_blockMessages.clear();
    };

    dropQueuedNotes();

    // The keyboard state still follows the host's notes, so that it and the
    // on-screen keyboard show the keys as they are. The host's buffer is
    // left as it came.
    m_keyboardState.processNextMidiBuffer (midiMessages, 0, numSamples, false);

    dropQueuedNotes();

    {
        const juce::ScopedLock sl (m_synth.getLock());

        forEachVoice ([] (SynthVoice& voice) { voice.stopAtOnce(); });
    }

    // No note sounds now, so no key waits for its note-off.
    m_keysSounding.fill (0);
    m_keysUpLastBlock.fill (0);

    // The output filter would otherwise ring with the last notes when the
    // bypass ends.
    m_filter.reset();
}

void QualeAudioProcessor::applyOutputStage (juce::AudioBuffer<float>& buffer)
{
    const auto numSamples = buffer.getNumSamples();
    const auto numChannels = buffer.getNumChannels();

    // The filter and the mixer hold state for the channels and the block size
    // they were prepared with. A host that hands over a longer block, more
    // channels, or a block before preparing must not make them reach past
    // that: longer blocks go through in pieces of the prepared size, and
    // channels beyond the prepared ones take channel 0's result (the voices
    // write the same signal into every channel).
    const auto stageChannels = juce::jmin (numChannels, m_preparedChannels);

    if (stageChannels <= 0 || m_preparedBlockSize <= 0 || numSamples <= 0)
        return;

    auto whole = juce::dsp::AudioBlock<float> (buffer).getSubsetChannelBlock (0, (size_t) stageChannels);

    for (int start = 0; start < numSamples; start += m_preparedBlockSize)
    {
        const auto length = juce::jmin (m_preparedBlockSize, numSamples - start);
        auto block = whole.getSubBlock ((size_t) start, (size_t) length);

        m_dryWet.pushDrySamples (block);
        m_filter.process (juce::dsp::ProcessContextReplacing<float> (block));
        m_dryWet.mixWetSamples (block);
    }

    for (int ch = stageChannels; ch < numChannels; ++ch)
        buffer.copyFrom (ch, 0, buffer, 0, 0, numSamples);
}

void QualeAudioProcessor::releaseNotesOfReleasedKeys()
{
    // A note-off can be lost on its way through the collector: a prepare
    // drops the queued messages (hosts re-prepare on a reset, on transport
    // stop, before an export), and the collector discards messages that
    // waited too long. Its voice would then sound until the same key is
    // struck again, since the keyboard state, which has already let the key
    // go, passes no later note-off or all-notes-off for it. So a key whose
    // note-on went this way is released here as its note-off would have
    // released it once it has been up in the keyboard state, with no message
    // for it, through two blocks in a row. One block is not enough: the
    // keyboard state lets a key go before it tells its listeners, so a block
    // can run between the two, and the note-off that handleNoteOff then
    // queues arrives in the next block. Every message queued is taken with
    // the next block, so a note-off missing from both blocks has been lost.
    std::array<uint16_t, 128> keysInBlock {};

    for (const auto metadata : m_blockMessages)
    {
        if (metadata.numBytes < 3)
            continue;

        const auto status = metadata.data[0] & 0xf0;
        const auto note = metadata.data[1] & 0x7f;
        const auto channelBit = (uint16_t) (1u << (metadata.data[0] & 0x0f));

        if (status != 0x80 && status != 0x90)
            continue;

        keysInBlock[(size_t) note] |= channelBit;

        if (status == 0x90 && metadata.data[2] != 0)
            m_keysSounding[(size_t) note] |= channelBit;
        else
            m_keysSounding[(size_t) note] &= (uint16_t) ~channelBit;
    }

    for (int note = 0; note < 128; ++note)
    {
        const auto candidates = (uint16_t) (m_keysSounding[(size_t) note] & ~keysInBlock[(size_t) note]);
        const auto upLastBlock = m_keysUpLastBlock[(size_t) note];
        uint16_t upNow = 0;

        for (int channel = 1; candidates != 0 && channel <= 16; ++channel)
        {
            const auto channelBit = (uint16_t) (1u << (channel - 1));

            if ((candidates & channelBit) == 0 || m_keyboardState.isNoteOn (channel, note))
                continue;

            if ((upLastBlock & channelBit) == 0)
            {
                upNow |= channelBit;
                continue;
            }

            m_keysSounding[(size_t) note] &= (uint16_t) ~channelBit;
            m_synth.noteOff (channel, note, 0.0f, true);
        }

        m_keysUpLastBlock[(size_t) note] = upNow;
    }
}

void QualeAudioProcessor::handleNoteOn (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity)
{
    auto message = juce::MidiMessage::noteOn (juce::jlimit (1, 16, midiChannel), midiNoteNumber & 0x7f, velocity);
    message.setTimeStamp (juce::Time::getMillisecondCounter() * 0.001);
    m_midiCollector.addMessageToQueue (message);
}

void QualeAudioProcessor::handleNoteOff (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float)
{
    auto message = juce::MidiMessage::noteOff (juce::jlimit (1, 16, midiChannel), midiNoteNumber & 0x7f);
    message.setTimeStamp (juce::Time::getMillisecondCounter() * 0.001);
    m_midiCollector.addMessageToQueue (message);
}

void QualeAudioProcessor::updateFilter()
{
    const auto* record = m_currentBitcrusherParams.load();

    if (record == nullptr)
        return;

    m_filter.setType (record->filterType);
    m_filter.setCutoffFrequency (record->cutoffHz);
    m_filter.setResonance (record->resonance);
    m_filter.reset();
}

//==============================================================================
template <typename Function>
void QualeAudioProcessor::forEachVoice (Function&& function)
{
    for (int i = 0; i < m_synth.getNumVoices(); ++i)
        if (auto* voice = dynamic_cast<SynthVoice*> (m_synth.getVoice (i)))
            function (*voice);
}

void QualeAudioProcessor::parameterChanged (const juce::String& parameterID, float v)
{
    {
        const juce::ScopedLock sl (getCallbackLock());
        namespace ids = ParameterIDs;

        if (parameterID == ids::bitcrusher)
        {
            m_crushAmount.store (v / 100.0f);
            m_dryWet.setWetMixProportion (juce::jlimit (0.0f, 1.0f, v / 100.0f));
        }
        else if (parameterID == ids::volume)
        {
            m_volumeGain.store (juce::Decibels::decibelsToGain (v));
        }
        else if (parameterID == ids::disableVelocity)
        {
            m_disableVelocity.store (isOn (v));
        }
        else if (parameterID == ids::monophonic)
        {
            m_synth.setMonophonic (isOn (v));
        }
        else if (isOn (v) && parameterID == ids::oscShapeSine)
        {
            selectOscillatorShape (WaveShape::sine);
        }
        else if (isOn (v) && parameterID == ids::oscShapeTriangle)
        {
            selectOscillatorShape (WaveShape::triangle);
        }
        else if (isOn (v) && parameterID == ids::oscShapeSquare)
        {
            selectOscillatorShape (WaveShape::square);
        }
        else if (isOn (v) && parameterID == ids::oscShapeSaw)
        {
            selectOscillatorShape (WaveShape::sawtooth);
        }
        else if (isOn (v) && parameterID == ids::lfoShapeSine)
        {
            selectLfoShape (WaveShape::sine);
        }
        else if (isOn (v) && parameterID == ids::lfoShapeTriangle)
        {
            selectLfoShape (WaveShape::triangle);
        }
        else if (isOn (v) && parameterID == ids::lfoShapeSquare)
        {
            selectLfoShape (WaveShape::square);
        }
        else if (isOn (v) && parameterID == ids::lfoShapeSaw)
        {
            selectLfoShape (WaveShape::sawtooth);
        }
        else if (parameterID == ids::attack)
        {
            m_attack.store (juce::jmax (v, 0.001f));
            changeEnvelope ([] (SynthVoice& voice, float value) { voice.setAttack (value); }, m_attack.load());
        }
        else if (parameterID == ids::decay)
        {
            m_decay.store (juce::jmax (v, 0.01f));
            changeEnvelope ([] (SynthVoice& voice, float value) { voice.setDecay (value); }, m_decay.load());
        }
        else if (parameterID == ids::sustain)
        {
            m_sustain.store (v / 100.0f);
            changeEnvelope ([] (SynthVoice& voice, float value) { voice.setSustain (value); }, m_sustain.load());
        }
        else if (parameterID == ids::release)
        {
            m_release.store (juce::jmax (v, 0.001f));
            changeEnvelope ([] (SynthVoice& voice, float value) { voice.setRelease (value); }, m_release.load());
        }
        else if (parameterID == ids::pulsewidth)
        {
            changePulseWidth (v);
        }
        else if (parameterID == ids::vibratoIntensity)
        {
            m_vibratoDepth.store (v * 15.0f / 100.0f);
        }
        else if (parameterID == ids::vibratoFreq)
        {
            m_vibratoFreq.store (v);
        }
    }

    m_editorUpdater.deliver();
}

void QualeAudioProcessor::selectOscillatorShape (int shape)
{
    setWavetable (shape);
    setBitcrusherParams (shape);
    m_oscShape.store (shape);
    m_editorUpdater.markHue();
}

void QualeAudioProcessor::selectLfoShape (int shape)
{
    setLfoWavetable (shape);
    m_lfoShape.store (shape);
}

void QualeAudioProcessor::setWavetable (int shape)
{
    if (shape == m_oscShape.load())
        return;

    m_oscWavetable = createWavetableForShape (shape, tableSize);

    const juce::ScopedLock sl (m_synth.getLock());
    forEachVoice ([this] (SynthVoice& voice) { voice.setWavetable (m_oscWavetable); });
}

void QualeAudioProcessor::setLfoWavetable (int shape)
{
    if (shape == m_lfoShape.load())
        return;

    m_lfoWavetable = createWavetableForShape (shape, tableSize);

    const juce::ScopedLock sl (m_synth.getLock());
    forEachVoice ([this] (SynthVoice& voice) { voice.setLfoWavetable (m_lfoWavetable); });
}

void QualeAudioProcessor::setBitcrusherParams (int shape)
{
    if (shape == m_oscShape.load() || shape < 0 || shape >= (int) m_bitcrusherParams.size())
        return;

    {
        // The voices read this record while they render.
        const juce::ScopedLock sl (m_synth.getLock());
        m_currentBitcrusherParams.store (&m_bitcrusherParams[(size_t) shape]);
    }

    updateFilter();
}

template <typename Setter>
void QualeAudioProcessor::changeEnvelope (Setter&& setter, float value)
{
    {
        const juce::ScopedLock sl (m_synth.getLock());
        forEachVoice ([&] (SynthVoice& voice) { setter (voice, value); });
    }

    m_editorUpdater.markEnvelope();
}

void QualeAudioProcessor::changePulseWidth (float v)
{
    const auto mirror = v < 0.0f;
    const auto exponent = powf (14.5f, std::abs (v) / 100.0f);

    m_pulseWidthMirror.store (mirror);
    m_pulseWidthExponent.store (exponent);

    {
        const juce::ScopedLock sl (m_synth.getLock());
        forEachVoice ([&] (SynthVoice& voice) { voice.setPulseWidth (exponent, mirror); });
    }

    m_editorUpdater.markPreview();
}

//==============================================================================
QualeAudioProcessor::EditorUpdater::EditorUpdater (QualeAudioProcessor& owner)
    : m_processor (owner)
{
}

QualeAudioProcessor::EditorUpdater::~EditorUpdater()
{
    cancelPendingUpdate();
}

void QualeAudioProcessor::EditorUpdater::markHue()
{
    mark (hueDirty);
}

void QualeAudioProcessor::EditorUpdater::markEnvelope()
{
    mark (envelopeDirty);
}

void QualeAudioProcessor::EditorUpdater::markPreview()
{
    mark (previewDirty);
}

void QualeAudioProcessor::EditorUpdater::mark (std::atomic<bool>& flag)
{
    // With no editor open nothing needs the change: an editor reads the
    // values as it opens. The changed value is stored before editorOpen is
    // read here, and an opening editor sets editorOpen before it reads the
    // values, so a change is either read by the editor or marked below.
    if (! editorOpen.load())
        return;

    flag.store (true);

    // A change made on the message thread is delivered by deliver() before
    // the change returns, so it posts nothing: a message left in the queue
    // can outlive the last instance, which some hosts do not survive.
    if (juce::MessageManager::existsAndIsCurrentThread())
        return;

    posts.fetch_add (1);
    triggerAsyncUpdate();
}

void QualeAudioProcessor::EditorUpdater::editorOpened()
{
    editorOpen.store (true);

    // A mark left by the last editor's cancelled message is read by this one
    // as it opens; clearing it spares a second delivery of the same values.
    hueDirty.store (false);
    envelopeDirty.store (false);
    previewDirty.store (false);
}

void QualeAudioProcessor::EditorUpdater::editorClosed()
{
    editorOpen.store (false);

    // A message still queued would find no editor; the flags it leaves are
    // cleared when the next editor opens.
    cancelPendingUpdate();
}

void QualeAudioProcessor::EditorUpdater::deliver()
{
    if (! juce::MessageManager::existsAndIsCurrentThread())
        return;

    // This may take flags that another thread marked too; its message then
    // finds nothing left to deliver.
    if (hueDirty.load() || envelopeDirty.load() || previewDirty.load())
        handleAsyncUpdate();
}

void QualeAudioProcessor::EditorUpdater::handleAsyncUpdate()
{
    // The flags are taken only by an editor that applies them. An editor
    // still being built is not active yet; were they cleared now, a change
    // marked on another thread after that editor read its values would be
    // lost, and its message would find nothing left to deliver.
    auto* qualeEditor = dynamic_cast<QualeAudioProcessorEditor*> (m_processor.getActiveEditor());

    if (qualeEditor == nullptr)
        return;

    const auto hue = hueDirty.exchange (false);
    const auto envelope = envelopeDirty.exchange (false);
    const auto preview = previewDirty.exchange (false);

    if (hue)
        qualeEditor->setHue (hueForShape (m_processor.m_oscShape.load()));

    if (envelope)
    {
        auto& display = qualeEditor->m_adsrDisplay;
        display.setAttack (m_processor.m_attack.load());
        display.setDecay (m_processor.m_decay.load());
        display.setSustain (m_processor.m_sustain.load());
        display.setRelease (m_processor.m_release.load());
    }

    if (preview)
        qualeEditor->m_waveVisualiser.repaint();
}

//==============================================================================
int QualeAudioProcessor::getNumPrograms()
{
    const auto count = m_presetManager.getCount();
    return count > 0 ? count : 1;
}

int QualeAudioProcessor::getCurrentProgram()
{
    return m_currentProgram;
}

void QualeAudioProcessor::setCurrentProgram (int index)
{
    m_currentProgram = index;

    juce::MemoryBlock data;
    const auto file = m_presetManager.getPresetFile (index);

    if (file.existsAsFile())
        file.loadFileAsData (data);

    setStateInformation (data.getData(), (int) data.getSize());
}

const juce::String QualeAudioProcessor::getProgramName (int index)
{
    return m_presetManager.getName (index);
}

void QualeAudioProcessor::changeProgramName (int, const juce::String&)
{
}

void QualeAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // Nothing thrown may reach the host; a save that fails leaves an empty
    // block, which restores nothing.
    try
    {
        const auto state = m_parameters.copyState();

        if (auto xml = state.createXml())
            copyXmlToBinary (*xml, destData);
    }
    catch (...)
    {
        destData.reset();
    }
}

void QualeAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Nothing thrown may reach the host. A restore that fails while it reads
    // the text changes nothing; one that runs out of memory after the
    // parameter tree has taken the new state, as the values pass on to the
    // parameters, can leave some parameters changed and others not.
    try
    {
        restoreState (data, sizeInBytes);
    }
    catch (...)
    {
    }
}

void QualeAudioProcessor::restoreState (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    // The framework's XML reader is given only text it reads safely: a host
    // restores whatever a project file or preset holds.
    if (! StateText::isSafeToParse (StateText::textOfBlob (data, sizeInBytes)))
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->hasTagName (m_parameters.state.getType()))
        return;

    // The restored tree holds what a save writes and nothing more: one
    // element for each parameter, with its id and its value as the number
    // the parameter tree reads from the text. Anything else in the text
    // would be saved again (so would a value's text, such as "0.1\x11\x11",
    // whenever it reads as the parameter's value), and the framework's
    // writer spells some characters as references (letters beyond ASCII,
    // control characters, line breaks, markup characters) and the restore
    // below adds elements and values, so the next restore could refuse that
    // save and lose every setting. The root's letter case may differ; the
    // tree keeps its own type so that later saves are written as before.
    //
    // Where several elements name one parameter, the last one counts, as
    // it does for the parameter tree: the tree binds a parameter to the last
    // element that names it and writes later changes into that one alone, so
    // a text that ever held two such elements is saved with a stale one
    // before the live one. The last element counts even when it has no
    // value (it then stands for the default, below); the parameter's element
    // keeps the place of the first. An element may also repeat an
    // attribute; the last one counts, as a save would write it.
    juce::ValueTree restored (m_parameters.state.getType());

    for (const auto* element : xml->getChildIterator())
    {
        if (element->isTextElement())
            continue;

        juce::String id;
        std::optional<juce::String> value;

        for (int i = 0; i < element->getNumAttributes(); ++i)
        {
            const auto& name = element->getAttributeName (i);

            if (name == "id")
                id = element->getAttributeValue (i);
            else if (name == "value")
                value = element->getAttributeValue (i);
        }

        if (m_parameters.getParameter (id) == nullptr)
            continue;

        auto parameterElement = restored.getChildWithProperty ("id", id);

        if (! parameterElement.isValid())
        {
            parameterElement = juce::ValueTree ("PARAM");
            parameterElement.setProperty ("id", id, nullptr);
            restored.appendChild (parameterElement, nullptr);
        }

        if (value.has_value())
            parameterElement.setProperty ("value", value->getDoubleValue(), nullptr);
        else
            parameterElement.removeProperty ("value", nullptr);
    }

    // A value that is not a number would reach the engine and the host as
    // such; the parameter keeps its current value instead.
    for (auto element : restored)
        if (element.hasProperty ("value") && std::isnan ((float) element["value"]))
            if (auto* current = m_parameters.getRawParameterValue (element["id"].toString()))
                element.setProperty ("value", current->load(), nullptr);

    // An element without a value stands for the parameter's declared
    // default, as the parameter tree reads it. It is given that value here:
    // the tree writes a parameter's value into its element only when the
    // value changes, so a parameter already at its default would otherwise
    // be saved without one.
    for (auto element : restored)
        if (! element.hasProperty ("value"))
            if (auto* parameter = m_parameters.getParameter (element["id"].toString()))
                element.setProperty ("value", parameter->convertFrom0to1 (parameter->getDefaultValue()), nullptr);

    // A parameter the state has no element for keeps its current value: the
    // parameter tree would otherwise fall back to its declared default.
    for (auto* id : ParameterIDs::all)
    {
        if (restored.getChildWithProperty ("id", id).isValid())
            continue;

        juce::ValueTree element ("PARAM");
        element.setProperty ("id", id, nullptr);
        element.setProperty ("value", m_parameters.getRawParameterValue (id)->load(), nullptr);
        restored.appendChild (element, nullptr);
    }

    m_parameters.replaceState (restored);

    // The parameter tree leaves a parameter alone when its value already
    // equals the state's, but a host may have set it to any normalised value
    // that rounds to that: a switch at 0.57 is on, yet reads back 0.57. So
    // each parameter is set to exactly the normalised value of what the tree
    // now holds for it. That value does not change, so the engine hears
    // nothing of it.
    for (auto* id : ParameterIDs::all)
    {
        auto* parameter = m_parameters.getParameter (id);
        const auto normalised = parameter->convertTo0to1 (m_parameters.getRawParameterValue (id)->load());

        if (! juce::exactlyEqual (parameter->getValue(), normalised))
            parameter->setValueNotifyingHost (normalised);
    }
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new QualeAudioProcessor();
}
