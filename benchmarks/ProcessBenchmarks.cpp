// Speed of the instrument's audio processing with 32 held voices, at 48 kHz
// in stereo blocks of 512 samples, beside two yardsticks: a floor (the least
// a wavetable voice with an envelope can do) and a peer (a plain sine voice
// on the framework's synthesiser).
//
// Each benchmark reports, besides the time per block:
//   per_voice_sample  time per voice and output sample;
//   realtime_factor   seconds of audio rendered per second of processor time.

#include "engine/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cmath>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int numChannels = 2;
constexpr int numVoices = 32;
constexpr int lowestNote = 36;

void addRateCounters (benchmark::State& state)
{
    const auto blocks = (double) state.iterations();
    state.counters["per_voice_sample"] = benchmark::Counter (blocks * numVoices * blockSize,
                                                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_factor"] = benchmark::Counter (blocks * blockSize / sampleRate, benchmark::Counter::kIsRate);
}

//==============================================================================
// The whole processor, as a host drives it: 32 keys held through host MIDI,
// then one processBlock per iteration under the callback lock.
void setParameter (QualeAudioProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.m_parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

void processBlockWithHeldVoices (benchmark::State& state, bool heavy)
{
    // A folder that does not exist: no factory presets are read.
    QualeAudioProcessor processor (juce::File::getSpecialLocation (juce::File::tempDirectory)
                                       .getChildFile ("qualen-benchmark-no-presets"));

    if (heavy)
    {
        setParameter (processor, ParameterIDs::pulsewidth, -50.0f);
        setParameter (processor, ParameterIDs::bitcrusher, 50.0f);
        setParameter (processor, ParameterIDs::vibratoIntensity, 50.0f);
    }

    processor.setPlayConfigDetails (0, numChannels, sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> buffer (numChannels, blockSize);
    juce::MidiBuffer midi;

    auto process = [&]
    {
        const juce::ScopedLock sl (processor.getCallbackLock());
        processor.processBlock (buffer, midi);
    };

    for (int i = 0; i < numVoices; ++i)
        midi.addEvent (juce::MidiMessage::noteOn (1, lowestNote + i, 1.0f), 0);
    process();
    midi.clear();

    // Host notes sound from the next block on; let the attacks finish.
    for (int i = 0; i < 10; ++i)
        process();

    int active = 0;
    for (int i = 0; i < processor.m_synth.getNumVoices(); ++i)
        active += processor.m_synth.getVoice (i)->isVoiceActive() ? 1 : 0;
    if (active != numVoices)
    {
        state.SkipWithError ("not every voice is sounding");
        return;
    }

    for (auto _ : state)
    {
        process();
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    addRateCounters (state);
}

void processBlockAtStartupSettings (benchmark::State& state)
{
    processBlockWithHeldVoices (state, false);
}

void processBlockAtHeavySettings (benchmark::State& state)
{
    processBlockWithHeldVoices (state, true);
}

//==============================================================================
// The floor: per voice and sample, one linearly interpolated read of a
// 512-sample table and one envelope step, added into both channels.
void floorTableReadAndEnvelope (benchmark::State& state)
{
    const auto table = createSawtoothWavetable (512);
    const auto* samples = table->buffer.getReadPointer (0);
    const auto size = (float) table->size;

    std::array<juce::ADSR, numVoices> envelopes;
    std::array<float, numVoices> phases {};
    std::array<float, numVoices> increments {};

    for (int v = 0; v < numVoices; ++v)
    {
        envelopes[(size_t) v].setSampleRate (sampleRate);
        envelopes[(size_t) v].setParameters ({ 0.01f, 1.0f, 1.0f, 0.1f });
        envelopes[(size_t) v].noteOn();
        const auto hertz = juce::MidiMessage::getMidiNoteInHertz (lowestNote + v);
        increments[(size_t) v] = (float) (size * hertz / sampleRate);
    }

    juce::AudioBuffer<float> buffer (numChannels, blockSize);

    for (auto _ : state)
    {
        buffer.clear();
        auto* left = buffer.getWritePointer (0);
        auto* right = buffer.getWritePointer (1);

        for (size_t v = 0; v < (size_t) numVoices; ++v)
        {
            auto& envelope = envelopes[v];
            auto phase = phases[v];
            const auto increment = increments[v];

            for (int i = 0; i < blockSize; ++i)
            {
                const auto index = (int) phase;
                const auto frac = phase - (float) index;
                const auto next = (index + 1) & 511;
                const auto s = samples[index] + frac * (samples[next] - samples[index]);

                const auto out = s * envelope.getNextSample();
                left[i] += out;
                right[i] += out;

                phase += increment;
                if (phase >= size)
                    phase -= size;
            }

            phases[v] = phase;
        }

        benchmark::DoNotOptimize (left);
        benchmark::ClobberMemory();
    }

    addRateCounters (state);
}

//==============================================================================
// The peer: a sine voice as one first writes it on the framework's
// synthesiser, with std::sin per sample, an ADSR and the note's velocity.
class PeerSound : public juce::SynthesiserSound
{
public:
    bool appliesToNote (int) override { return true; }
    bool appliesToChannel (int) override { return true; }
};

class PeerSineVoice : public juce::SynthesiserVoice
{
public:
    bool canPlaySound (juce::SynthesiserSound* sound) override
    {
        return dynamic_cast<PeerSound*> (sound) != nullptr;
    }

    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound*, int) override
    {
        angle = 0.0;
        angleStep = juce::MathConstants<double>::twoPi * juce::MidiMessage::getMidiNoteInHertz (midiNoteNumber) / getSampleRate();
        level = velocity;

        envelope.setSampleRate (getSampleRate());
        envelope.setParameters ({ 0.01f, 1.0f, 1.0f, 0.1f });
        envelope.noteOn();
    }

    void stopNote (float, bool allowTailOff) override
    {
        if (allowTailOff)
        {
            envelope.noteOff();
        }
        else
        {
            envelope.reset();
            clearCurrentNote();
        }
    }

    void pitchWheelMoved (int) override {}
    void controllerMoved (int, int) override {}

    void renderNextBlock (juce::AudioBuffer<float>& output, int startSample, int numSamples) override
    {
        if (! isVoiceActive())
            return;

        for (int i = startSample; i < startSample + numSamples; ++i)
        {
            const auto value = (float) std::sin (angle) * level * envelope.getNextSample();

            for (int ch = 0; ch < output.getNumChannels(); ++ch)
                output.addSample (ch, i, value);

            angle += angleStep;

            if (! envelope.isActive())
            {
                clearCurrentNote();
                break;
            }
        }
    }

    using juce::SynthesiserVoice::renderNextBlock;

private:
    juce::ADSR envelope;
    double angle = 0.0;
    double angleStep = 0.0;
    float level = 0.0f;
};

void peerSineSynthesiser (benchmark::State& state)
{
    juce::Synthesiser synth;
    synth.addSound (new PeerSound());
    for (int v = 0; v < numVoices; ++v)
        synth.addVoice (new PeerSineVoice());
    synth.setCurrentPlaybackSampleRate (sampleRate);

    juce::AudioBuffer<float> buffer (numChannels, blockSize);
    juce::MidiBuffer midi;
    for (int i = 0; i < numVoices; ++i)
        midi.addEvent (juce::MidiMessage::noteOn (1, lowestNote + i, 1.0f), 0);

    buffer.clear();
    synth.renderNextBlock (buffer, midi, 0, blockSize);
    midi.clear();

    for (auto _ : state)
    {
        buffer.clear();
        synth.renderNextBlock (buffer, midi, 0, blockSize);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    addRateCounters (state);
}
} // namespace

BENCHMARK (processBlockAtStartupSettings);
BENCHMARK (processBlockAtHeavySettings);
BENCHMARK (floorTableReadAndEnvelope);
BENCHMARK (peerSineSynthesiser);

int main (int argc, char** argv)
{
    // The processor posts its editor updates through the message manager.
    juce::ScopedJuceInitialiser_GUI juce;

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
