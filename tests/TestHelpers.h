#pragma once

#include "engine/PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace testing_helpers
{
// A folder that holds no presets, so tests never read the installed ones.
inline juce::File emptyPresetFolder()
{
    static const juce::TemporaryFile folder;
    return folder.getFile();
}

inline std::unique_ptr<QualeAudioProcessor> makeProcessor (const juce::File& presets = emptyPresetFolder())
{
    return std::make_unique<QualeAudioProcessor> (presets);
}

// Sets a parameter the way a host or a control does: normalised, through
// the parameter object.
inline void setParameter (QualeAudioProcessor& p, const char* id, float value)
{
    auto* parameter = p.m_parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

inline float getParameter (QualeAudioProcessor& p, const char* id)
{
    return p.m_parameters.getRawParameterValue (id)->load();
}

// A blob in the saved-state layout around the given XML text: the magic,
// the text's length (little-endian), the text and a zero byte.
inline juce::MemoryBlock blobFromText (const std::string& text)
{
    juce::MemoryBlock block (8 + text.size() + 1, true);
    auto* bytes = static_cast<char*> (block.getData());
    std::memcpy (bytes, "VC2!", 4);
    for (int i = 0; i < 4; ++i)
        bytes[4 + i] = (char) (uint8_t) (text.size() >> (8 * i));
    std::memcpy (bytes + 8, text.data(), text.size());
    return block;
}

// Renders blocks of audio through processBlock, as a host does.
struct Renderer
{
    explicit Renderer (QualeAudioProcessor& proc, double rate = 48000.0, int block = 512, int channels = 2)
        : processor (proc), sampleRate (rate), blockSize (block), numChannels (channels)
    {
        processor.setPlayConfigDetails (0, numChannels, sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
    }

    // Renders one block with the given host MIDI and returns it.
    juce::AudioBuffer<float> block (juce::MidiBuffer midi = {}, int numSamples = -1)
    {
        juce::AudioBuffer<float> buffer (numChannels, numSamples < 0 ? blockSize : numSamples);
        const juce::ScopedLock sl (processor.getCallbackLock());
        processor.processBlock (buffer, midi);
        return buffer;
    }

    // Renders n blocks and returns channel 0 of all of them, one after another.
    std::vector<float> render (int numBlocks, juce::MidiBuffer firstBlockMidi = {})
    {
        std::vector<float> out;
        for (int b = 0; b < numBlocks; ++b)
        {
            auto buffer = block (b == 0 ? firstBlockMidi : juce::MidiBuffer {});
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples());
        }
        return out;
    }

    void noteOn (int note, float velocity = 1.0f, int channel = 1)
    {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (channel, note, velocity), 0);
        block (midi);
    }

    void noteOff (int note, int channel = 1)
    {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOff (channel, note), 0);
        block (midi);
    }

    QualeAudioProcessor& processor;
    double sampleRate;
    int blockSize;
    int numChannels;
};

inline float rms (const std::vector<float>& samples, size_t from = 0, size_t to = SIZE_MAX)
{
    to = std::min (to, samples.size());
    if (to <= from)
        return 0.0f;
    double sum = 0.0;
    for (auto i = from; i < to; ++i)
        sum += (double) samples[i] * samples[i];
    return (float) std::sqrt (sum / (double) (to - from));
}

inline float peak (const std::vector<float>& samples, size_t from = 0, size_t to = SIZE_MAX)
{
    to = std::min (to, samples.size());
    float p = 0.0f;
    for (auto i = from; i < to; ++i)
        p = std::max (p, std::abs (samples[i]));
    return p;
}

// The fundamental frequency measured from rising zero crossings, with
// sub-sample interpolation.
inline double zeroCrossingFrequency (const std::vector<float>& samples, double sampleRate, size_t from = 0)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (auto i = std::max<size_t> (from, 1); i < samples.size(); ++i)
    {
        const auto a = samples[i - 1], b = samples[i];
        if (a < 0.0f && b >= 0.0f)
        {
            const auto t = (double) (i - 1) + (double) (-a / (b - a));
            if (first < 0.0)
                first = t;
            last = t;
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0.0;
    return (crossings - 1) * sampleRate / (last - first);
}
} // namespace testing_helpers

namespace testing_helpers
{
// Starts or stops a note on the processor's synthesiser directly, so that it
// begins exactly at the first sample of the next block. Host MIDI goes
// through the message collector, which places notes by the wall clock; tests
// that compare renders sample by sample need this exact timing instead.
inline void startNote (QualeAudioProcessor& p, int note, float velocity = 1.0f, int channel = 1)
{
    const juce::ScopedLock sl (p.getCallbackLock());
    p.m_synth.noteOn (channel, note, velocity);
}

inline void stopNote (QualeAudioProcessor& p, int note, int channel = 1)
{
    const juce::ScopedLock sl (p.getCallbackLock());
    p.m_synth.noteOff (channel, note, 0.0f, true);
}
} // namespace testing_helpers

namespace testing_helpers
{
inline SynthVoice* voiceAt (QualeAudioProcessor& p, int index)
{
    return dynamic_cast<SynthVoice*> (p.m_synth.getVoice (index));
}

// How many of the synthesiser's voices hold a note.
inline int countActiveVoices (QualeAudioProcessor& p)
{
    int n = 0;
    for (int i = 0; i < p.m_synth.getNumVoices(); ++i)
        if (p.m_synth.getVoice (i)->isVoiceActive())
            ++n;
    return n;
}
} // namespace testing_helpers
