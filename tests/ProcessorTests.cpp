#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>

using namespace testing_helpers;

namespace
{
juce::MidiBuffer midiWith (std::initializer_list<juce::MidiMessage> messages)
{
    juce::MidiBuffer midi;
    int position = 0;
    for (const auto& m : messages)
        midi.addEvent (m, position++);
    return midi;
}

// Renders one block as a host does while it bypasses the instrument. The
// host's buffer may hold anything beforehand.
juce::AudioBuffer<float> bypassedBlock (Renderer& r, juce::MidiBuffer midi = {}, int numSamples = -1)
{
    juce::AudioBuffer<float> buffer (r.numChannels, numSamples < 0 ? r.blockSize : numSamples);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.5f, buffer.getNumSamples());

    const juce::ScopedLock sl (r.processor.getCallbackLock());
    r.processor.processBlockBypassed (buffer, midi);
    return buffer;
}
} // namespace

//==============================================================================
TEST (Processor, AnswersTheFrameworkAsAnInstrument)
{
    auto p = makeProcessor();
    EXPECT_EQ (p->getName(), "Qualen");
    EXPECT_TRUE (p->acceptsMidi());
    EXPECT_FALSE (p->producesMidi());
    EXPECT_FALSE (p->isMidiEffect());
    EXPECT_EQ (p->getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (p->hasEditor());

    EXPECT_EQ (p->getTotalNumInputChannels(), 0);
    EXPECT_EQ (p->getTotalNumOutputChannels(), 2);
    ASSERT_EQ (p->getBusCount (false), 1);
    EXPECT_EQ (p->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p->getBusCount (true), 0);
}

TEST (Processor, AcceptsOnlyMonoOrStereoOutput)
{
    auto p = makeProcessor();

    struct Case
    {
        juce::AudioChannelSet output;
        bool accepted;
    };
    const Case cases[] = {
        { juce::AudioChannelSet::mono(), true },
        { juce::AudioChannelSet::stereo(), true },
        { juce::AudioChannelSet::disabled(), false },
        { juce::AudioChannelSet::createLCR(), false },
        { juce::AudioChannelSet::quadraphonic(), false },
        { juce::AudioChannelSet::create5point1(), false },
    };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.outputBuses.add (c.output);
        EXPECT_EQ (p->checkBusesLayoutSupported (layout), c.accepted) << c.output.getDescription();

        // An input bus never changes the answer.
        layout.inputBuses.add (juce::AudioChannelSet::stereo());
        EXPECT_EQ (p->isBusesLayoutSupported (layout), c.accepted) << c.output.getDescription();
    }
}

//==============================================================================
TEST (ParameterLayout, DeclaresNineteenParametersInHostOrder)
{
    auto p = makeProcessor();
    const auto& params = p->getParameters();
    ASSERT_EQ (params.size(), ParameterIDs::count);

    const char* names[] = { "Bitcrusher", "Attack", "Decay", "Sustain", "Release",
                            "Oscillator Shape: Sine", "Oscillator Shape: Triangle",
                            "Oscillator Shape: Square", "Oscillator Shape: Sawtooth",
                            "LFO Shape: Sine", "LFO Shape: Triangle", "LFO Shape: Square",
                            "LFO Shape: Sawtooth", "Monophonic", "Disable Velocity", "Volume",
                            "Vibrato Intensity", "Vibrato Frequency", "Pulse Width" };

    for (int i = 0; i < ParameterIDs::count; ++i)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (ranged, nullptr);
        EXPECT_EQ (ranged->getParameterID(), ParameterIDs::all[i]);
        EXPECT_EQ (ranged->getName (100), names[i]);
        EXPECT_EQ (ranged->getVersionHint(), i + 1);
        EXPECT_TRUE (ranged->isAutomatable());
        EXPECT_FALSE (ranged->isMetaParameter());
        EXPECT_EQ (ranged->getLabel(), "");
    }
}

TEST (ParameterLayout, RangesStepsSkewsAndDeclaredDefaults)
{
    auto p = makeProcessor();

    struct Case
    {
        const char* id;
        float start, end, step, skew, declaredDefault, middleValue;
    };
    const Case cases[] = {
        { ParameterIDs::bitcrusher, 0, 100, 0.01f, 1.0f, 0, 50 },
        { ParameterIDs::attack, 0, 10, 0.001f, 0.30103f, 0, 1 },
        { ParameterIDs::decay, 0, 10, 0.001f, 0.4306765f, 0, 2 },
        { ParameterIDs::sustain, 0, 100, 0.01f, 1.0f, 0, 50 },
        { ParameterIDs::release, 0, 10, 0.001f, 0.30103f, 0, 1 },
        { ParameterIDs::volume, -60, 6, 0.1f, 1.8098204f, -60, -15 },
        { ParameterIDs::vibratoIntensity, 0, 100, 0.01f, 1.0f, 0, 50 },
        // The declared default lies below the range: the framework's fallback is the start.
        { ParameterIDs::vibratoFreq, 4, 100, 0.01f, 0.31994566f, 4, 15 },
        { ParameterIDs::pulsewidth, -100, 100, 0.1f, 1.0f, 0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        auto* param = dynamic_cast<juce::AudioParameterFloat*> (p->m_parameters.getParameter (c.id));
        ASSERT_NE (param, nullptr);
        const auto& range = param->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, c.start);
        EXPECT_FLOAT_EQ (range.end, c.end);
        EXPECT_FLOAT_EQ (range.interval, c.step);
        EXPECT_NEAR (range.skew, c.skew, 1e-5f);
        EXPECT_FALSE (range.symmetricSkew);
        EXPECT_NEAR (param->convertFrom0to1 (static_cast<juce::AudioProcessorParameter*> (param)->getDefaultValue()), c.declaredDefault, 1e-4f);
        EXPECT_NEAR (range.convertFrom0to1 (0.5f), c.middleValue, 1e-2f);
    }

    for (auto* id : { ParameterIDs::oscShapeSine, ParameterIDs::oscShapeTriangle, ParameterIDs::oscShapeSquare,
                      ParameterIDs::oscShapeSaw, ParameterIDs::lfoShapeSine, ParameterIDs::lfoShapeTriangle,
                      ParameterIDs::lfoShapeSquare, ParameterIDs::lfoShapeSaw, ParameterIDs::monophonic,
                      ParameterIDs::disableVelocity })
    {
        auto* param = dynamic_cast<juce::AudioParameterBool*> (p->m_parameters.getParameter (id));
        ASSERT_NE (param, nullptr) << id;
        EXPECT_EQ (static_cast<juce::AudioProcessorParameter*> (param)->getDefaultValue(), 0.0f) << id;
    }
}

TEST (ParameterLayout, HostValuesAreLimitedAndSnappedToTheStep)
{
    auto p = makeProcessor();

    struct Case
    {
        const char* id;
        float given, expected;
        const char* text;
    };
    const Case cases[] = {
        { ParameterIDs::bitcrusher, 200.0f, 100.0f, "100.00" },
        { ParameterIDs::attack, 0.0004f, 0.0f, "0.000" },
        { ParameterIDs::attack, 1.23456f, 1.235f, "1.235" },
        { ParameterIDs::volume, -12.34f, -12.3f, "-12.3" },
        { ParameterIDs::pulsewidth, -250.0f, -100.0f, "-100.0" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        auto* param = p->m_parameters.getParameter (c.id);
        param->setValueNotifyingHost (param->convertTo0to1 (c.given));
        EXPECT_NEAR (getParameter (*p, c.id), c.expected, 1e-4f);
        EXPECT_EQ (param->getCurrentValueAsText(), c.text);
    }
}

//==============================================================================
TEST (Startup, NewProcessorHoldsTheStartupValues)
{
    auto p = makeProcessor();

    struct Case
    {
        const char* id;
        float value;
    };
    const Case cases[] = {
        { ParameterIDs::bitcrusher, 0 }, { ParameterIDs::attack, 0.01f }, { ParameterIDs::decay, 1 },
        { ParameterIDs::sustain, 100 }, { ParameterIDs::release, 0.1f }, { ParameterIDs::oscShapeSine, 0 },
        { ParameterIDs::oscShapeTriangle, 0 }, { ParameterIDs::oscShapeSquare, 1 }, { ParameterIDs::oscShapeSaw, 0 },
        { ParameterIDs::volume, -12 }, { ParameterIDs::monophonic, 0 }, { ParameterIDs::disableVelocity, 0 },
        { ParameterIDs::pulsewidth, 0 }, { ParameterIDs::vibratoIntensity, 0 }, { ParameterIDs::vibratoFreq, 15 },
        { ParameterIDs::lfoShapeSine, 0 }, { ParameterIDs::lfoShapeTriangle, 1 }, { ParameterIDs::lfoShapeSquare, 0 },
        { ParameterIDs::lfoShapeSaw, 0 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (getParameter (*p, c.id), c.value, 1e-5f) << c.id;

    EXPECT_EQ (p->m_oscShape.load(), WaveShape::square);
    EXPECT_EQ (p->m_lfoShape.load(), WaveShape::triangle);
    EXPECT_FLOAT_EQ (p->m_attack.load(), 0.01f);
    EXPECT_FLOAT_EQ (p->m_decay.load(), 1.0f);
    EXPECT_FLOAT_EQ (p->m_sustain.load(), 1.0f);
    EXPECT_FLOAT_EQ (p->m_release.load(), 0.1f);
    EXPECT_FLOAT_EQ (p->m_volumeGain.load(), 0.25118864f);
    EXPECT_FLOAT_EQ (p->m_vibratoFreq.load(), 15.0f);
    EXPECT_EQ (p->m_currentBitcrusherParams.load(), &QualeAudioProcessor::m_bitcrusherParams[0]);

    EXPECT_EQ (p->m_outputLevel.load(), 0.0f);
    EXPECT_EQ (p->m_lastVoice.load(), nullptr);
    EXPECT_EQ (p->m_noteOnTimeMs.load(), 0);
    EXPECT_EQ (p->m_noteOffTimeMs.load(), -1);

    ASSERT_EQ (p->m_synth.getNumVoices(), 32);
    ASSERT_EQ (p->m_synth.getNumSounds(), 1);
    ASSERT_NE (p->m_oscWavetable, nullptr);
    ASSERT_NE (p->m_lfoWavetable, nullptr);
    EXPECT_EQ (p->m_oscWavetable->size, 512u);
    EXPECT_EQ (p->m_lfoWavetable->size, 512u);

    for (int i = 0; i < 32; ++i)
    {
        auto* voice = voiceAt (*p, i);
        ASSERT_NE (voice, nullptr);
        EXPECT_EQ (voice->getWavetable(), p->m_oscWavetable.get());
        EXPECT_EQ (voice->getLfoWavetable(), p->m_lfoWavetable.get());
        EXPECT_FLOAT_EQ (voice->getEnvelopeParameters().attack, 0.01f);
        EXPECT_FLOAT_EQ (voice->getEnvelopeParameters().sustain, 1.0f);
    }
}

TEST (Startup, DeletingAnUnusedProcessorEndsCleanly)
{
    std::weak_ptr<Wavetable> oscTable, lfoTable;
    {
        // Made and ended with no preparation, no block and no editor.
        auto unused = makeProcessor();
        oscTable = unused->m_oscWavetable;
        lfoTable = unused->m_lfoWavetable;
        ASSERT_GT (oscTable.use_count(), 1); // its voices share them
        ASSERT_GT (lfoTable.use_count(), 1);
    }

    // The processor and every one of its voices let go of the tables.
    EXPECT_TRUE (oscTable.expired()) << oscTable.use_count() << " owners left";
    EXPECT_TRUE (lfoTable.expired()) << lfoTable.use_count() << " owners left";
}

//==============================================================================
TEST (BlockProcessing, HostNoteSoundsInTheFollowingBlock)
{
    auto p = makeProcessor();
    Renderer r (*p);

    auto first = r.block (midiWith ({ juce::MidiMessage::noteOn (1, 69, 1.0f) }));
    EXPECT_EQ (first.getMagnitude (0, 0, first.getNumSamples()), 0.0f);
    EXPECT_EQ (countActiveVoices (*p), 0);

    // The collector places the note within the next block by the wall clock.
    auto second = r.block();
    EXPECT_EQ (countActiveVoices (*p), 1);
    EXPECT_GT (second.getMagnitude (0, 0, second.getNumSamples()), 0.0f);

    // Both channels carry the same signal.
    for (int i = 0; i < second.getNumSamples(); ++i)
        ASSERT_EQ (second.getSample (0, i), second.getSample (1, i));
}

TEST (BlockProcessing, NoteOnAndOffInOneBlockStartAndReleaseTogether)
{
    auto p = makeProcessor();
    Renderer r (*p);

    r.block (midiWith ({ juce::MidiMessage::noteOn (1, 60, 1.0f), juce::MidiMessage::noteOff (1, 60) }));
    EXPECT_EQ (p->m_lastVoice.load(), nullptr);

    r.block();
    // The note started and released within that block: the release time is
    // 0.1 s, so the voice is still releasing, with its note-off published.
    EXPECT_NE (p->m_noteOffTimeMs.load(), -1);

    for (int i = 0; i < 20; ++i)
        r.block();
    EXPECT_EQ (countActiveVoices (*p), 0);
    EXPECT_EQ (p->m_lastVoice.load(), nullptr);
}

TEST (BlockProcessing, KeyboardRulesForHostMidi)
{
    auto p = makeProcessor();
    Renderer r (*p);

    // A note-off for a key that is not down does nothing.
    r.block (midiWith ({ juce::MidiMessage::noteOn (1, 60, 1.0f) }));
    r.block (midiWith ({ juce::MidiMessage::noteOff (1, 61) }));
    EXPECT_TRUE (p->m_keyboardState.isNoteOn (1, 60));

    // All-notes-off on channel 3 ends the keys of channel 3 only.
    r.block (midiWith ({ juce::MidiMessage::noteOn (3, 64, 1.0f), juce::MidiMessage::noteOn (3, 67, 1.0f) }));
    r.block (midiWith ({ juce::MidiMessage::allNotesOff (3) }));
    EXPECT_FALSE (p->m_keyboardState.isNoteOn (3, 64));
    EXPECT_FALSE (p->m_keyboardState.isNoteOn (3, 67));
    EXPECT_TRUE (p->m_keyboardState.isNoteOn (1, 60));
}

TEST (BlockProcessing, ControllersAndPitchWheelChangeNothing)
{
    auto p = makeProcessor();
    setParameter (*p, ParameterIDs::oscShapeSine, 1.0f);
    Renderer r (*p);

    // The wheel at its top would double the pitch; the pedal would hold the note.
    r.block (midiWith ({ juce::MidiMessage::noteOn (1, 57, 1.0f), juce::MidiMessage::pitchWheel (1, 16383),
                         juce::MidiMessage::controllerEvent (1, 64, 127), juce::MidiMessage::controllerEvent (1, 1, 90),
                         juce::MidiMessage::aftertouchChange (1, 57, 100), juce::MidiMessage::programChange (1, 5) }));
    r.block();
    const auto held = r.render (20);
    EXPECT_NEAR (zeroCrossingFrequency (held, r.sampleRate), 220.0, 0.5);

    r.block (midiWith ({ juce::MidiMessage::noteOff (1, 57) }));
    for (int i = 0; i < 20; ++i)
        r.block();
    EXPECT_EQ (countActiveVoices (*p), 0);
}

TEST (BlockProcessing, VelocitySurvivesTheRoadForEveryByte)
{
    auto p = makeProcessor();
    Renderer r (*p);

    for (int v = 1; v <= 127; ++v)
    {
        juce::MidiBuffer host;
        host.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) v), 0);
        host.addEvent (juce::MidiMessage::noteOff (1, 60), 1);

        juce::AudioBuffer<float> buffer (2, 64);
        p->m_keyboardState.processNextMidiBuffer (host, 0, 64, false);

        juce::MidiBuffer queued;
        p->m_midiCollector.removeNextBlockOfMessages (queued, 64);
        ASSERT_EQ (queued.getNumEvents(), 2);
        const auto message = (*queued.begin()).getMessage();
        ASSERT_TRUE (message.isNoteOn());
        EXPECT_EQ (message.getVelocity(), v);
    }
}

TEST (BlockProcessing, NoteCallbacksLimitChannelNoteAndVelocity)
{
    auto p = makeProcessor();
    Renderer r (*p);

    // The keyboard state calls its listener through the listener base, which
    // the processor inherits privately; a C-style cast may name that base.
    auto& listener = (juce::MidiKeyboardState::Listener&) *p;

    struct Case
    {
        bool noteOn;
        int channel, note;
        float velocity;
        juce::uint8 status, data1, data2; // the message queued for the next block
    };

    const Case cases[] = {
        { true, 1, 60, 1.0f, 0x90, 60, 127 },
        { true, 0, 60, 1.0f, 0x90, 60, 127 },
        { true, -7, 60, 1.0f, 0x90, 60, 127 },
        { true, 16, 60, 1.0f, 0x9f, 60, 127 },
        { true, 17, 60, 1.0f, 0x9f, 60, 127 },
        { true, 5, 128 + 61, 1.0f, 0x94, 61, 127 },
        { true, 5, -1, 1.0f, 0x94, 127, 127 },
        { true, 2, 60, 0.5f, 0x91, 60, 64 },
        { true, 2, 60, 1.1f / 254.0f, 0x91, 60, 1 },
        { true, 2, 60, 0.9f / 254.0f, 0x91, 60, 0 },
        { false, 0, 60, 0.8f, 0x80, 60, 0 },
        { false, 40, 300, 0.8f, 0x8f, 300 & 0x7f, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << (c.noteOn ? "on" : "off") << ", channel " << c.channel << ", note "
                                         << c.note << ", velocity " << c.velocity);

        if (c.noteOn)
            listener.handleNoteOn (&p->m_keyboardState, c.channel, c.note, c.velocity);
        else
            listener.handleNoteOff (&p->m_keyboardState, c.channel, c.note, c.velocity);

        juce::MidiBuffer queued;
        p->m_midiCollector.removeNextBlockOfMessages (queued, r.blockSize);
        ASSERT_EQ (queued.getNumEvents(), 1);
        const auto message = (*queued.begin()).getMessage();
        ASSERT_EQ (message.getRawDataSize(), 3);
        EXPECT_EQ (message.getRawData()[0], c.status);
        EXPECT_EQ (message.getRawData()[1], c.data1);
        EXPECT_EQ (message.getRawData()[2], c.data2);
    }

    // In the synthesiser, a note-on whose velocity rounds to 0 releases the
    // key's note, and one that rounds to 1 starts a note.
    const auto voicePlaying = [&] (int note) -> juce::SynthesiserVoice*
    {
        for (int i = 0; i < p->m_synth.getNumVoices(); ++i)
            if (auto* v = p->m_synth.getVoice (i); v->isVoiceActive() && v->getCurrentlyPlayingNote() == note)
                return v;
        return nullptr;
    };

    p->m_keyboardState.noteOn (3, 64, 1.0f);
    r.block();
    auto* voice = voicePlaying (64);
    ASSERT_NE (voice, nullptr);
    EXPECT_TRUE (voice->isKeyDown());

    p->m_keyboardState.noteOn (3, 64, 0.9f / 254.0f);
    p->m_keyboardState.noteOn (3, 67, 1.1f / 254.0f);
    r.block();
    EXPECT_FALSE (voice->isKeyDown());
    ASSERT_NE (voicePlaying (67), nullptr);
    EXPECT_TRUE (voicePlaying (67)->isKeyDown());
}

TEST (BlockProcessing, GainLimitAndPublishedLevel)
{
    auto p = makeProcessor();
    setParameter (*p, ParameterIDs::volume, 6.0f);
    Renderer r (*p, 48000.0, 512);

    // Eight voices of the same note start in phase and sum far beyond full scale.
    for (int ch = 1; ch <= 8; ++ch)
        startNote (*p, 45, 1.0f, ch);
    r.block();
    auto loud = r.block();

    EXPECT_EQ (loud.getMagnitude (0, 0, loud.getNumSamples()), 1.0f);
    const auto* s = loud.getReadPointer (0);
    for (int i = 0; i < loud.getNumSamples(); ++i)
        ASSERT_TRUE (s[i] >= -1.0f && s[i] <= 1.0f);

    // A clipped square is a full-scale square (but for its interpolated
    // edges): the meter shows 0.9 for it.
    EXPECT_NEAR (p->m_outputLevel.load(), 0.9f, 0.01f);

    // The level is channel 0's RMS times the shape's factor.
    for (auto [id, factor] : { std::pair { ParameterIDs::oscShapeSine, 1.3f }, std::pair { ParameterIDs::oscShapeSaw, 1.5f },
                               std::pair { ParameterIDs::oscShapeTriangle, 1.5f } })
    {
        setParameter (*p, id, 1.0f);
        auto block = r.block();
        EXPECT_NEAR (p->m_outputLevel.load(), block.getRMSLevel (0, 0, block.getNumSamples()) * factor, 1e-5f) << id;
    }
}

TEST (BlockProcessing, EmptyBuffersPublishZero)
{
    auto p = makeProcessor();
    Renderer r (*p);
    r.noteOn (60);
    r.block();
    ASSERT_GT (p->m_outputLevel.load(), 0.0f);

    r.block ({}, 0);
    EXPECT_EQ (p->m_outputLevel.load(), 0.0f);

    r.block();
    ASSERT_GT (p->m_outputLevel.load(), 0.0f);

    juce::AudioBuffer<float> noChannels (0, 512);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 72, 1.0f), 0);
    {
        const juce::ScopedLock sl (p->getCallbackLock());
        p->processBlock (noChannels, midi);
    }
    EXPECT_EQ (p->m_outputLevel.load(), 0.0f);
    EXPECT_TRUE (p->m_keyboardState.isNoteOn (1, 72));
}

TEST (BlockProcessing, SampleRateChangeStopsNotesButRepeatDoesNot)
{
    auto p = makeProcessor();
    Renderer r (*p, 48000.0);
    r.noteOn (60);
    r.block();
    ASSERT_EQ (countActiveVoices (*p), 1);

    p->prepareToPlay (48000.0, 512);
    EXPECT_EQ (countActiveVoices (*p), 1);
    EXPECT_GT (r.block().getMagnitude (0, 0, 512), 0.0f);

    // A new rate stops the note: it releases and ends within the release time.
    const auto before = p->m_noteOffTimeMs.load();
    p->prepareToPlay (44100.0, 512);
    EXPECT_EQ (before, -1);
    EXPECT_NE (p->m_noteOffTimeMs.load(), -1);
    for (int i = 0; i < 10; ++i)
        r.block();
    EXPECT_EQ (countActiveVoices (*p), 0);
}

TEST (BlockProcessing, BitcrusherAmountCrossfadesTheLowPassOutput)
{
    // With the full amount the output is low-pass filtered: a bright sawtooth
    // at 2 kHz keeps far less of its upper harmonics.
    auto brightness = [] (float crush)
    {
        auto p = makeProcessor();
        setParameter (*p, ParameterIDs::oscShapeSaw, 1.0f);
        setParameter (*p, ParameterIDs::bitcrusher, crush);
        Renderer r (*p, 48000.0, 512);
        r.noteOn (95);
        const auto out = r.render (8);
        // Energy of the first difference relates to high-frequency content.
        double diff = 0.0, total = 0.0;
        for (size_t i = 2048; i < out.size(); ++i)
        {
            diff += std::pow (out[i] - out[i - 1], 2.0);
            total += std::pow (out[i], 2.0);
        }
        return diff / total;
    };

    const auto dry = brightness (0.0f);
    const auto wet = brightness (100.0f);
    EXPECT_LT (wet, dry * 0.5);
}

//==============================================================================
TEST (ParameterChanges, ValueMappings)
{
    auto p = makeProcessor();

    struct Case
    {
        const char* id;
        float value;
        std::function<float()> read;
        float expected;
    };
    const Case cases[] = {
        { ParameterIDs::attack, 0.0f, [&] { return p->m_attack.load(); }, 0.001f },
        { ParameterIDs::attack, 2.5f, [&] { return p->m_attack.load(); }, 2.5f },
        { ParameterIDs::decay, 0.0f, [&] { return p->m_decay.load(); }, 0.01f },
        { ParameterIDs::release, 0.0f, [&] { return p->m_release.load(); }, 0.001f },
        { ParameterIDs::sustain, 100.0f, [&] { return p->m_sustain.load(); }, 1.0f },
        { ParameterIDs::sustain, 0.0f, [&] { return p->m_sustain.load(); }, 0.0f },
        { ParameterIDs::volume, -60.0f, [&] { return p->m_volumeGain.load(); }, 0.001f },
        { ParameterIDs::volume, -12.0f, [&] { return p->m_volumeGain.load(); }, 0.25118864f },
        { ParameterIDs::volume, 6.0f, [&] { return p->m_volumeGain.load(); }, 1.9952623f },
        { ParameterIDs::pulsewidth, 0.0f, [&] { return p->m_pulseWidthExponent.load(); }, 1.0f },
        { ParameterIDs::pulsewidth, -50.0f, [&] { return p->m_pulseWidthExponent.load(); }, 3.8078866f },
        { ParameterIDs::pulsewidth, -100.0f, [&] { return p->m_pulseWidthExponent.load(); }, 14.5f },
        { ParameterIDs::pulsewidth, 100.0f, [&] { return p->m_pulseWidthExponent.load(); }, 14.5f },
        { ParameterIDs::vibratoIntensity, 100.0f, [&] { return p->m_vibratoDepth.load(); }, 15.0f },
        { ParameterIDs::vibratoIntensity, 0.0f, [&] { return p->m_vibratoDepth.load(); }, 0.0f },
        { ParameterIDs::vibratoFreq, 42.5f, [&] { return p->m_vibratoFreq.load(); }, 42.5f },
        { ParameterIDs::bitcrusher, 100.0f, [&] { return p->m_crushAmount.load(); }, 1.0f },
        { ParameterIDs::bitcrusher, 25.0f, [&] { return p->m_crushAmount.load(); }, 0.25f },
        { ParameterIDs::disableVelocity, 1.0f, [&] { return p->m_disableVelocity.load() ? 1.0f : 0.0f; }, 1.0f },
        { ParameterIDs::monophonic, 1.0f, [&] { return p->m_synth.isMonophonic() ? 1.0f : 0.0f; }, 1.0f },
    };

    for (const auto& c : cases)
    {
        // Start away from the value so the change is reported.
        auto* param = p->m_parameters.getParameter (c.id);
        param->setValueNotifyingHost (c.value > param->convertFrom0to1 (0.5f) ? 0.0f : 1.0f);
        setParameter (*p, c.id, c.value);
        EXPECT_NEAR (c.read(), c.expected, std::abs (c.expected) * 1e-6f + 1e-7f) << c.id << " = " << c.value;
    }

    // The mirror flag follows the sign of the pulse width; every voice gets both values.
    for (auto [value, mirrored] : { std::pair { -50.0f, true }, std::pair { 100.0f, false }, std::pair { -100.0f, true }, std::pair { 0.0f, false } })
    {
        setParameter (*p, ParameterIDs::pulsewidth, value);
        EXPECT_EQ (p->m_pulseWidthMirror.load(), mirrored) << value;
        for (int i = 0; i < 32; ++i)
        {
            EXPECT_EQ (voiceAt (*p, i)->getPulseWidthMirror(), mirrored);
            EXPECT_FLOAT_EQ (voiceAt (*p, i)->getPulseWidthExponent(), p->m_pulseWidthExponent.load());
        }
    }
}

TEST (ParameterChanges, ShapeSwitchesActAsOneChoicePerGroup)
{
    auto p = makeProcessor();

    struct Case
    {
        const char* id;
        int oscShape, lfoShape;
    };
    const Case cases[] = {
        { ParameterIDs::oscShapeSine, WaveShape::sine, WaveShape::triangle },
        { ParameterIDs::oscShapeSaw, WaveShape::sawtooth, WaveShape::triangle },
        { ParameterIDs::oscShapeTriangle, WaveShape::triangle, WaveShape::triangle },
        { ParameterIDs::oscShapeSquare, WaveShape::square, WaveShape::triangle },
        { ParameterIDs::lfoShapeSine, WaveShape::square, WaveShape::sine },
        { ParameterIDs::lfoShapeSaw, WaveShape::square, WaveShape::sawtooth },
        { ParameterIDs::lfoShapeSquare, WaveShape::square, WaveShape::square },
        { ParameterIDs::lfoShapeTriangle, WaveShape::square, WaveShape::triangle },
    };

    for (const auto& c : cases)
    {
        // A host can turn several switches of a group on; the last "on" wins.
        setParameter (*p, c.id, 0.0f);
        setParameter (*p, c.id, 1.0f);
        EXPECT_EQ (p->m_oscShape.load(), c.oscShape) << c.id;
        EXPECT_EQ (p->m_lfoShape.load(), c.lfoShape) << c.id;
        EXPECT_EQ (p->m_currentBitcrusherParams.load(), &QualeAudioProcessor::m_bitcrusherParams[(size_t) c.oscShape]);
        for (int i = 0; i < 32; ++i)
        {
            ASSERT_EQ (voiceAt (*p, i)->getWavetable(), p->m_oscWavetable.get());
            ASSERT_EQ (voiceAt (*p, i)->getLfoWavetable(), p->m_lfoWavetable.get());
        }
    }

    // Turning every oscillator switch off keeps the last shape.
    for (auto* id : { ParameterIDs::oscShapeSine, ParameterIDs::oscShapeSaw, ParameterIDs::oscShapeTriangle, ParameterIDs::oscShapeSquare })
        setParameter (*p, id, 0.0f);
    EXPECT_EQ (p->m_oscShape.load(), WaveShape::square);
    EXPECT_NE (p->m_oscWavetable, nullptr);
}

TEST (ParameterChanges, ReselectingTheCurrentShapeBuildsNothing)
{
    auto p = makeProcessor();
    Renderer r (*p);
    startNote (*p, 60);
    r.block();

    const auto* osc = p->m_oscWavetable.get();
    const auto* lfo = p->m_lfoWavetable.get();

    setParameter (*p, ParameterIDs::oscShapeSquare, 0.0f);
    setParameter (*p, ParameterIDs::oscShapeSquare, 1.0f);
    setParameter (*p, ParameterIDs::lfoShapeTriangle, 0.0f);
    setParameter (*p, ParameterIDs::lfoShapeTriangle, 1.0f);

    EXPECT_EQ (p->m_oscWavetable.get(), osc);
    EXPECT_EQ (p->m_lfoWavetable.get(), lfo);
    EXPECT_EQ (countActiveVoices (*p), 1);

    // The filter was not reset: the output goes on exactly as it would have.
    auto reference = makeProcessor();
    Renderer rr (*reference);
    startNote (*reference, 60);
    rr.block();
    setParameter (*p, ParameterIDs::bitcrusher, 100.0f);
    setParameter (*reference, ParameterIDs::bitcrusher, 100.0f);
    r.render (4);
    rr.render (4);

    setParameter (*p, ParameterIDs::oscShapeSquare, 0.0f);
    setParameter (*p, ParameterIDs::oscShapeSquare, 1.0f);
    const auto a = r.render (2);
    const auto b = rr.render (2);
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ (a[i], b[i]) << i;
}

TEST (ParameterChanges, ShapeChangeWhileNotesSoundKeepsThemSounding)
{
    auto p = makeProcessor();
    Renderer r (*p);
    r.noteOn (60);
    r.block();

    setParameter (*p, ParameterIDs::oscShapeSine, 1.0f);
    setParameter (*p, ParameterIDs::lfoShapeSaw, 1.0f);
    EXPECT_EQ (countActiveVoices (*p), 1);
    EXPECT_GT (r.block().getMagnitude (0, 0, 512), 0.01f);
}

TEST (ParameterChanges, EnvelopeChangesSilenceEveryVoiceAtOnce)
{
    for (auto [id, value] : { std::pair { ParameterIDs::attack, 0.5f }, std::pair { ParameterIDs::decay, 3.0f },
                              std::pair { ParameterIDs::sustain, 40.0f }, std::pair { ParameterIDs::release, 2.0f } })
    {
        SCOPED_TRACE (id);
        auto p = makeProcessor();
        Renderer r (*p);
        r.block (midiWith ({ juce::MidiMessage::noteOn (1, 60, 1.0f), juce::MidiMessage::noteOn (1, 64, 1.0f) }));
        r.block();
        ASSERT_EQ (countActiveVoices (*p), 2);
        ASSERT_NE (p->m_lastVoice.load(), nullptr);
        const auto noteOff = p->m_noteOffTimeMs.load();

        setParameter (*p, id, value);

        EXPECT_EQ (countActiveVoices (*p), 0);
        EXPECT_EQ (p->m_lastVoice.load(), nullptr);
        EXPECT_EQ (p->m_noteOffTimeMs.load(), noteOff);

        // The keys are still held, but stay silent until struck again. The
        // output filter may ring out for a moment; after that, nothing.
        r.block();
        EXPECT_EQ (r.block().getMagnitude (0, 0, 512), 0.0f);
        EXPECT_TRUE (p->m_keyboardState.isNoteOn (1, 60));

        for (int i = 0; i < 32; ++i)
        {
            const auto& env = voiceAt (*p, i)->getEnvelopeParameters();
            EXPECT_FLOAT_EQ (env.attack, p->m_attack.load());
            EXPECT_FLOAT_EQ (env.decay, p->m_decay.load());
            EXPECT_FLOAT_EQ (env.sustain, p->m_sustain.load());
            EXPECT_FLOAT_EQ (env.release, p->m_release.load());
        }
    }
}

TEST (ParameterChanges, MonophonicConfinesNewNotesToTheFirstVoice)
{
    auto p = makeProcessor();
    Renderer r (*p);
    r.noteOn (60);
    r.noteOn (64);
    r.block();
    ASSERT_EQ (countActiveVoices (*p), 2);

    // Switching on leaves sounding voices alone.
    setParameter (*p, ParameterIDs::monophonic, 1.0f);
    EXPECT_EQ (countActiveVoices (*p), 2);

    r.noteOn (67);
    r.noteOn (72);
    r.block();
    EXPECT_EQ (voiceAt (*p, 0)->getCurrentlyPlayingNote(), 72);
    EXPECT_EQ (countActiveVoices (*p), 2);
}

TEST (ParameterChanges, EveryAutomatedParameterChangesTheSound)
{
    struct Case
    {
        const char* id;
        float value;
    };
    const Case cases[] = {
        { ParameterIDs::bitcrusher, 60.0f },       { ParameterIDs::attack, 0.3f },
        { ParameterIDs::decay, 0.05f },            { ParameterIDs::sustain, 30.0f },
        { ParameterIDs::release, 1.0f },           { ParameterIDs::oscShapeSine, 1.0f },
        { ParameterIDs::oscShapeTriangle, 1.0f },  { ParameterIDs::oscShapeSaw, 1.0f },
        { ParameterIDs::lfoShapeSine, 1.0f },      { ParameterIDs::lfoShapeSquare, 1.0f },
        { ParameterIDs::lfoShapeSaw, 1.0f },       { ParameterIDs::monophonic, 1.0f },
        { ParameterIDs::disableVelocity, 1.0f },   { ParameterIDs::volume, -3.0f },
        { ParameterIDs::vibratoIntensity, 80.0f }, { ParameterIDs::vibratoFreq, 4.0f },
        { ParameterIDs::pulsewidth, -70.0f },
    };

    // A chord played softly, with some vibrato so that the LFO's shape and
    // rate are heard, and a sustain below full so that the decay is. The
    // parameter is set before the notes start, so envelope changes take
    // effect on the notes that follow.
    auto play = [] (const Case* change)
    {
        auto p = makeProcessor();
        setParameter (*p, ParameterIDs::vibratoIntensity, 40.0f);
        setParameter (*p, ParameterIDs::sustain, 50.0f);
        if (change != nullptr)
            setParameter (*p, change->id, change->value);
        Renderer r (*p);
        for (auto note : { 48, 55, 60 })
            startNote (*p, note, 0.5f);
        auto out = r.render (40);
        for (auto note : { 48, 55, 60 })
            stopNote (*p, note);
        const auto tail = r.render (20);
        out.insert (out.end(), tail.begin(), tail.end());
        return out;
    };

    const auto reference = play (nullptr);
    ASSERT_EQ (reference, play (nullptr));

    for (const auto& c : cases)
    {
        const auto changed = play (&c);
        double difference = 0.0;
        for (size_t i = 0; i < reference.size(); ++i)
            difference += std::abs (reference[i] - changed[i]);
        EXPECT_GT (difference, 1.0) << c.id;
    }
}

TEST (ParameterChanges, ChangesFromAnotherThreadReachTheEngine)
{
    auto p = makeProcessor();
    Renderer r (*p);
    r.noteOn (60);

    std::thread automation ([&]
                            {
                                for (int i = 0; i < 200; ++i)
                                {
                                    setParameter (*p, ParameterIDs::pulsewidth, (float) (i % 200) - 100.0f);
                                    setParameter (*p, (i % 2) ? ParameterIDs::oscShapeSaw : ParameterIDs::oscShapeSine, 1.0f);
                                    setParameter (*p, ParameterIDs::volume, (float) -(i % 60));
                                }
                                setParameter (*p, ParameterIDs::oscShapeTriangle, 1.0f);
                                setParameter (*p, ParameterIDs::volume, -6.0f);
                            });

    for (int i = 0; i < 200; ++i)
    {
        auto block = r.block();
        for (int s = 0; s < block.getNumSamples(); ++s)
            ASSERT_TRUE (std::isfinite (block.getSample (0, s)) && std::abs (block.getSample (0, s)) <= 1.0f);
    }
    automation.join();

    EXPECT_EQ (p->m_oscShape.load(), WaveShape::triangle);
    EXPECT_FLOAT_EQ (p->m_volumeGain.load(), juce::Decibels::decibelsToGain (-6.0f));

    // Without an editor the other thread marks and posts nothing.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_FALSE (p->m_editorUpdater.hueDirty.load());
}

//==============================================================================
TEST (BlockProcessing, BlocksLongerThanPreparedAreProcessedWhole)
{
    // The same notes in the same calls, once on a processor prepared for the
    // whole block and once on one prepared for less, which has to take its
    // filter and mixer through the block in pieces. With the bitcrusher at
    // 60 % the output is the mix of the filtered and the dry signal, so every
    // piece of both paths shows in the samples.
    auto render = [] (int preparedSize, int blockSize)
    {
        auto p = makeProcessor();
        setParameter (*p, ParameterIDs::bitcrusher, 60.0f);
        Renderer r (*p, 48000.0, preparedSize);
        startNote (*p, 52);
        startNote (*p, 59, 0.6f);
        std::vector<float> out;
        for (int b = 0; b < 2; ++b)
        {
            auto block = r.block ({}, blockSize);
            out.insert (out.end(), block.getReadPointer (1), block.getReadPointer (1) + blockSize);
        }
        return out;
    };

    struct Case
    {
        int preparedSize, blockSize;
    };

    // Whole pieces, a short last piece, and pieces of an odd size.
    for (auto c : { Case { 512, 2048 }, Case { 512, 2148 }, Case { 1000, 4103 } })
    {
        SCOPED_TRACE (testing::Message() << c.blockSize << " samples prepared for " << c.preparedSize);
        const auto whole = render (c.blockSize, c.blockSize);
        const auto pieces = render (c.preparedSize, c.blockSize);
        ASSERT_GT (peak (whole), 0.01f);
        ASSERT_EQ (pieces.size(), whole.size());
        const auto firstDifference = std::mismatch (pieces.begin(), pieces.end(), whole.begin()).first - pieces.begin();
        EXPECT_EQ ((size_t) firstDifference, whole.size()) << "the samples differ from " << firstDifference << " on";
    }
}

TEST (BlockProcessing, UnpreparedOrWiderBuffersStayInBounds)
{
    // A block before any preparation renders nothing and touches nothing.
    {
        auto p = makeProcessor();
        juce::AudioBuffer<float> buffer (2, 1024);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0);
        const juce::ScopedLock sl (p->getCallbackLock());
        p->processBlock (buffer, midi);
        p->processBlock (buffer, midi);
        EXPECT_EQ (buffer.getMagnitude (0, 1024), 0.0f);
    }

    // Prepared for mono, handed six channels: every channel carries the
    // processed signal of channel 0.
    {
        auto p = makeProcessor();
        Renderer r (*p, 48000.0, 256, 1);
        setParameter (*p, ParameterIDs::bitcrusher, 50.0f);
        startNote (*p, 64);
        r.numChannels = 6;
        for (int i = 0; i < 4; ++i)
        {
            auto block = r.block ({}, 1000);
            for (int ch = 1; ch < 6; ++ch)
                for (int s = 0; s < 1000; ++s)
                    ASSERT_EQ (block.getSample (ch, s), block.getSample (0, s));
            EXPECT_GT (block.getMagnitude (0, 0, 1000), 0.0f);
        }
    }
}

//==============================================================================
TEST (Concurrency, TwoAutomationThreadsWhileAnotherRenders)
{
    auto p = makeProcessor();
    Renderer r (*p, 48000.0, 128);
    std::atomic<bool> running { true };

    std::thread audio ([&]
                       {
                           int block = 0;
                           while (running.load())
                           {
                               juce::MidiBuffer midi;
                               if (block % 8 == 0)
                                   midi.addEvent (juce::MidiMessage::noteOn (1, 40 + (block / 8) % 40, 0.8f), 0);
                               if (block % 8 == 5)
                                   midi.addEvent (juce::MidiMessage::noteOff (1, 40 + (block / 8) % 40), 3);
                               auto out = r.block (midi);
                               for (int s = 0; s < out.getNumSamples(); ++s)
                                   ASSERT_TRUE (std::isfinite (out.getSample (0, s)) && std::abs (out.getSample (0, s)) <= 1.0f);
                               ++block;
                           }
                       });

    std::thread shapes ([&]
                        {
                            const char* ids[] = { ParameterIDs::oscShapeSine, ParameterIDs::oscShapeSaw, ParameterIDs::lfoShapeSquare,
                                                  ParameterIDs::oscShapeTriangle, ParameterIDs::lfoShapeSine, ParameterIDs::oscShapeSquare };
                            for (int i = 0; i < 600; ++i)
                            {
                                setParameter (*p, ids[i % 6], (i / 6) % 2 == 0 ? 1.0f : 0.0f);
                                setParameter (*p, ParameterIDs::monophonic, (float) (i % 2));
                            }
                        });

    std::thread envelope ([&]
                          {
                              for (int i = 0; i < 600; ++i)
                              {
                                  setParameter (*p, ParameterIDs::attack, 0.001f * (float) (i % 50));
                                  setParameter (*p, ParameterIDs::pulsewidth, (float) (i % 200) - 100.0f);
                                  setParameter (*p, ParameterIDs::bitcrusher, (float) (i % 100));
                                  setParameter (*p, ParameterIDs::vibratoIntensity, (float) (i % 100));
                              }
                          });

    shapes.join();
    envelope.join();
    running.store (false);
    audio.join();

    // Every value the threads left behind is the engine's.
    EXPECT_FLOAT_EQ (p->m_attack.load(), juce::jmax (0.001f, getParameter (*p, ParameterIDs::attack)));
    EXPECT_FLOAT_EQ (p->m_crushAmount.load(), getParameter (*p, ParameterIDs::bitcrusher) / 100.0f);
    for (int i = 0; i < p->m_synth.getNumVoices(); ++i)
        ASSERT_EQ (dynamic_cast<SynthVoice*> (p->m_synth.getVoice (i))->getWavetable(), p->m_oscWavetable.get());

    // Nothing is left for the message thread without an editor.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}

//==============================================================================
TEST (BlockProcessing, NoVoiceOutlivesItsKeyWhenItsNoteOffIsDropped)
{
    // Each case ends with the key up in the keyboard state while its note-off
    // (or the note itself) never left the collector. A host's reset
    // re-prepares at the same rate; the collector also discards what waited
    // longer than 32 blocks of the size it is asked for. Blocks are long here
    // (32 of them last 2.7 s), so that nothing else is discarded however
    // slowly the test runs.
    using juce::MidiMessage;

    struct Case
    {
        const char* name;
        std::vector<std::vector<MidiMessage>> hostBlocks; // one block each
        bool prepareAgain;
        int sleepMs; // before a short block that follows the last one
    };

    const Case cases[] = {
        { "note-off in the last block before a reset", { { MidiMessage::noteOn (1, 60, 1.0f) }, {}, { MidiMessage::noteOff (1, 60) } }, true, 0 },
        { "all-notes-off in the last block before a reset", { { MidiMessage::noteOn (2, 60, 1.0f) }, {}, { MidiMessage::allNotesOff (2) } }, true, 0 },
        { "note-on and all-notes-off in one block before a reset",
          { { MidiMessage::noteOn (1, 60, 1.0f), MidiMessage::allNotesOff (1) } }, true, 0 },
        { "note-off that waited too long in the collector", { { MidiMessage::noteOn (1, 60, 1.0f) }, {}, { MidiMessage::noteOff (1, 60) } }, false, 60 },
    };

    constexpr int blockSize = 4096;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        auto p = makeProcessor();
        Renderer r (*p, 48000.0, blockSize);

        for (const auto& messages : c.hostBlocks)
        {
            juce::MidiBuffer midi;
            for (const auto& m : messages)
                midi.addEvent (m, 0);
            r.block (midi);
        }

        EXPECT_FALSE (p->m_keyboardState.isNoteOn (1, 60));

        if (c.prepareAgain)
            p->prepareToPlay (48000.0, blockSize);

        if (c.sleepMs > 0)
        {
            // 32 blocks of 16 samples last 10.7 ms.
            juce::Thread::sleep (c.sleepMs);
            r.block ({}, 16);
        }

        // The start-up release takes 0.1 s, under two blocks.
        for (int i = 0; i < 3; ++i)
            r.block();

        EXPECT_EQ (countActiveVoices (*p), 0);
        EXPECT_EQ (r.block().getMagnitude (0, 0, blockSize), 0.0f);

        // Later note-offs and all-notes-off for the key change nothing, and
        // the key plays again as usual.
        r.block (midiWith ({ MidiMessage::noteOff (1, 60), MidiMessage::allNotesOff (1) }));
        r.noteOn (60);
        r.block();
        EXPECT_EQ (countActiveVoices (*p), 1);
    }
}

TEST (BlockProcessing, HeldKeysKeepSoundingAcrossAPrepareAtTheSameRate)
{
    auto p = makeProcessor();
    Renderer r (*p, 48000.0, 512);

    r.noteOn (60);            // held on channel 1
    r.noteOn (64, 1.0f, 5);   // held on channel 5
    r.noteOn (67);
    r.noteOff (67);           // released in the block before the prepare
    r.block();

    p->prepareToPlay (48000.0, 512);

    for (int i = 0; i < 100; ++i) // about 1 s
        r.block();

    EXPECT_EQ (countActiveVoices (*p), 2);
    EXPECT_GT (r.block().getMagnitude (0, 0, 512), 0.1f);
    EXPECT_TRUE (p->m_keyboardState.isNoteOn (1, 60));

    r.noteOff (60);
    r.noteOff (64, 5);
    for (int i = 0; i < 12; ++i)
        r.block();
    EXPECT_EQ (countActiveVoices (*p), 0);
}

TEST (BlockProcessing, KeyReleasedWhileABlockRunsIsReleasedOnce)
{
    // The keyboard state lets a key go before it tells its listeners, and the
    // processor's listener queues the note-off. A listener ahead of the
    // processor's renders a block in that gap, as the audio thread can. The
    // voice takes one note-off: a second one would restart its release and
    // move the envelope display's play-head. Each note-off the voice takes
    // publishes its time; the test counts and clears them.
    struct Case
    {
        const char* name;
        bool prepareAfterTheGap; // drops the queued note-off
    };

    for (const auto c : { Case { "note-off queued in the gap", false }, Case { "note-off queued in the gap, then dropped", true } })
    {
        SCOPED_TRACE (c.name);

        auto p = makeProcessor();
        Renderer r (*p, 48000.0, 512);

        int noteOffs = 0;
        auto countNoteOffs = [&]
        {
            if (p->m_noteOffTimeMs.exchange (0) > 0)
                ++noteOffs;
        };

        struct BlockInTheGap : juce::MidiKeyboardState::Listener
        {
            std::function<void()> onNoteOff;
            void handleNoteOn (juce::MidiKeyboardState*, int, int, float) override {}
            void handleNoteOff (juce::MidiKeyboardState*, int, int, float) override { onNoteOff(); }
        } gap;

        gap.onNoteOff = [&]
        {
            EXPECT_FALSE (p->m_keyboardState.isNoteOn (1, 60));
            r.block();
            countNoteOffs();
        };

        // Listeners are called in the order they were added; the processor
        // listens privately, hence the cast.
        auto* processorListener = (juce::MidiKeyboardState::Listener*) p.get();
        p->m_keyboardState.removeListener (processorListener);
        p->m_keyboardState.addListener (&gap);
        p->m_keyboardState.addListener (processorListener);

        p->m_keyboardState.noteOn (1, 60, 1.0f);
        r.block();
        ASSERT_EQ (countActiveVoices (*p), 1);
        countNoteOffs();

        p->m_keyboardState.noteOff (1, 60, 0.0f);

        if (c.prepareAfterTheGap)
            p->prepareToPlay (48000.0, 512);

        // The start-up release takes 0.1 s, under ten blocks.
        for (int i = 0; i < 12; ++i)
        {
            r.block();
            countNoteOffs();
        }

        EXPECT_EQ (noteOffs, 1);
        EXPECT_EQ (countActiveVoices (*p), 0);

        p->m_keyboardState.removeListener (&gap);
    }
}

//==============================================================================
TEST (Bypass, NoteReleasedDuringTheBypassStaysSilentAfterIt)
{
    // While the host bypasses the instrument its voices render nothing, yet
    // the note-off or all-notes-off that came meanwhile must still end the
    // note.
    using juce::MidiMessage;

    struct Case
    {
        const char* name;
        MidiMessage release;
    };

    for (const auto& c : { Case { "note-off", MidiMessage::noteOff (1, 60) }, Case { "all-notes-off", MidiMessage::allNotesOff (1) } })
    {
        SCOPED_TRACE (c.name);

        // With the bitcrusher half in, the output filter is heard too.
        auto p = makeProcessor();
        setParameter (*p, ParameterIDs::bitcrusher, 50.0f);
        Renderer r (*p);
        r.noteOn (60);
        ASSERT_GT (peak (r.render (10)), 0.1f);

        for (int i = 0; i < 5; ++i)
        {
            const auto out = bypassedBlock (r, i == 2 ? midiWith ({ c.release }) : juce::MidiBuffer {});
            EXPECT_EQ (out.getMagnitude (0, out.getNumSamples()), 0.0f);
        }

        EXPECT_EQ (p->m_outputLevel.load(), 0.0f);
        EXPECT_FALSE (p->m_keyboardState.isNoteOn (1, 60));

        // The note ended with the bypass: nothing of it sounds when the
        // bypass ends, not even the output filter ringing with it, and
        // certainly nothing past the start-up release of 0.1 s.
        EXPECT_EQ (peak (r.render (60)), 0.0f);
        EXPECT_EQ (countActiveVoices (*p), 0);

        // The next note sounds as on a new processor: the bypass leaves
        // nothing behind in the voices or the output stage.
        auto fresh = makeProcessor();
        setParameter (*fresh, ParameterIDs::bitcrusher, 50.0f);
        Renderer f (*fresh);
        startNote (*p, 60);
        startNote (*fresh, 60);
        EXPECT_EQ (r.render (10), f.render (10));
    }
}

TEST (Bypass, NotesBroughtByABypassedBlockDoNotSoundAfterIt)
{
    // Hosts also call with blocks of no samples (to pass on parameter
    // changes, or between transport steps), with whatever MIDI they carry.
    using juce::MidiMessage;

    for (const auto numSamples : { 0, 512 })
    {
        for (const auto released : { false, true })
        {
            SCOPED_TRACE (std::to_string (numSamples) + " samples" + (released ? ", note-on, then note-off" : ", note-on"));

            auto p = makeProcessor();
            Renderer r (*p);
            r.render (2);

            auto out = bypassedBlock (r, midiWith ({ MidiMessage::noteOn (1, 60, 0.8f) }), numSamples);
            EXPECT_EQ (out.getMagnitude (0, out.getNumSamples()), 0.0f);

            // A note-off a few milliseconds later, in a block of its own:
            // were both kept, the note would sound for its release time.
            if (released)
            {
                juce::Thread::sleep (5);
                out = bypassedBlock (r, midiWith ({ MidiMessage::noteOff (1, 60) }), numSamples);
                EXPECT_EQ (out.getMagnitude (0, out.getNumSamples()), 0.0f);
            }

            EXPECT_EQ (p->m_keyboardState.isNoteOn (1, 60), ! released);

            EXPECT_EQ (peak (r.render (20)), 0.0f);
            EXPECT_EQ (countActiveVoices (*p), 0);
        }
    }
}

TEST (Bypass, OnScreenKeysPlayedDuringTheBypassDoNotSoundAfterIt)
{
    auto p = makeProcessor();
    Renderer r (*p);

    // Keys played on the on-screen keyboard between bypassed blocks; the
    // last one is still held when the bypass ends.
    for (int k = 0; k < 4; ++k)
    {
        p->m_keyboardState.noteOn (1, 72 + k, 0.8f);
        bypassedBlock (r);

        if (k < 3)
            p->m_keyboardState.noteOff (1, 72 + k, 0.0f);
        bypassedBlock (r);
    }

    EXPECT_TRUE (p->m_keyboardState.isNoteOn (1, 75));

    EXPECT_EQ (peak (r.render (20)), 0.0f);
    EXPECT_EQ (countActiveVoices (*p), 0);

    // Struck again, the key sounds.
    p->m_keyboardState.noteOff (1, 75, 0.0f);
    p->m_keyboardState.noteOn (1, 75, 0.8f);
    r.block();
    EXPECT_GT (peak (r.render (2)), 0.0f);
}
