// The voices render sample for sample what the plain formulas give: a
// reference voice below does every step the simple way (a division for the
// table position, powf whatever the exponent, % for the index wrap and the
// hold pattern, fmodf for the phase), and its output must match the real
// voice's bit for bit, whatever shortcuts the real one takes.

#include "TestHelpers.h"

#include "engine/SynthSound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

namespace
{
constexpr double sampleRate = 48000.0;

float referenceRead (const Wavetable& table, float phase, float exponent, bool mirror)
{
    const auto* samples = table.buffer.getReadPointer (0);
    const auto n = (float) table.size;

    auto t = phase / n;
    if (mirror)
        t = 1.0f - t;

    const auto x = powf (t, exponent) * n;
    const auto whole = std::trunc (x);
    const auto i0 = (uint32_t) (int64_t) whole % table.size;
    const auto i1 = (uint32_t) (int64_t) std::trunc (x + 1.0f) % table.size;
    const auto frac = x - whole;

    auto s = (1.0f - frac) * samples[i0] + frac * samples[i1];
    if (mirror && table.invertOnMirror)
        s = -s;
    return s;
}

struct Settings
{
    const char* name;
    std::function<std::shared_ptr<Wavetable>()> oscillator;
    std::function<std::shared_ptr<Wavetable>()> lfo;
    float exponent;
    bool mirror;
    float crushAmount;
    float downsampleFactor;
    float vibratoDepth;
    float vibratoFreq;
    int note;
    float velocity;
};

// A voice as the formulas describe it, with the same envelope class.
struct ReferenceVoice
{
    ReferenceVoice (const Settings& s, const juce::ADSR::Parameters& envelopeParameters)
        : settings (s), oscillator (s.oscillator()), lfo (s.lfo())
    {
        adsr.setSampleRate (sampleRate);
        adsr.setParameters (envelopeParameters);
    }

    void startNote (int note)
    {
        adsr.noteOn();
        const auto wheel = 8192;
        const auto x = (float) (8192 - wheel) * (-1.0f / 8192.0f);
        pitchBendRatio = exp2f (x * 12.0f * 100.0f / 1200.0f);
        frequency = 440.0 * std::pow (2.0, (note - 69) / 12.0);
        active = true;
    }

    void stopNote() { adsr.noteOff(); }

    void render (juce::AudioBuffer<float>& out, int startSample, int numSamples)
    {
        if (! active)
            return;

        const auto base = (double) pitchBendRatio * frequency;
        const auto depth = settings.vibratoDepth;
        const auto vib = ! juce::exactlyEqual (depth, 0.0f) ? referenceRead (*lfo, lfoPhase, 1.0f, false) * depth : 0.0f;
        const auto inc = (float) ((double) oscillator->size * (base + (double) vib) / sampleRate);

        const auto levels = exp2f (2.0f);
        const auto hold = (int) settings.downsampleFactor;
        const auto step = 1.0f / levels;

        if (! juce::exactlyEqual (depth, 0.0f))
            lfoPhase = fmodf ((float) lfo->size / settings.vibratoFreq + lfoPhase, (float) lfo->size);
        else
            lfoPhase = 0.0f;

        const auto size = (float) oscillator->size;
        float crushed = 0.0f;
        float q = 0.0f;

        for (int i = startSample; i < startSample + numSamples; ++i)
        {
            const auto s = referenceRead (*oscillator, phase, settings.exponent, settings.mirror);
            const auto takeNew = hold < 2 || i % hold == 0;
            if (takeNew)
                q = s - fmodf (s, step);
            const auto g = adsr.getNextSample() * settings.velocity;
            if (takeNew)
                crushed = q * g;
            const auto clean = s * g;
            const auto c = settings.crushAmount;

            for (int ch = 0; ch < out.getNumChannels(); ++ch)
                out.getWritePointer (ch)[i] += (1.0f - c) * clean + c * crushed;

            // A negative frequency takes the phase below zero: it goes back
            // into the cycle.
            phase = fmodf (phase + inc, size);
            if (phase < 0.0f)
                phase += size;
            if (! (phase < size) || ! (phase >= 0.0f))
                phase = 0.0f;
        }

        if (! adsr.isActive())
        {
            active = false;
            phase = 0.0f;
            lfoPhase = 0.0f;
        }
    }

    Settings settings;
    std::shared_ptr<Wavetable> oscillator, lfo;
    juce::ADSR adsr;
    float pitchBendRatio = 0.0f;
    double frequency = 440.0;
    float phase = 0.0f, lfoPhase = 0.0f;
    bool active = false;
};

// The real voice on a one-voice synthesiser, with the values a processor
// shares with its voices.
struct RealVoice
{
    RealVoice (const Settings& s, const juce::ADSR::Parameters& envelopeParameters)
        : record { 2.0f, s.downsampleFactor, juce::dsp::StateVariableTPTFilterType::lowpass, 2298.0f, 1.5f },
          recordPointer (&record)
    {
        crushAmount = s.crushAmount;
        vibratoDepth = s.vibratoDepth;
        vibratoFreq = s.vibratoFreq;

        synth.addSound (new SynthSound());
        voice = new SynthVoice (s.oscillator(), envelopeParameters, s.lfo());
        voice->setSharedValues (&lastVoice, &noteOnTimeMs, &noteOffTimeMs, &disableVelocity,
                                &crushAmount, &vibratoDepth, &vibratoFreq, &recordPointer);
        voice->setPulseWidth (s.exponent, s.mirror);
        synth.addVoice (voice);
        synth.setCurrentPlaybackSampleRate (sampleRate);
    }

    BitcrusherParams record;
    std::atomic<const BitcrusherParams*> recordPointer;
    std::atomic<SynthVoice*> lastVoice { nullptr };
    std::atomic<int64_t> noteOnTimeMs { 0 };
    std::atomic<int64_t> noteOffTimeMs { -1 };
    std::atomic<bool> disableVelocity { false };
    std::atomic<float> crushAmount, vibratoDepth, vibratoFreq;
    Synth synth;
    SynthVoice* voice = nullptr;
};

// What happens before a render call: a note starts (on the busy voice, the
// synthesiser retriggers it) or the held one is released.
struct NoteEvent
{
    int call;
    int note; // -1 releases
};

// Renders the same calls with both voices into buffers that already hold a
// signal, and asks for equal bits.
void expectIdentical (const Settings& settings, const std::vector<std::pair<int, int>>& calls,
                      const std::vector<NoteEvent>& events, const juce::ADSR::Parameters& envelope = { 0.01f, 0.2f, 0.7f, 0.05f })
{
    SCOPED_TRACE (settings.name);

    ReferenceVoice reference (settings, envelope);
    RealVoice real (settings, envelope);

    const auto bufferSize = 1024;
    juce::AudioBuffer<float> expected (2, bufferSize), actual (2, bufferSize);
    int voiceSamples = 0;

    for (size_t c = 0; c < calls.size(); ++c)
    {
        for (const auto& e : events)
        {
            if (e.call != (int) c)
                continue;

            if (e.note >= 0)
            {
                real.synth.noteOn (1, e.note, settings.velocity);
                if (reference.active)
                    reference.stopNote();
                reference.startNote (e.note);
            }
            else
            {
                real.synth.allNotesOff (1, true);
                reference.stopNote();
            }
        }

        // Some samples hold -0, where even the sign of a zero the voice adds
        // shows.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < bufferSize; ++i)
                expected.setSample (ch, i, i % 5 == 0 ? -0.0f : 0.25f * std::sin (0.01f * (float) (i + 300 * ch)));
        actual.makeCopyOf (expected);

        const auto [start, count] = calls[c];
        const auto wasActive = reference.active;
        reference.render (expected, start, count);
        real.voice->renderNextBlock (actual, start, count);
        voiceSamples += wasActive ? count : 0;

        for (int ch = 0; ch < 2; ++ch)
            ASSERT_EQ (std::memcmp (expected.getReadPointer (ch), actual.getReadPointer (ch), sizeof (float) * bufferSize), 0)
                << "call " << c << " (from " << start << ", " << count << " samples), channel " << ch;

        ASSERT_EQ (real.voice->isVoiceActive(), reference.active) << "call " << c;
        const auto phase = real.voice->getPhase();
        ASSERT_EQ (std::memcmp (&reference.phase, &phase, sizeof (float)), 0) << "call " << c;
        ASSERT_EQ (reference.lfoPhase, real.voice->getLfoPhase()) << "call " << c;
    }

    // The comparison covered real sound, not silence.
    EXPECT_GT (voiceSamples, 20000);
}

std::vector<std::pair<int, int>> wholeBlocks (int count, int length = 512)
{
    return std::vector<std::pair<int, int>> ((size_t) count, { 0, length });
}

// Calls as a synthesiser makes them when notes split a block: odd starts
// and lengths, and calls of a single sample or none.
std::vector<std::pair<int, int>> splitBlocks (int count)
{
    const std::pair<int, int> pattern[] = { { 0, 512 }, { 3, 200 }, { 7, 100 }, { 12, 333 }, { 0, 1 }, { 100, 0 },
                                            { 13, 499 }, { 511, 1 }, { 1, 1000 }, { 250, 262 } };
    std::vector<std::pair<int, int>> calls;
    for (int i = 0; i < count; ++i)
        calls.push_back (pattern[(size_t) i % std::size (pattern)]);
    return calls;
}

const auto square = [] { return createSquareWavetable (512); };
const auto saw = [] { return createSawtoothWavetable (512); };
const auto triangle = [] { return createTriangleWavetable (512); };
const auto sine = [] { return createSinWavetable (512); };
} // namespace

TEST (VoiceIdentity, MatchesTheFormulasBitForBit)
{
    // Pulse width -50 gives exponent 14.5^0.5, mirrored; 100 gives 14.5.
    const auto half = std::pow (14.5f, 0.5f);

    const Settings cases[] = {
        // name, oscillator, lfo, exponent, mirror, crush, hold, depth, rate, note, velocity
        { "start-up", square, triangle, 1.0f, false, 0.0f, 7.0f, 0.0f, 15.0f, 60, 1.0f },
        { "heavy", square, triangle, half, true, 0.5f, 7.0f, 7.5f, 15.0f, 48, 1.0f },
        { "sawtooth, exponent 14.5", saw, sine, 14.5f, false, 1.0f, 4.0f, 3.0f, 40.0f, 81, 0.8f },
        { "sine, mirrored 14.5", sine, square, 14.5f, true, 0.3f, 10.0f, 15.0f, 4.0f, 57, 0.5f },
        { "triangle, mirrored", triangle, saw, half, true, 0.7f, 5.0f, 1.5f, 100.0f, 70, 1.0f },
        { "no hold", saw, triangle, 2.2f, false, 1.0f, 1.0f, 0.0f, 15.0f, 64, 1.0f },
        { "hold below one", square, triangle, 1.0f, true, 1.0f, 0.5f, 0.0f, 15.0f, 30, 1.0f },
        { "hold 3", sine, triangle, 1.0f, false, 0.5f, 3.9f, 7.5f, 15.0f, 90, 1.0f },
        // Deep vibrato below very low notes: the frequency turns negative for
        // part of every LFO cycle and the phase runs backwards past zero.
        { "deep vibrato, plain", square, triangle, 1.0f, false, 0.5f, 7.0f, 15.0f, 4.0f, 0, 1.0f },
        { "deep vibrato, distorted", saw, sine, half, false, 0.5f, 4.0f, 15.0f, 4.0f, 0, 1.0f },
        { "deep vibrato, mirrored", sine, triangle, 14.5f, true, 0.5f, 10.0f, 15.0f, 4.0f, 5, 1.0f },
        // Tables whose size is not a power of two read the slower way.
        { "size 500", [] { return createSawtoothWavetable (500); }, triangle, half, true, 0.5f, 7.0f, 7.5f, 15.0f, 60, 1.0f },
        { "size 3", [] { return createSinWavetable (3); }, [] { return createTriangleWavetable (7); }, 1.0f, false, 0.5f, 7.0f, 15.0f, 4.0f, 5, 1.0f },
    };

    for (const auto& settings : cases)
    {
        expectIdentical (settings, wholeBlocks (120), { { 0, settings.note } });
        expectIdentical (settings, splitBlocks (160), { { 0, settings.note } });
    }
}

TEST (VoiceIdentity, MatchesThroughRetriggersReleasesAndTheEnvelopesEnd)
{
    // A new note on the busy voice keeps the phase and the envelope level;
    // the release ends the note within a call, after which both are silent.
    const auto half = std::pow (14.5f, 0.5f);
    const Settings cases[] = {
        { "start-up", square, triangle, 1.0f, false, 0.0f, 7.0f, 0.0f, 15.0f, 60, 1.0f },
        { "heavy", square, triangle, half, true, 0.5f, 7.0f, 7.5f, 15.0f, 48, 0.9f },
    };

    for (const auto& settings : cases)
    {
        const std::vector<NoteEvent> events = { { 0, settings.note }, { 30, settings.note + 7 }, { 45, settings.note - 5 }, { 70, -1 } };
        expectIdentical (settings, splitBlocks (90), events);
        expectIdentical (settings, wholeBlocks (90), events, { 0.0f, 0.0f, 1.0f, 0.0f });
    }
}

TEST (VoiceIdentity, TableReadsMatchTheFormulaOnAnyInput)
{
    // The one-by-one read and the many-at-once read of every table, for
    // phases inside the cycle and far outside it, and exponents that send
    // the position beyond the table (where the quick way steps aside).
    const std::function<std::shared_ptr<Wavetable>()> tables[] = {
        square, saw, triangle, sine, [] { return createSawtoothWavetable (500); }, [] { return createSinWavetable (3); }
    };
    const float exponents[] = { 1.0f, 2.0f, 3.0f, std::pow (14.5f, 0.5f), 14.5f, -2.0f };

    for (const auto& make : tables)
    {
        const auto table = make();
        const auto size = (float) table->size;

        std::vector<float> phases;
        for (auto phase = 0.0f; phase < size; phase += size / 997.0f)
            phases.push_back (phase);
        for (auto phase : { -0.0f, 1.0e-4f, 3.0e-3f, 0.5f, size - 1.0e-3f, size, size + 0.5f, 2.0f * size - 0.1f,
                            2.5f * size, -0.5f, -3.25f, -size + 0.1f, 1.0e6f, -1.0e6f })
            phases.push_back (phase);

        for (auto mirror : { false, true })
        {
            for (auto exponent : exponents)
            {
                SCOPED_TRACE (testing::Message() << "size " << table->size << ", exponent " << exponent << (mirror ? ", mirrored" : ""));

                // Keep to inputs the formula itself handles: a position that
                // is a number and that fits the index arithmetic.
                std::vector<float> usable;
                for (auto phase : phases)
                {
                    const auto t = mirror ? 1.0f - phase / size : phase / size;
                    const auto x = powf (t, exponent) * size;
                    if (std::abs (x) < 1.0e18f)
                        usable.push_back (phase);
                }
                ASSERT_GT (usable.size(), 500u);

                const Wavetable::Reader reader (*table, table->buffer.getReadPointer (0), exponent, mirror);
                std::vector<float> all (usable.size());
                reader.readAll (usable.data(), all.data(), (int) usable.size());

                for (size_t i = 0; i < usable.size(); ++i)
                {
                    const auto expected = referenceRead (*table, usable[i], exponent, mirror);
                    const auto single = table->getSample (table->buffer.getReadPointer (0), usable[i], exponent, mirror);
                    ASSERT_EQ (std::memcmp (&expected, &single, sizeof (float)), 0) << "phase " << usable[i];
                    ASSERT_EQ (std::memcmp (&expected, &all[i], sizeof (float)), 0) << "phase " << usable[i];
                }
            }
        }
    }
}
