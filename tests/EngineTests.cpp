#include "TestHelpers.h"

#include "engine/SynthSound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace testing_helpers;

namespace
{
// Renders the processor's voices alone, before the output stage: what the
// synthesiser adds into an empty block.
std::vector<float> renderVoices (QualeAudioProcessor& p, int numSamples = 512)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    buffer.clear();
    const juce::ScopedLock sl (p.getCallbackLock());
    p.m_synth.renderNextBlock (buffer, juce::MidiBuffer(), 0, numSamples);
    return { buffer.getReadPointer (0), buffer.getReadPointer (0) + numSamples };
}

std::vector<float> channel0 (const juce::AudioBuffer<float>& buffer)
{
    return { buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples() };
}

// One synthesiser with one real voice and the values a processor shares with
// its voices, so that a test places notes and render calls exactly.
struct VoiceRig
{
    explicit VoiceRig (std::shared_ptr<Wavetable> table, int recordShape = WaveShape::square, double rate = 48000.0)
        : record (&QualeAudioProcessor::m_bitcrusherParams[(size_t) recordShape])
    {
        synth.addSound (new SynthSound());
        auto* voice = new SynthVoice (std::move (table), { 0.001f, 0.1f, 1.0f, 0.1f }, createTriangleWavetable (512));
        voice->setSharedValues (&lastVoice, &noteOnTimeMs, &noteOffTimeMs, &disableVelocity,
                                &crushAmount, &vibratoDepth, &vibratoFreq, &record);
        synth.addVoice (voice);
        synth.setCurrentPlaybackSampleRate (rate);
    }

    // One render call for samples [start, start + count) of a fresh buffer.
    std::vector<float> call (int bufferSize, int start, int count, const juce::MidiBuffer& midi = {})
    {
        juce::AudioBuffer<float> buffer (1, bufferSize);
        buffer.clear();
        synth.renderNextBlock (buffer, midi, start, count);
        return channel0 (buffer);
    }

    // Consecutive 512-sample calls, channel 0 joined.
    std::vector<float> render (int numBlocks, const juce::MidiBuffer& firstBlockMidi = {})
    {
        std::vector<float> out;
        for (int b = 0; b < numBlocks; ++b)
        {
            const auto block = call (512, 0, 512, b == 0 ? firstBlockMidi : juce::MidiBuffer());
            out.insert (out.end(), block.begin(), block.end());
        }
        return out;
    }

    std::atomic<SynthVoice*> lastVoice { nullptr };
    std::atomic<int64_t> noteOnTimeMs { 0 };
    std::atomic<int64_t> noteOffTimeMs { -1 };
    std::atomic<bool> disableVelocity { false };
    std::atomic<float> crushAmount { 0.0f };
    std::atomic<float> vibratoDepth { 0.0f };
    std::atomic<float> vibratoFreq { 15.0f };
    std::atomic<const BitcrusherParams*> record;
    Synth synth;
};

juce::MidiBuffer noteOnAtStart (int note, int wheel = 8192)
{
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::pitchWheel (1, wheel), 0);
    midi.addEvent (juce::MidiMessage::noteOn (1, note, 1.0f), 0);
    return midi;
}

// The largest magnitude in each window of the given length, the smallest of
// those: how far the level dips anywhere in the stretch.
float lowestWindowPeak (const std::vector<float>& samples, size_t from, size_t to, size_t window)
{
    auto lowest = std::numeric_limits<float>::max();
    for (auto start = from; start + window <= to; start += window / 2)
        lowest = std::min (lowest, peak (samples, start, start + window));
    return lowest;
}
} // namespace

//==============================================================================
TEST (Wavetables, GeneratorsFillOneCycle)
{
    struct Case
    {
        const char* name;
        std::function<std::shared_ptr<Wavetable> (int)> create;
        int size;
        bool invertOnMirror;
        std::vector<std::pair<int, float>> samples;
    };
    const Case cases[] = {
        { "sawtooth", createSawtoothWavetable, 512, true, { { 0, -1.0f }, { 128, -0.5f }, { 256, 0.0f }, { 511, 0.99609375f } } },
        { "triangle", createTriangleWavetable, 512, false, { { 0, 1.0f }, { 128, 0.0f }, { 256, -1.0f }, { 384, 0.0f }, { 511, 0.9921875f } } },
        { "triangle 128", createTriangleWavetable, 128, false, { { 0, 1.0f }, { 32, 0.0f }, { 64, -1.0f }, { 96, 0.0f }, { 127, 0.96875f } } },
        { "sine", createSinWavetable, 512, true, { { 0, 0.0f }, { 128, 1.0f }, { 384, -1.0f } } },
        { "square", createSquareWavetable, 512, true, { { 0, -1.0f }, { 255, -1.0f }, { 256, 1.0f }, { 511, 1.0f } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto table = c.create (c.size);
        ASSERT_NE (table, nullptr);
        EXPECT_EQ (table->size, (uint32_t) c.size);
        ASSERT_EQ (table->buffer.getNumChannels(), 1);
        ASSERT_EQ (table->buffer.getNumSamples(), c.size);
        EXPECT_EQ (table->invertOnMirror, c.invertOnMirror);

        for (const auto& [index, value] : c.samples)
            EXPECT_NEAR (table->buffer.getSample (0, index), value, 1e-6f) << "index " << index;
    }

    // The square holds only -1 and +1, flipping at the middle of the cycle.
    const auto square = createSquareWavetable (512);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ (square->buffer.getSample (0, i), i < 256 ? -1.0f : 1.0f) << i;
}

TEST (Wavetables, ReadInterpolatesMirrorsAndDistorts)
{
    const auto square = createSquareWavetable (512);
    const auto saw = createSawtoothWavetable (512);
    const auto triangle = createTriangleWavetable (512);

    enum class Expect
    {
        equal,
        between
    };

    struct Case
    {
        const char* what;
        const Wavetable& table;
        float phase, exponent;
        bool mirror;
        float expected;
        Expect expect = Expect::equal;
    };
    const Case cases[] = {
        { "start of the cycle", *square, 0.0f, 1.0f, false, -1.0f },
        { "mirrored start reads index 0, negated", *square, 0.0f, 1.0f, true, 1.0f },
        { "mirrored triangle is never negated", *triangle, 0.0f, 1.0f, true, 1.0f },
        { "between two samples", *saw, 100.25f, 1.0f, false, 0.75f * (100.0f / 256.0f - 1.0f) + 0.25f * (101.0f / 256.0f - 1.0f) },
        { "the last sample closes on the first", *saw, 511.5f, 1.0f, false, 0.5f * (0.99609375f - 1.0f) },
        { "mirrored, between samples", *saw, 100.25f, 1.0f, true, -(0.25f * (411.0f / 256.0f - 1.0f) + 0.75f * (412.0f / 256.0f - 1.0f)) },
        // Exponent 14.5: the low half of the square spans most of the cycle.
        { "distorted, still low", *square, 487.0f, 14.5f, false, -1.0f },
        { "distorted, rising edge", *square, 488.03f, 14.5f, false, 0.0f, Expect::between },
        { "distorted, high", *square, 488.2f, 14.5f, false, 1.0f },
        { "distorted, high near the end", *square, 511.9f, 14.5f, false, 1.0f },
        { "distorted, falling back to the start", *square, 511.97f, 14.5f, false, 0.0f, Expect::between },
        { "distorted and mirrored, short low stretch", *square, 10.0f, 14.5f, true, -1.0f },
        { "distorted and mirrored, then high", *square, 100.0f, 14.5f, true, 1.0f },
    };

    for (const auto& c : cases)
    {
        const auto* samples = c.table.buffer.getReadPointer (0);
        const auto s = c.table.getSample (samples, c.phase, c.exponent, c.mirror);
        if (c.expect == Expect::equal)
            EXPECT_NEAR (s, c.expected, 1e-6f) << c.what;
        else
            EXPECT_TRUE (s > -0.999f && s < 0.999f) << c.what << ": " << s;
    }
}

TEST (Wavetables, PulseWidthMovesTheSquaresEdge)
{
    // With exponent e the square stays low for 0.5^(1/e) of the cycle;
    // mirrored, it is low for the rest.
    const auto square = createSquareWavetable (512);
    const auto* samples = square->buffer.getReadPointer (0);

    struct Case
    {
        float exponent;
        bool mirror;
        double lowFraction;
    };
    const Case cases[] = {
        { 1.0f, false, 0.5 },
        { 3.8078866f, false, 0.8335 },
        { 14.5f, false, 0.9533 },
        { 3.8078866f, true, 0.1665 },
        { 14.5f, true, 0.0467 },
    };

    for (const auto& c : cases)
    {
        const int steps = 51200;
        int low = 0;
        for (int k = 0; k < steps; ++k)
            if (square->getSample (samples, (float) k * 512.0f / (float) steps, c.exponent, c.mirror) < 0.0f)
                ++low;
        EXPECT_NEAR ((double) low / steps, c.lowFraction, 0.002) << c.exponent << (c.mirror ? " mirrored" : "");
    }
}

//==============================================================================
TEST (Voices, NotesSoundAtTheirPitchAtEveryRate)
{
    struct Case
    {
        int note;
        double rate, hertz;
    };
    const Case cases[] = {
        { 57, 48000.0, 220.0 },
        { 69, 48000.0, 440.0 },
        { 81, 48000.0, 880.0 },
        { 69, 44100.0, 440.0 },
        { 81, 96000.0, 880.0 },
    };

    for (const auto& c : cases)
    {
        auto p = makeProcessor();
        Renderer r (*p, c.rate);
        r.noteOn (c.note);
        const auto out = r.render ((int) (c.rate / 512.0) + 2);
        EXPECT_NEAR (zeroCrossingFrequency (out, c.rate, 1024), c.hertz, c.hertz * 2e-4) << "note " << c.note << " at " << c.rate;
    }
}

TEST (Voices, PitchWheelBendsAnOctaveEachWay)
{
    struct Case
    {
        int wheel;
        double ratio;
    };
    const Case cases[] = {
        { 0, 0.5 },
        { 4096, std::pow (2.0, -0.5) },
        { 8192, 1.0 },
        { 8193, std::pow (2.0, 1.0 / 8191.0) },
        { 12288, std::pow (2.0, 4096.0 / 8191.0) },
        { 16383, 2.0 },
    };

    auto measure = [] (int wheel, bool moveWhileHeld)
    {
        VoiceRig rig (createSinWavetable (512));
        if (moveWhileHeld)
        {
            rig.render (2, noteOnAtStart (69));
            juce::MidiBuffer move;
            move.addEvent (juce::MidiMessage::pitchWheel (1, wheel), 0);
            rig.render (1, move);
        }
        else
        {
            rig.render (1, noteOnAtStart (69, wheel));
        }
        return zeroCrossingFrequency (rig.render (200), 48000.0);
    };

    const auto centre = measure (8192, false);
    ASSERT_NEAR (centre, 440.0, 0.01);

    for (const auto& c : cases)
    {
        EXPECT_NEAR (measure (c.wheel, false) / centre, c.ratio, 2e-5) << "wheel " << c.wheel << " at note start";
        EXPECT_NEAR (measure (c.wheel, true) / centre, c.ratio, 2e-5) << "wheel " << c.wheel << " moved while held";
    }
}

TEST (Voices, VelocityAndTheVelocitySwitch)
{
    struct Case
    {
        bool ignoreVelocity;
        float velocity, expectedGain;
    };
    const Case cases[] = {
        { false, 1.0f, 1.0f },
        { false, 0.3f, 38.0f / 127.0f }, // the host's byte is 38
        { true, 0.3f, 1.0f },
        { true, 1.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        auto p = makeProcessor();
        setParameter (*p, ParameterIDs::disableVelocity, c.ignoreVelocity ? 1.0f : 0.0f);
        Renderer r (*p);
        r.noteOn (60, c.velocity);
        const auto out = r.render (4);

        // The square at sustain: every sample but the edges is +-velocity x volume.
        EXPECT_NEAR (peak (out, 1024), c.expectedGain * p->m_volumeGain.load(), 1e-6f)
            << c.velocity << (c.ignoreVelocity ? " ignored" : "");
    }

    // The switch acts on the next note, not on one that sounds.
    auto p = makeProcessor();
    Renderer r (*p);
    r.noteOn (60, 0.3f);
    r.block();
    ASSERT_EQ (countActiveVoices (*p), 1);
    setParameter (*p, ParameterIDs::disableVelocity, 1.0f);
    EXPECT_NEAR (peak (r.render (4), 1024), 38.0f / 127.0f * p->m_volumeGain.load(), 1e-6f);
}

TEST (Voices, BitcrusherCrossfadesQuantisesAndHolds)
{
    // The square shape's record: 2 bits (steps of 0.25), each crushed sample
    // held for 7 samples. A sawtooth at 880 Hz shows every step.
    const auto render = [] (float amount, int start, int count)
    {
        VoiceRig rig (createSawtoothWavetable (512), WaveShape::square);
        rig.crushAmount = amount;
        rig.render (2, noteOnAtStart (81));
        return rig.call (start + count, start, count);
    };

    for (auto [start, count] : { std::pair { 0, 200 }, std::pair { 3, 200 }, std::pair { 7, 100 }, std::pair { 12, 333 } })
    {
        SCOPED_TRACE (testing::Message() << "call from " << start);
        const auto clean = render (0.0f, start, count);
        const auto crushed = render (1.0f, start, count);
        const auto half = render (0.5f, start, count);

        const auto firstTake = (start + 6) / 7 * 7;
        float held = 0.0f;
        int changes = 0;
        for (int i = start; i < start + count; ++i)
        {
            // The amount crossfades the clean and the crushed signal.
            ASSERT_NEAR (half[(size_t) i], 0.5f * clean[(size_t) i] + 0.5f * crushed[(size_t) i], 1e-6f) << i;

            if (i < firstTake)
            {
                // Before the call's first multiple of 7 nothing has been taken yet.
                ASSERT_EQ (crushed[(size_t) i], 0.0f) << i;
                continue;
            }

            if (i % 7 == 0)
            {
                // A new value: the clean one rounded toward zero to a step of 0.25.
                const auto q = crushed[(size_t) i];
                const auto s = clean[(size_t) i];
                ASSERT_EQ (std::fmod (q, 0.25f), 0.0f) << i;
                ASSERT_LE (std::abs (q), std::abs (s)) << i;
                ASSERT_LT (std::abs (s) - std::abs (q), 0.25f) << i;
                ASSERT_TRUE (juce::exactlyEqual (q, 0.0f) || (q < 0.0f) == (s < 0.0f)) << i;
                changes += juce::exactlyEqual (q, held) ? 0 : 1;
                held = q;
            }

            ASSERT_EQ (crushed[(size_t) i], held) << i;
        }

        // The clean signal moves every sample; the crushed one only in steps.
        EXPECT_GT (changes, count / 14);
        for (int i = start + 1; i < start + count; ++i)
            ASSERT_NE (clean[(size_t) i], clean[(size_t) i - 1]) << i;
    }
}

TEST (Voices, EnvelopeEndFreesTheVoiceWithinTheCall)
{
    auto p = makeProcessor();
    Renderer r (*p);

    const auto before = juce::Time::currentTimeMillis();
    startNote (*p, 60);
    startNote (*p, 64);
    r.block();
    auto* first = voiceAt (*p, 0);
    auto* second = voiceAt (*p, 1);
    EXPECT_EQ (p->m_lastVoice.load(), second);
    EXPECT_GE (p->m_noteOnTimeMs.load(), before);
    EXPECT_LE (p->m_noteOnTimeMs.load(), juce::Time::currentTimeMillis());
    EXPECT_EQ (p->m_noteOffTimeMs.load(), -1);

    // Releasing a voice that is not the latest publishes nothing, and its
    // end leaves the latest voice in place.
    stopNote (*p, 60);
    EXPECT_EQ (p->m_noteOffTimeMs.load(), -1);
    r.render (12);
    EXPECT_FALSE (first->isVoiceActive());
    EXPECT_EQ (p->m_lastVoice.load(), second);

    // The latest voice's release: 0.1 s, 4800 samples from the block start,
    // so it ends at sample 192 of the tenth block.
    r.block();
    stopNote (*p, 64);
    const auto noteOff = p->m_noteOffTimeMs.load();
    EXPECT_GE (noteOff, p->m_noteOnTimeMs.load());

    for (int b = 0; b < 9; ++b)
    {
        r.block();
        ASSERT_TRUE (second->isVoiceActive()) << b;
    }

    const auto last = channel0 (r.block());
    size_t lastSound = 0;
    for (size_t i = 0; i < last.size(); ++i)
        if (! juce::exactlyEqual (last[i], 0.0f))
            lastSound = i;
    EXPECT_NEAR ((double) lastSound, 191.0, 2.0);
    EXPECT_GT (peak (last, 0, 150), 0.0f);

    EXPECT_FALSE (second->isVoiceActive());
    EXPECT_EQ (second->getPhase(), 0.0f);
    EXPECT_EQ (second->getLfoPhase(), 0.0f);
    EXPECT_EQ (p->m_lastVoice.load(), nullptr);
    EXPECT_EQ (p->m_noteOffTimeMs.load(), noteOff);
}

TEST (Voices, AttackTimeIsInSecondsAtEveryRate)
{
    for (auto rate : { 48000.0, 44100.0 })
    {
        auto p = makeProcessor();
        setParameter (*p, ParameterIDs::attack, 1.0f);
        Renderer r (*p, rate);
        startNote (*p, 45);
        const auto out = r.render ((int) (1.2 * rate / 512.0));

        const auto full = p->m_volumeGain.load();
        size_t reached = 0;
        while (reached < out.size() && std::abs (out[reached]) < full * 0.999999f)
            ++reached;

        // The framework's envelope sums its steps in single precision, which
        // moves the end by a few hundredths of a percent.
        EXPECT_NEAR ((double) reached, rate, rate * 1e-3) << rate;
        EXPECT_NEAR (peak (out, (size_t) (rate / 2) - 200, (size_t) (rate / 2) + 200), full * 0.5f, full * 0.01f) << rate;
    }
}

TEST (Voices, MonophonicRetriggerKeepsTheEnvelopeGoing)
{
    auto p = makeProcessor();
    setParameter (*p, ParameterIDs::oscShapeSine, 1.0f);
    setParameter (*p, ParameterIDs::monophonic, 1.0f);
    Renderer r (*p);
    const auto full = p->m_volumeGain.load();

    r.noteOn (57);
    const auto low = r.render (8);
    EXPECT_NEAR (zeroCrossingFrequency (low, r.sampleRate, 1024), 220.0, 0.1);

    // A second key moves the one voice to the new pitch without a new attack.
    r.noteOn (69);
    const auto moved = r.render (20);
    EXPECT_EQ (countActiveVoices (*p), 1);
    EXPECT_EQ (voiceAt (*p, 0)->getCurrentlyPlayingNote(), 69);
    EXPECT_GT (lowestWindowPeak (moved, 0, moved.size(), 256), full * 0.99f);
    EXPECT_NEAR (zeroCrossingFrequency (moved, r.sampleRate, 1024), 440.0, 0.1);

    // Releasing the first key changes nothing; releasing the second does.
    r.noteOff (57);
    EXPECT_GT (lowestWindowPeak (r.render (10), 0, 5120, 256), full * 0.99f);
    EXPECT_EQ (p->m_noteOffTimeMs.load(), -1);
    EXPECT_TRUE (voiceAt (*p, 0)->isVoiceActive());

    r.noteOff (69);
    r.render (12);
    EXPECT_NE (p->m_noteOffTimeMs.load(), -1);
    EXPECT_EQ (countActiveVoices (*p), 0);
}

TEST (Voices, VibratoStartsAtTheLfoTablesFirstSample)
{
    auto p = makeProcessor();
    setParameter (*p, ParameterIDs::oscShapeSine, 1.0f);
    setParameter (*p, ParameterIDs::vibratoIntensity, 50.0f); // 7.5 Hz deep
    Renderer r (*p);
    startNote (*p, 69);
    r.render (7);
    auto* voice = voiceAt (*p, 0);
    EXPECT_NE (voice->getLfoPhase(), 0.0f);

    // Depth 0: no vibrato, and the LFO phase is back at 0 after the call.
    setParameter (*p, ParameterIDs::vibratoIntensity, 0.0f);
    EXPECT_NEAR (zeroCrossingFrequency (r.render (1), r.sampleRate), 440.0, 0.3);
    EXPECT_EQ (voice->getLfoPhase(), 0.0f);

    // Turned up again, the first call reads the triangle's first sample, +1:
    // the pitch rises by the full depth, then the LFO moves on.
    setParameter (*p, ParameterIDs::vibratoIntensity, 50.0f);
    EXPECT_NEAR (zeroCrossingFrequency (r.render (1), r.sampleRate), 447.5, 0.3);
    EXPECT_NEAR (voice->getLfoPhase(), 512.0f / 15.0f, 1e-3f);
}

TEST (Voices, DeepVibratoOnLowNotesStaysInTheCycle)
{
    // 15 Hz of vibrato below notes of 8 and 16 Hz drives the frequency below
    // zero for part of each LFO cycle; the phase must stay in the table.
    for (auto [note, pulseWidth] : { std::pair { 0, 50.0f }, std::pair { 0, -50.0f }, std::pair { 12, 100.0f }, std::pair { 0, 0.0f } })
    {
        SCOPED_TRACE (testing::Message() << "note " << note << ", pulse width " << pulseWidth);
        auto p = makeProcessor();
        setParameter (*p, ParameterIDs::vibratoIntensity, 100.0f);
        setParameter (*p, ParameterIDs::vibratoFreq, 4.0f);
        setParameter (*p, ParameterIDs::pulsewidth, pulseWidth);
        Renderer r (*p);
        startNote (*p, note);

        for (int b = 0; b < 64; ++b)
        {
            for (auto s : renderVoices (*p))
                ASSERT_TRUE (std::isfinite (s) && std::abs (s) <= 1.0f) << "block " << b << ": " << s;

            const auto phase = voiceAt (*p, 0)->getPhase();
            ASSERT_TRUE (phase >= 0.0f && phase < 512.0f) << "block " << b << ": " << phase;
        }
    }
}

TEST (Voices, EachProcessorCrushesWithItsOwnRecord)
{
    // Sawtooth holds each crushed sample for 4 samples, sine for 10. The
    // second processor selects its shape last; the first must not follow it.
    auto saw = makeProcessor();
    setParameter (*saw, ParameterIDs::oscShapeSaw, 1.0f);
    auto sine = makeProcessor();
    setParameter (*sine, ParameterIDs::oscShapeSine, 1.0f);

    for (auto [p, hold] : { std::pair { saw.get(), 4 }, std::pair { sine.get(), 10 } })
    {
        SCOPED_TRACE (testing::Message() << "hold " << hold);
        setParameter (*p, ParameterIDs::bitcrusher, 100.0f);
        Renderer r (*p);
        startNote (*p, 81);
        r.render (2);

        const auto out = renderVoices (*p);
        int changes = 0;
        for (size_t i = 1; i < out.size(); ++i)
        {
            if (! juce::exactlyEqual (out[i], out[i - 1]))
            {
                ASSERT_EQ (i % (size_t) hold, 0u) << "changed at " << i;
                ++changes;
            }
        }
        EXPECT_GT (changes, 20);
    }
}

//==============================================================================
TEST (OutputStage, IsTheVoicesSumCrossfadedWithItsLowPass)
{
    // One processor plays through its output stage; a twin, fed the same
    // notes and settings, gives the voices' sum. A filter set from the square
    // shape's record gives the low-pass of that sum.
    auto p = makeProcessor();
    auto twin = makeProcessor();
    Renderer r (*p);
    Renderer twinRenderer (*twin);

    const auto& record = QualeAudioProcessor::m_bitcrusherParams[WaveShape::square];
    juce::dsp::StateVariableTPTFilter<float> lowPass;
    lowPass.setType (record.filterType);
    lowPass.setCutoffFrequency (record.cutoffHz);
    lowPass.setResonance (record.resonance);
    lowPass.prepare ({ 48000.0, 512, 2 });

    for (auto* proc : { p.get(), twin.get() })
        for (auto note : { 45, 64, 76 })
            startNote (*proc, note, 0.5f);

    enum class Heard
    {
        sum,
        ramp,
        filtered
    };

    const auto gain = p->m_volumeGain.load();
    auto renderAndCompare = [&] (Heard heard)
    {
        auto out = r.block();
        juce::AudioBuffer<float> sum (2, 512);
        sum.clear();
        {
            const juce::ScopedLock sl (twin->getCallbackLock());
            twin->m_synth.renderNextBlock (sum, juce::MidiBuffer(), 0, 512);
        }
        juce::AudioBuffer<float> filtered (sum);
        juce::dsp::AudioBlock<float> filteredBlock (filtered);
        lowPass.process (juce::dsp::ProcessContextReplacing<float> (filteredBlock));

        if (heard == Heard::ramp)
            return;

        const auto& expected = heard == Heard::filtered ? filtered : sum;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                ASSERT_NEAR (out.getSample (ch, i), expected.getSample (ch, i) * gain, 1e-7f)
                    << "channel " << ch << ", sample " << i;
    };

    for (int b = 0; b < 4; ++b)
        renderAndCompare (Heard::sum);

    // The full amount: after the mixer's 0.05 s ramp only the low-pass is
    // heard (the voices now crush too, the twin's alike).
    setParameter (*p, ParameterIDs::bitcrusher, 100.0f);
    setParameter (*twin, ParameterIDs::bitcrusher, 100.0f);
    for (int b = 0; b < 5; ++b)
        renderAndCompare (Heard::ramp);
    for (int b = 0; b < 4; ++b)
        renderAndCompare (Heard::filtered);
}
