#include "SynthVoice.h"

#include "SynthSound.h"

#include <cmath>

SynthVoice::SynthVoice (std::shared_ptr<Wavetable> oscWavetable,
                        juce::ADSR::Parameters adsrParameters,
                        std::shared_ptr<Wavetable> lfoWavetable)
    : m_oscWavetable (std::move (oscWavetable)),
      m_lfoWavetable (std::move (lfoWavetable))
{
    // getSampleRate() is the framework's starting rate until the synthesiser
    // passes the real one on.
    m_adsr.setSampleRate (getSampleRate() > 0.0 ? getSampleRate() : 44100.0);
    m_adsr.setParameters (adsrParameters);
}

SynthVoice::~SynthVoice() = default;

void SynthVoice::setSharedValues (std::atomic<SynthVoice*>* lastVoice,
                                  std::atomic<int64_t>* noteOnTimeMs,
                                  std::atomic<int64_t>* noteOffTimeMs,
                                  std::atomic<bool>* disableVelocity,
                                  std::atomic<float>* crushAmount,
                                  std::atomic<float>* vibratoDepth,
                                  std::atomic<float>* vibratoFreq,
                                  std::atomic<const BitcrusherParams*>* bitcrusher)
{
    m_lastVoice_p = lastVoice;
    m_noteOnTimeMs_p = noteOnTimeMs;
    m_noteOffTimeMs_p = noteOffTimeMs;
    m_disableVelocity_p = disableVelocity;
    m_crushAmount_p = crushAmount;
    m_vibratoDepth_p = vibratoDepth;
    m_vibratoFreq_p = vibratoFreq;
    m_bitcrusher_p = bitcrusher;
}

bool SynthVoice::canPlaySound (juce::SynthesiserSound* sound)
{
    return dynamic_cast<SynthSound*> (sound) != nullptr;
}

float SynthVoice::pitchWheelRatio (int wheelValue) noexcept
{
    float x;

    if (wheelValue >= 8193)
        x = (float) (wheelValue - 8192) / 8191.0f;
    else
        x = (float) (8192 - wheelValue) * (-1.0f / 8192.0f);

    return exp2f (x * 12.0f * 100.0f / 1200.0f);
}

void SynthVoice::startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound*, int currentPitchWheelPosition)
{
    m_sounding.store (true);
    m_adsr.noteOn();
    m_pitchBendRatio = pitchWheelRatio (currentPitchWheelPosition);
    m_frequency = 440.0 * std::pow (2.0, (midiNoteNumber - 69) / 12.0);

    if (m_disableVelocity_p != nullptr && m_disableVelocity_p->load())
        m_velocity = 1.0f;
    else
        m_velocity = velocity;

    if (m_lastVoice_p != nullptr)
        m_lastVoice_p->store (this);
    if (m_noteOnTimeMs_p != nullptr)
        m_noteOnTimeMs_p->store (juce::Time::currentTimeMillis());
    if (m_noteOffTimeMs_p != nullptr)
        m_noteOffTimeMs_p->store (-1);
}

void SynthVoice::stopNote (float, bool)
{
    m_adsr.noteOff();

    if (m_lastVoice_p != nullptr && m_lastVoice_p->load() == this && m_noteOffTimeMs_p != nullptr)
        m_noteOffTimeMs_p->store (juce::Time::currentTimeMillis());
}

void SynthVoice::pitchWheelMoved (int newPitchWheelValue)
{
    m_pitchBendRatio = pitchWheelRatio (newPitchWheelValue);
}

void SynthVoice::controllerMoved (int, int)
{
}

void SynthVoice::setCurrentPlaybackSampleRate (double newRate)
{
    juce::SynthesiserVoice::setCurrentPlaybackSampleRate (newRate);

    if (newRate > 0.0)
    {
        m_adsr.setSampleRate (newRate);
        m_adsr.setParameters (m_adsr.getParameters());
    }
}

namespace
{
// The bitcrusher's quantiser: s - fmodf (s, step), which rounds s toward
// zero to a multiple of step. When step is a power of two and s lies well
// inside the normal range, every step of trunc (s * levels) * step is exact
// and gives that same multiple; adding 0 turns the -0 of a small negative s
// into the +0 that the subtraction gives. Anything else takes fmodf.
class Quantiser
{
public:
    Quantiser (float levels, float step) noexcept
        : m_levels (levels),
          m_step (step)
    {
        int exponent = 0;
        m_exact = levels >= 1.0f && levels <= 16777216.0f && juce::exactlyEqual (std::frexp (levels, &exponent), 0.5f);
    }

    float quantise (float s) const noexcept
    {
        const auto magnitude = std::abs (s);

        if (m_exact && magnitude >= 0x1p-100f && magnitude <= 0x1p100f)
            return std::trunc (s * m_levels) * m_step + 0.0f;

        return s - fmodf (s, m_step);
    }

private:
    float m_levels;
    float m_step;
    bool m_exact = false;
};
} // namespace

float SynthVoice::advancePhase (float phase, float increment, float tableSize) noexcept
{
    const auto next = phase + increment;

    // Within one cycle past the end, the remainder by the size is the sum
    // itself or the sum less the size, which is exact there.
    if (next >= 0.0f && next < 2.0f * tableSize)
        return next < tableSize ? next : next - tableSize;

    // Keep the phase inside the cycle also when a deep vibrato drives the
    // frequency below zero.
    auto wrapped = fmodf (next, tableSize);
    if (wrapped < 0.0f)
        wrapped += tableSize;
    if (! (wrapped < tableSize) || ! (wrapped >= 0.0f))
        wrapped = 0.0f;

    return wrapped;
}

void SynthVoice::renderNextBlock (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples)
{
    if (! isVoiceActive())
        return;

    const auto* osc = m_oscWavetable.get();
    const auto sampleRate = getSampleRate();

    // Everything but the sample loop also runs for a call of no samples: the
    // LFO advances once per call, whatever its length.
    if (osc != nullptr && osc->size > 0 && sampleRate > 0.0)
    {
        const auto base = (double) m_pitchBendRatio * m_frequency;

        const auto depth = m_vibratoDepth_p != nullptr ? m_vibratoDepth_p->load() : 0.0f;
        const auto* lfo = m_lfoWavetable.get();
        const auto lfoUsable = lfo != nullptr && lfo->size > 0;

        float vib = 0.0f;
        if (! juce::exactlyEqual (depth, 0.0f) && lfoUsable)
            vib = lfo->getSample (lfo->buffer.getReadPointer (0), m_lfoPhase, 1.0f, false) * depth;

        const auto tableSize = (float) osc->size;
        const auto inc = (float) ((double) osc->size * (base + (double) vib) / sampleRate);

        const auto* record = m_bitcrusher_p != nullptr ? m_bitcrusher_p->load() : nullptr;
        const auto levels = record != nullptr ? exp2f (record->bitDepth) : 1.0f;
        const auto hold = record != nullptr ? (int) record->downsampleFactor : 1;
        const auto step = 1.0f / levels;

        if (! juce::exactlyEqual (depth, 0.0f) && lfoUsable)
        {
            const auto rate = m_vibratoFreq_p != nullptr ? m_vibratoFreq_p->load() : 0.0f;
            const auto lfoSize = (float) lfo->size;
            if (rate > 0.0f)
                m_lfoPhase = fmodf (lfoSize / rate + m_lfoPhase, lfoSize);
        }
        else
        {
            m_lfoPhase = 0.0f;
        }

        const Wavetable::Reader reader (*osc, osc->buffer.getReadPointer (0), m_pulseWidthExponent, m_pulseWidthMirror);
        const auto velocity = m_velocity;
        const auto crushAmount = m_crushAmount_p != nullptr ? m_crushAmount_p->load() : 0.0f;
        const auto numChannels = outputBuffer.getNumChannels();
        auto* const* channels = outputBuffer.getArrayOfWritePointers();

        // The sample-and-hold takes a new value at every buffer index that
        // is a multiple of the hold period (every index for a period below
        // 2); this counts the index modulo the period.
        const auto period = juce::jmax (1, hold);
        auto holdCount = startSample % period;
        if (holdCount < 0)
            holdCount += period;

        const auto quantiser = Quantiser (levels, step);
        float crushed = 0.0f;
        auto phase = m_phase;

        // The block goes in short runs: first the run's phases and envelope
        // values, then its table reads, which do not depend on each other
        // and so overlap in the processor, then the crushed values and the
        // mix.
        constexpr int runLength = 64;
        float phases[runLength];
        float values[runLength];
        float gains[runLength];
        float mixed[runLength];

        for (int runStart = 0; runStart < numSamples; runStart += runLength)
        {
            const auto count = juce::jmin (runLength, numSamples - runStart);

            // Two chains from sample to sample, side by side.
            for (int k = 0; k < count; ++k)
            {
                phases[k] = phase;
                phase = advancePhase (phase, inc, tableSize);
                gains[k] = m_adsr.getNextSample();
            }

            reader.readAll (phases, values, count);

            for (int k = 0; k < count; ++k)
                gains[k] *= velocity;

            // The crushed value of each sample: taken at the start of each
            // period, with that sample's gain, and held to its end.
            for (int k = 0; k < count;)
            {
                if (holdCount == 0)
                    crushed = quantiser.quantise (values[k]) * gains[k];

                const auto length = juce::jmin (count - k, period - holdCount);

                for (int j = k; j < k + length; ++j)
                    mixed[j] = crushed;

                k += length;
                holdCount += length;
                if (holdCount == period)
                    holdCount = 0;
            }

            for (int k = 0; k < count; ++k)
                mixed[k] = (1.0f - crushAmount) * (values[k] * gains[k]) + crushAmount * mixed[k];

            for (int ch = 0; ch < numChannels; ++ch)
            {
                auto* destination = channels[ch] + startSample + runStart;

                for (int k = 0; k < count; ++k)
                    destination[k] += mixed[k];
            }
        }

        m_phase = phase;
    }

    if (! m_adsr.isActive())
        endNote();
}

void SynthVoice::endNote()
{
    if (m_lastVoice_p != nullptr)
    {
        auto* self = this;
        m_lastVoice_p->compare_exchange_strong (self, nullptr);
    }

    clearCurrentNote();
    m_sounding.store (false);
    m_phase = 0.0f;
    m_lfoPhase = 0.0f;
}

void SynthVoice::setWavetable (std::shared_ptr<Wavetable> table)
{
    m_oscWavetable = std::move (table);
}

void SynthVoice::setLfoWavetable (std::shared_ptr<Wavetable> table)
{
    m_lfoWavetable = std::move (table);
}

void SynthVoice::setPulseWidth (float exponent, bool mirror)
{
    m_pulseWidthExponent = exponent;
    m_pulseWidthMirror = mirror;
}

void SynthVoice::changeEnvelope (juce::ADSR::Parameters newParameters)
{
    endNote();
    m_adsr.setParameters (newParameters);
    m_adsr.reset();
}

void SynthVoice::stopAtOnce()
{
    changeEnvelope (m_adsr.getParameters());
}

void SynthVoice::setAttack (float seconds)
{
    auto p = m_adsr.getParameters();
    p.attack = seconds;
    changeEnvelope (p);
}

void SynthVoice::setDecay (float seconds)
{
    auto p = m_adsr.getParameters();
    p.decay = seconds;
    changeEnvelope (p);
}

void SynthVoice::setSustain (float level)
{
    auto p = m_adsr.getParameters();
    p.sustain = level;
    changeEnvelope (p);
}

void SynthVoice::setRelease (float seconds)
{
    auto p = m_adsr.getParameters();
    p.release = seconds;
    changeEnvelope (p);
}
