#pragma once

#include "engine/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>

// The entry points libFuzzer calls.
extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

// Shared by the fuzz targets and the seed generator: framework start-up, the
// invariants every processor must keep whatever it was fed, and a short
// render.
namespace fuzzing
{
// Stops the run with a message. libFuzzer takes the abort for a crash and
// keeps the input that caused it.
[[noreturn]] inline void fail (const juce::String& what)
{
    std::fprintf (stderr, "\n*** broken invariant: %s\n", what.toRawUTF8());
    std::fflush (stderr);
    std::abort();
}

inline void check (bool condition, const juce::String& what)
{
    if (! condition)
        fail (what);
}

// Starts the framework once for the whole process. It is never shut down:
// the fuzzer ends the process itself.
inline void initialiseFramework()
{
    static auto* framework = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (framework);
}

// Runs the function on a thread with a 256 KB stack and waits for it: hosts
// restore states on worker threads too, whose stacks are far smaller than a
// main thread's, so text that recurses deeply shows there first. One such
// thread serves the whole run; starting one for every input would cost more
// than the input.
inline void runOnSmallStack (const std::function<void()>& function)
{
    struct Worker final : juce::Thread
    {
        Worker()
            : juce::Thread ("small stack", 256 * 1024)
        {
            check (startThread(), "cannot start a thread");
        }

        void run() override
        {
            for (;;)
            {
                start.wait (-1);
                (*job)();
                done.signal();
            }
        }

        const std::function<void()>* job = nullptr;
        juce::WaitableEvent start, done;
    };

    // Never stopped: the fuzzer ends the process itself.
    static auto* worker = new Worker();
    worker->job = &function;
    worker->start.signal();
    worker->done.wait (-1);
}

using Values = std::map<std::string, float>;

inline Values allValues (QualeAudioProcessor& p)
{
    Values values;
    for (auto* id : ParameterIDs::all)
        values[id] = p.m_parameters.getRawParameterValue (id)->load();
    return values;
}

inline juce::String describe (const Values& values)
{
    juce::String text;
    for (const auto& [id, value] : values)
        text << id << "=" << juce::String (value, 9) << " ";
    return text;
}

// Every parameter holds a finite value inside its own range, its normalised
// value lies in 0 … 1, and the working values taken from the parameters are
// finite.
inline void checkParameters (QualeAudioProcessor& p, const char* when)
{
    for (auto* id : ParameterIDs::all)
    {
        auto* parameter = p.m_parameters.getParameter (id);
        check (parameter != nullptr, juce::String ("no parameter ") + id);

        const auto value = p.m_parameters.getRawParameterValue (id)->load();
        const auto& range = parameter->getNormalisableRange();
        check (std::isfinite (value) && value >= range.start && value <= range.end,
               juce::String (when) + ": " + id + " = " + juce::String (value, 9) + " outside "
                   + juce::String (range.start) + " … " + juce::String (range.end));

        const auto normalised = parameter->getValue();
        check (std::isfinite (normalised) && normalised >= 0.0f && normalised <= 1.0f,
               juce::String (when) + ": " + id + " normalised to " + juce::String (normalised, 9));
    }

    const std::pair<const char*, float> working[] = {
        { "attack", p.m_attack.load() },
        { "decay", p.m_decay.load() },
        { "sustain", p.m_sustain.load() },
        { "release", p.m_release.load() },
        { "volume gain", p.m_volumeGain.load() },
        { "crush amount", p.m_crushAmount.load() },
        { "vibrato depth", p.m_vibratoDepth.load() },
        { "vibrato frequency", p.m_vibratoFreq.load() },
        { "pulse-width exponent", p.m_pulseWidthExponent.load() },
    };

    for (const auto& [name, value] : working)
        check (std::isfinite (value), juce::String (when) + ": working value " + name + " = " + juce::String (value));

    const auto shape = p.m_oscShape.load();
    const auto lfoShape = p.m_lfoShape.load();
    check (shape >= WaveShape::square && shape <= WaveShape::sine, juce::String (when) + ": oscillator shape " + juce::String (shape));
    check (lfoShape >= WaveShape::square && lfoShape <= WaveShape::sine, juce::String (when) + ": LFO shape " + juce::String (lfoShape));
}

// Plays two notes for a few short blocks and a release, as a host would
// after a restore; every sample must be finite and inside -1 … 1.
inline void renderAndCheck (QualeAudioProcessor& p)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;
    constexpr int numChannels = 2;

    p.setPlayConfigDetails (0, numChannels, sampleRate, blockSize);
    p.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> buffer (numChannels, blockSize);
    juce::MidiBuffer midi;

    for (int block = 0; block < 6; ++block)
    {
        {
            // Straight to the synthesiser, so the notes fall on the same
            // sample in every run whatever the wall clock says.
            const juce::ScopedLock sl (p.getCallbackLock());

            if (block == 0)
            {
                p.m_synth.noteOn (1, 60, 1.0f);
                p.m_synth.noteOn (1, 67, 0.4f);
            }
            else if (block == 4)
            {
                p.m_synth.noteOff (1, 60, 0.0f, true);
                p.m_synth.noteOff (1, 67, 0.0f, true);
            }

            p.processBlock (buffer, midi);
        }

        for (int channel = 0; channel < numChannels; ++channel)
        {
            const auto* samples = buffer.getReadPointer (channel);
            for (int i = 0; i < blockSize; ++i)
                if (! (std::isfinite (samples[i]) && std::abs (samples[i]) <= 1.0f))
                    fail ("sample " + juce::String (block * blockSize + i) + " of channel " + juce::String (channel) + " is "
                          + juce::String (samples[i]));
        }
    }
}
} // namespace fuzzing
