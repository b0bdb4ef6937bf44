// The built VST3 bundle, loaded through the framework's own VST3 host the way
// a musician's host loads it: several instances at once, automation from
// other threads, saved state, the editor opened and closed while audio runs,
// and audio settings that change between blocks. Then the processor itself
// under the same kind of load, as the standalone wrapper hosts it.

#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <map>
#include <optional>
#include <random>
#include <thread>

using namespace testing_helpers;

namespace
{
// The parameters as a host lists them, in host order.
struct ListedParameter
{
    const char* id;
    const char* name;
};

constexpr ListedParameter listedParameters[] = {
    { ParameterIDs::bitcrusher, "Bitcrusher" },
    { ParameterIDs::attack, "Attack" },
    { ParameterIDs::decay, "Decay" },
    { ParameterIDs::sustain, "Sustain" },
    { ParameterIDs::release, "Release" },
    { ParameterIDs::oscShapeSine, "Oscillator Shape: Sine" },
    { ParameterIDs::oscShapeTriangle, "Oscillator Shape: Triangle" },
    { ParameterIDs::oscShapeSquare, "Oscillator Shape: Square" },
    { ParameterIDs::oscShapeSaw, "Oscillator Shape: Sawtooth" },
    { ParameterIDs::lfoShapeSine, "LFO Shape: Sine" },
    { ParameterIDs::lfoShapeTriangle, "LFO Shape: Triangle" },
    { ParameterIDs::lfoShapeSquare, "LFO Shape: Square" },
    { ParameterIDs::lfoShapeSaw, "LFO Shape: Sawtooth" },
    { ParameterIDs::monophonic, "Monophonic" },
    { ParameterIDs::disableVelocity, "Disable Velocity" },
    { ParameterIDs::volume, "Volume" },
    { ParameterIDs::vibratoIntensity, "Vibrato Intensity" },
    { ParameterIDs::vibratoFreq, "Vibrato Frequency" },
    { ParameterIDs::pulsewidth, "Pulse Width" },
};

// A full set of values, each on its parameter's step, none of them a
// start-up value.
using Settings = std::map<juce::String, float>;

const Settings automatedEndValues {
    { ParameterIDs::bitcrusher, 12.5f },
    { ParameterIDs::attack, 0.25f },
    { ParameterIDs::decay, 1.5f },
    { ParameterIDs::sustain, 40.0f },
    { ParameterIDs::release, 0.3f },
    { ParameterIDs::oscShapeSine, 0.0f },
    { ParameterIDs::oscShapeTriangle, 1.0f },
    { ParameterIDs::oscShapeSquare, 0.0f },
    { ParameterIDs::oscShapeSaw, 0.0f },
    { ParameterIDs::lfoShapeSine, 1.0f },
    { ParameterIDs::lfoShapeTriangle, 0.0f },
    { ParameterIDs::lfoShapeSquare, 0.0f },
    { ParameterIDs::lfoShapeSaw, 0.0f },
    { ParameterIDs::monophonic, 1.0f },
    { ParameterIDs::disableVelocity, 1.0f },
    { ParameterIDs::volume, -20.0f },
    { ParameterIDs::vibratoIntensity, 35.0f },
    { ParameterIDs::vibratoFreq, 7.5f },
    { ParameterIDs::pulsewidth, -25.0f },
};

// A processor of this build, for the parameters' ranges and steps. The
// framework deletes it as it shuts down, before its message queue. Kept until
// the program ends, the processor's parameter timer would keep the
// framework's timer thread running, and posting to that queue, while the
// framework deletes the queue.
struct ReferenceProcessor final : private juce::DeletedAtShutdown
{
    const std::unique_ptr<QualeAudioProcessor> processor = makeProcessor();
};

const juce::RangedAudioParameter& reference (const char* id)
{
    static const auto* const instance = new ReferenceProcessor();
    return *instance->processor->m_parameters.getParameter (id);
}

float normalised (const char* id, float value)
{
    return reference (id).convertTo0to1 (value);
}

float halfStep (const char* id)
{
    const auto interval = reference (id).getNormalisableRange().interval;
    return interval > 0.0f ? interval * 0.5f : 0.01f;
}

juce::AudioPluginFormatManager& formats()
{
    static juce::AudioPluginFormatManager manager;

    if (manager.getNumFormats() == 0)
        manager.addFormat (new juce::VST3PluginFormat());

    return manager;
}

// What a host finds when it scans the built bundle.
std::optional<juce::PluginDescription> scanBundle()
{
    juce::OwnedArray<juce::PluginDescription> types;
    juce::VST3PluginFormat format;
    format.findAllTypesForFile (types, QUALEN_VST3_PATH);

    if (types.size() != 1)
        return std::nullopt;

    return *types[0];
}

// The parameter values inside a state that a host stored: the plug-in's own
// blob (the component state) taken out of the host's record.
Settings parametersInHostState (const juce::MemoryBlock& hostState)
{
    Settings values;
    const auto outer = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());

    if (outer == nullptr)
        return values;

    const auto* component = outer->getChildByName ("IComponent");

    if (component == nullptr)
        return values;

    juce::MemoryBlock blob;
    blob.fromBase64Encoding (component->getAllSubText());

    const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());

    if (xml == nullptr || ! xml->hasTagName ("Parameters"))
        return values;

    for (const auto* param : xml->getChildWithTagNameIterator ("PARAM"))
        values[param->getStringAttribute ("id")] = (float) param->getDoubleAttribute ("value");

    return values;
}

void expectSettings (const Settings& actual, const Settings& expected, const juce::String& context)
{
    EXPECT_EQ (actual.size(), expected.size()) << context;

    for (const auto& [id, value] : expected)
    {
        const auto found = actual.find (id);
        ASSERT_NE (found, actual.end()) << context << ": " << id;
        EXPECT_NEAR (found->second, value, halfStep (id.toRawUTF8())) << context << ": " << id;
    }
}

// One loaded instance of the built plug-in, driven as a host drives it.
class Hosted
{
public:
    explicit Hosted (double rate = 48000.0, int block = 512)
    {
        static const auto description = scanBundle();

        if (! description.has_value())
        {
            error = "the bundle at " QUALEN_VST3_PATH " lists no single plug-in";
            return;
        }

        plugin = formats().createPluginInstance (*description, rate, block, error);

        if (plugin != nullptr)
            prepare (rate, block);
    }

    bool loaded() const { return plugin != nullptr; }

    bool setOutputChannels (int channels)
    {
        auto layout = plugin->getBusesLayout();
        layout.getChannelSet (false, 0) = channels == 1 ? juce::AudioChannelSet::mono()
                                                        : juce::AudioChannelSet::stereo();
        plugin->releaseResources();
        const auto accepted = plugin->setBusesLayout (layout);
        prepare (sampleRate, blockSize);
        return accepted;
    }

    // A host that changes its audio settings stops processing, then prepares
    // again.
    void prepare (double rate, int block)
    {
        plugin->releaseResources();
        plugin->prepareToPlay (rate, block);
        sampleRate = rate;
        blockSize = block;
    }

    juce::AudioProcessorParameter* parameter (const char* id) const
    {
        for (const auto& listed : listedParameters)
            if (juce::String (listed.id) == id)
                for (auto* p : plugin->getParameters())
                    if (p->getName (100) == listed.name)
                        return p;

        return nullptr;
    }

    // Host automation, in the parameter's own units.
    void set (const char* id, float value) const
    {
        parameter (id)->setValueNotifyingHost (normalised (id, value));
    }

    void set (const Settings& settings) const
    {
        for (const auto& [id, value] : settings)
            set (id.toRawUTF8(), value);
    }

    juce::AudioBuffer<float> block (juce::MidiBuffer midi = {}, int numSamples = -1)
    {
        juce::AudioBuffer<float> buffer (plugin->getTotalNumOutputChannels(), numSamples < 0 ? blockSize : numSamples);
        buffer.clear();
        plugin->processBlock (buffer, midi);
        return buffer;
    }

    // Renders blocks and returns channel 0 of them, one after another.
    std::vector<float> render (int numBlocks, juce::MidiBuffer firstBlockMidi = {})
    {
        std::vector<float> out;
        for (int b = 0; b < numBlocks; ++b)
        {
            const auto buffer = block (b == 0 ? firstBlockMidi : juce::MidiBuffer {});
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples());
        }
        return out;
    }

    juce::MemoryBlock state() const
    {
        juce::MemoryBlock data;
        plugin->getStateInformation (data);
        return data;
    }

    // The values the plug-in itself stores, read from the state it hands
    // the host.
    Settings storedParameters() const
    {
        return parametersInHostState (state());
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
    juce::String error;
    double sampleRate = 0.0;
    int blockSize = 0;
};

juce::MidiBuffer notesOn (std::initializer_list<int> notes, float velocity = 1.0f)
{
    juce::MidiBuffer midi;
    for (auto note : notes)
        midi.addEvent (juce::MidiMessage::noteOn (1, note, velocity), 0);
    return midi;
}

juce::MidiBuffer notesOff (std::initializer_list<int> notes)
{
    juce::MidiBuffer midi;
    for (auto note : notes)
        midi.addEvent (juce::MidiMessage::noteOff (1, note), 0);
    return midi;
}

// Amplitude of one frequency in a signal: a single bin of a Fourier transform.
double amplitudeAt (const std::vector<float>& x, double frequency, double sampleRate, size_t from)
{
    double re = 0.0, im = 0.0;
    const auto w = juce::MathConstants<double>::twoPi * frequency / sampleRate;
    for (auto i = from; i < x.size(); ++i)
    {
        re += x[i] * std::cos (w * (double) i);
        im -= x[i] * std::sin (w * (double) i);
    }
    return 2.0 * std::sqrt (re * re + im * im) / (double) (x.size() - from);
}

bool finiteWithinOne (const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto s = buffer.getSample (c, i);
            if (! std::isfinite (s) || s < -1.0f || s > 1.0f)
                return false;
        }
    return true;
}

size_t firstSound (const std::vector<float>& x)
{
    for (size_t i = 0; i < x.size(); ++i)
        if (std::abs (x[i]) > 0.0f)
            return i;
    return x.size();
}

// A host application keeps the X server's complaints from ending the process
// (the framework does this for its own applications, not for a bare test
// executable): without the window manager's atoms on a fresh virtual display,
// some window properties are refused, harmlessly.
void ignoreXErrorsLikeAHostApplication()
{
    static juce::DynamicLibrary xlib;

    if (xlib.getNativeHandle() == nullptr && ! xlib.open ("libX11.so.6"))
        return;

    using ErrorHandler = int (*) (void*, void*);
    using SetErrorHandler = ErrorHandler (*) (ErrorHandler);

    if (auto setErrorHandler = reinterpret_cast<SetErrorHandler> (xlib.getFunction ("XSetErrorHandler")))
        setErrorHandler ([] (void*, void*) { return 0; });
}

void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// A host's audio thread: renders block after block, playing and releasing
// chords, and counts blocks whose samples are not finite or leave -1..1.
template <typename RenderBlock>
class AudioThread
{
public:
    explicit AudioThread (RenderBlock renderBlock)
        : render (std::move (renderBlock)),
          thread ([this] { run(); })
    {
    }

    ~AudioThread() { stop(); }

    void stop()
    {
        stopping = true;
        if (thread.joinable())
            thread.join();
    }

    std::atomic<int> blocks { 0 }, badBlocks { 0 }, soundingBlocks { 0 };

private:
    void run()
    {
        static constexpr int chords[][3] = { { 60, 64, 67 }, { 57, 62, 69 }, { 48, 55, 72 }, { 65, 69, 76 } };

        for (int b = 0; ! stopping; ++b)
        {
            const auto& chord = chords[(b / 16) % 4];
            juce::MidiBuffer midi;

            if (b % 16 == 0)
                for (auto note : chord)
                    midi.addEvent (juce::MidiMessage::noteOn (1, note, 0.8f), 0);
            else if (b % 16 == 12)
                for (auto note : chord)
                    midi.addEvent (juce::MidiMessage::noteOff (1, note), 0);

            const auto buffer = render (midi);

            if (! finiteWithinOne (buffer))
                ++badBlocks;
            if (buffer.getNumChannels() > 0 && buffer.getMagnitude (0, 0, buffer.getNumSamples()) > 0.0f)
                ++soundingBlocks;
            ++blocks;
        }
    }

    RenderBlock render;
    std::atomic<bool> stopping { false };
    std::thread thread;
};

template <typename RenderBlock>
std::unique_ptr<AudioThread<RenderBlock>> startAudio (RenderBlock renderBlock)
{
    return std::make_unique<AudioThread<RenderBlock>> (std::move (renderBlock));
}
} // namespace

//==============================================================================
TEST (HostedPlugin, ScansAsOneInstrumentWithItsParametersInHostOrder)
{
    const auto description = scanBundle();
    ASSERT_TRUE (description.has_value()) << QUALEN_VST3_PATH;

    EXPECT_EQ (description->name, "Qualen");
    EXPECT_EQ (description->manufacturerName, "Pallimor");
    EXPECT_EQ (description->version, "1.0.0");
    EXPECT_EQ (description->pluginFormatName, "VST3");
    EXPECT_TRUE (description->isInstrument);
    EXPECT_TRUE (description->category.contains ("Instrument"));
    EXPECT_TRUE (description->category.contains ("Synth"));

    Hosted q;
    ASSERT_TRUE (q.loaded()) << q.error;
    EXPECT_TRUE (q.plugin->acceptsMidi());
    EXPECT_FALSE (q.plugin->producesMidi());
    EXPECT_TRUE (q.plugin->hasEditor());
    EXPECT_EQ (q.plugin->getTailLengthSeconds(), 0.0);
    EXPECT_EQ (q.plugin->getTotalNumInputChannels(), 0);
    EXPECT_EQ (q.plugin->getTotalNumOutputChannels(), 2);

    // The 19 parameters come first, then the wrapper's own.
    const auto& params = q.plugin->getParameters();
    ASSERT_GE (params.size(), 19);
    for (int i = 0; i < 19; ++i)
    {
        EXPECT_EQ (params[i]->getName (100), listedParameters[i].name) << i;
        EXPECT_TRUE (params[i]->isAutomatable()) << i;
    }

    // A fresh instance stores the start-up values.
    const auto stored = q.storedParameters();
    ASSERT_EQ (stored.size(), 19u);
    EXPECT_FLOAT_EQ (stored.at (ParameterIDs::volume), -12.0f);
    EXPECT_FLOAT_EQ (stored.at (ParameterIDs::sustain), 100.0f);
    EXPECT_FLOAT_EQ (stored.at (ParameterIDs::oscShapeSquare), 1.0f);
    EXPECT_FLOAT_EQ (stored.at (ParameterIDs::lfoShapeTriangle), 1.0f);
}

TEST (HostedPlugin, InstancesSoundWithTheirOwnSettingsAtTheSameTime)
{
    Hosted sine, square, saw;
    ASSERT_TRUE (sine.loaded()) << sine.error;
    ASSERT_TRUE (square.loaded()) << square.error;
    ASSERT_TRUE (saw.loaded()) << saw.error;

    sine.set (ParameterIDs::oscShapeSine, 1.0f);
    saw.set (ParameterIDs::oscShapeSaw, 1.0f);
    saw.set (ParameterIDs::volume, -24.0f);

    // All three play A4, block by block in turn, as a host's graph runs them;
    // halfway through, the sine instance is turned down by 12 dB.
    constexpr int numBlocks = 80, half = numBlocks / 2, blockSize = 512;
    std::vector<float> out[3];
    Hosted* instances[] = { &sine, &square, &saw };

    for (int b = 0; b < numBlocks; ++b)
    {
        if (b == half)
            sine.set (ParameterIDs::volume, -24.0f);

        for (int k = 0; k < 3; ++k)
        {
            const auto buffer = instances[k]->block (b == 0 ? notesOn ({ 69 }) : juce::MidiBuffer {});
            out[k].insert (out[k].end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
        }
    }

    const size_t settled = 8 * blockSize, secondHalf = (size_t) (half + 8) * blockSize;

    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR (zeroCrossingFrequency (out[k], 48000.0, settled), 440.0, 1.0) << k;

    // Third harmonic against the fundamental: none in a sine, a third of it
    // in a square, a third of it in a sawtooth too, which alone also has the
    // even harmonics.
    auto harmonic = [&] (int k, int n)
    {
        std::vector<float> firstHalf (out[k].begin(), out[k].begin() + half * blockSize);
        return amplitudeAt (firstHalf, 440.0 * n, 48000.0, settled) / amplitudeAt (firstHalf, 440.0, 48000.0, settled);
    };
    EXPECT_LT (harmonic (0, 3), 0.02);
    EXPECT_LT (harmonic (0, 2), 0.02);
    EXPECT_NEAR (harmonic (1, 3), 1.0 / 3.0, 0.05);
    EXPECT_LT (harmonic (1, 2), 0.02);
    EXPECT_NEAR (harmonic (2, 2), 1.0 / 2.0, 0.05);
    EXPECT_NEAR (harmonic (2, 3), 1.0 / 3.0, 0.05);

    // Each instance follows its own volume: the sine drops by 12 dB, the
    // other two keep their level, and the saw sounds 12 dB below the square.
    const auto level = [&] (int k, size_t from, size_t to) { return juce::Decibels::gainToDecibels (rms (out[k], from, to)); };
    const auto firstHalfEnd = (size_t) half * blockSize;
    EXPECT_NEAR (level (0, secondHalf, out[0].size()) - level (0, settled, firstHalfEnd), -12.0f, 0.2f);
    EXPECT_NEAR (level (1, secondHalf, out[1].size()) - level (1, settled, firstHalfEnd), 0.0f, 0.1f);
    EXPECT_NEAR (level (2, secondHalf, out[2].size()) - level (2, settled, firstHalfEnd), 0.0f, 0.1f);
}

TEST (HostedPlugin, AutomationFromOtherThreadsWhileAudioRendersLosesNoValue)
{
    Hosted q (48000.0, 256);
    ASSERT_TRUE (q.loaded()) << q.error;

    // The host's automation reaches the plug-in's processor on the audio
    // thread and its controller on the message thread.
    auto audio = startAudio ([&q] (juce::MidiBuffer& midi)
                             {
                                 juce::AudioBuffer<float> buffer (2, 256);
                                 q.plugin->processBlock (buffer, midi);
                                 return buffer;
                             });

    constexpr int changesPerThread = 3000;
    std::atomic<int> changes { 0 };

    auto automate = [&] (unsigned seed, size_t firstParameter)
    {
        std::mt19937 random (seed);
        std::uniform_real_distribution<float> position (0.0f, 1.0f);

        for (int i = 0; i < changesPerThread; ++i)
        {
            const auto& listed = listedParameters[(firstParameter + (size_t) i) % std::size (listedParameters)];
            q.parameter (listed.id)->setValueNotifyingHost (position (random));
            ++changes;

            if (i % 100 == 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    };

    std::thread first (automate, 1u, 0);
    std::thread second (automate, 2u, 7);

    while (changes < 2 * changesPerThread)
        pumpMessages (5);

    first.join();
    second.join();

    // The last word, from one automation thread, while audio still runs.
    std::thread last ([&q] { q.set (automatedEndValues); });
    last.join();

    const auto target = audio->blocks + 20;
    while (audio->blocks < target)
        pumpMessages (5);

    audio->stop();
    pumpMessages (100);

    EXPECT_EQ (audio->badBlocks, 0);
    EXPECT_GT (audio->soundingBlocks, 0);

    for (const auto& listed : listedParameters)
        EXPECT_NEAR (q.parameter (listed.id)->getValue(), normalised (listed.id, automatedEndValues.at (listed.id)), 1.0e-4f) << listed.id;

    expectSettings (q.storedParameters(), automatedEndValues, "after automation");
}

TEST (HostedPlugin, StateSurvivesDestroyAndRecreateAndRendersIdentically)
{
    // Everything that shapes a held note's sound without depending on where
    // the host's blocks fall: vibrato and bitcrusher stay off here, since
    // both follow block boundaries.
    const Settings settings {
        { ParameterIDs::bitcrusher, 0.0f },
        { ParameterIDs::attack, 0.005f },
        { ParameterIDs::decay, 0.35f },
        { ParameterIDs::sustain, 55.0f },
        { ParameterIDs::release, 0.05f },
        { ParameterIDs::oscShapeSine, 0.0f },
        { ParameterIDs::oscShapeTriangle, 0.0f },
        { ParameterIDs::oscShapeSquare, 0.0f },
        { ParameterIDs::oscShapeSaw, 1.0f },
        { ParameterIDs::lfoShapeSine, 0.0f },
        { ParameterIDs::lfoShapeTriangle, 0.0f },
        { ParameterIDs::lfoShapeSquare, 1.0f },
        { ParameterIDs::lfoShapeSaw, 0.0f },
        { ParameterIDs::monophonic, 0.0f },
        { ParameterIDs::disableVelocity, 1.0f },
        { ParameterIDs::volume, -9.0f },
        { ParameterIDs::vibratoIntensity, 0.0f },
        { ParameterIDs::vibratoFreq, 6.0f },
        { ParameterIDs::pulsewidth, 30.0f },
    };

    // A chord at a low velocity (ignored here), released halfway.
    constexpr size_t releaseBlock = 30;
    auto play = [] (Hosted& q)
    {
        q.prepare (44100.0, 512);
        auto out = q.render ((int) releaseBlock, notesOn ({ 57, 64, 72 }, 0.3f));
        const auto tail = q.render (30, notesOff ({ 57, 64, 72 }));
        out.insert (out.end(), tail.begin(), tail.end());
        return out;
    };

    juce::MemoryBlock saved;
    std::vector<float> original;
    {
        Hosted first (44100.0, 512);
        ASSERT_TRUE (first.loaded()) << first.error;
        first.set (settings);
        pumpMessages (50);
        original = play (first);
        saved = first.state();
    }

    expectSettings (parametersInHostState (saved), settings, "saved");
    ASSERT_GT (peak (original), 0.05f);
    const auto originalStart = firstSound (original);

    // Round trip after round trip, each time into a brand-new instance.
    constexpr int roundTrips = 8;
    for (int trip = 1; trip <= roundTrips; ++trip)
    {
        Hosted next (44100.0, 512);
        ASSERT_TRUE (next.loaded()) << next.error;
        next.plugin->setStateInformation (saved.getData(), (int) saved.getSize());

        const auto context = "round trip " + juce::String (trip);
        expectSettings (next.storedParameters(), settings, context);

        for (const auto& listed : listedParameters)
            EXPECT_NEAR (next.parameter (listed.id)->getValue(), normalised (listed.id, settings.at (listed.id)), 1.0e-4f) << context << ": " << listed.id;

        // The notes reach the engine at a point of the block that follows
        // the wall clock, so the two renders are compared from each one's
        // first sound on, up to the block that carries the release.
        const auto again = play (next);
        const auto start = firstSound (again);
        ASSERT_LT (start, again.size()) << context;

        const auto length = releaseBlock * 512 - std::max (start, originalStart);
        float largestDifference = 0.0f;
        for (size_t i = 0; i < length; ++i)
            largestDifference = std::max (largestDifference, std::abs (original[originalStart + i] - again[start + i]));
        EXPECT_LT (largestDifference, 1.0e-6f) << context;

        saved = next.state();
    }
}

TEST (HostedPlugin, EditorOpensAndClosesRepeatedlyWhileAudioRuns)
{
    ignoreXErrorsLikeAHostApplication();

    Hosted q (48000.0, 256);
    ASSERT_TRUE (q.loaded()) << q.error;

    // The size the instrument's editor has when this build makes it.
    juce::Rectangle<int> editorSize;
    {
        const auto local = makeProcessor();
        const std::unique_ptr<juce::AudioProcessorEditor> editor (local->createEditor());
        editorSize = editor->getLocalBounds();
    }

    auto audio = startAudio ([&q] (juce::MidiBuffer& midi)
                             {
                                 juce::AudioBuffer<float> buffer (2, 256);
                                 q.plugin->processBlock (buffer, midi);
                                 return buffer;
                             });

    // Meanwhile the host automates what the editor shows: the shape (its
    // accent colour), the envelope and the pulse width.
    std::atomic<bool> automating { true };
    std::thread automation ([&]
                            {
                                const char* shapes[] = { ParameterIDs::oscShapeSine, ParameterIDs::oscShapeTriangle,
                                                         ParameterIDs::oscShapeSaw, ParameterIDs::oscShapeSquare };
                                for (int i = 0; automating; ++i)
                                {
                                    q.set (shapes[i % 4], 1.0f);
                                    q.set (ParameterIDs::attack, 0.01f * (float) (i % 50));
                                    q.set (ParameterIDs::pulsewidth, (float) (i % 200) - 100.0f);
                                    std::this_thread::sleep_for (std::chrono::milliseconds (2));
                                }
                            });

    constexpr int cycles = 25;
    for (int cycle = 0; cycle < cycles; ++cycle)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (q.plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr) << cycle;

        editor->addToDesktop (0);
        editor->setVisible (true);
        pumpMessages (40);

        EXPECT_TRUE (editor->isShowing()) << cycle;
        EXPECT_EQ (editor->getLocalBounds(), editorSize) << cycle;

        editor.reset();
        pumpMessages (cycle % 2 == 0 ? 0 : 15);
    }

    automating = false;
    automation.join();
    audio->stop();
    pumpMessages (50);

    EXPECT_EQ (audio->badBlocks, 0);
    EXPECT_GT (audio->blocks, 100);
    EXPECT_EQ (q.plugin->getActiveEditor(), nullptr);
}

TEST (HostedPlugin, SampleRatesAndBlockSizesChangeBetweenBlocks)
{
    Hosted q;
    ASSERT_TRUE (q.loaded()) << q.error;

    // Blocks longer than announced are left out here: the framework's VST3
    // wrapper renders into a buffer sized by the announcement, before the
    // instrument sees the block (see ProcessorUnderLoad below).
    struct AudioSettings
    {
        double rate;
        int announced;
        int rendered;
    };
    const AudioSettings settings[] = {
        { 44100.0, 1, 1 },
        { 48000.0, 64, 64 },
        { 96000.0, 512, 512 },
        { 44100.0, 4096, 4096 },
        { 48000.0, 4096, 1 },
        { 96000.0, 1, 1 },
        { 48000.0, 512, 512 },
        { 44100.0, 4096, 64 },
        { 96000.0, 64, 64 },
    };

    for (const auto& s : settings)
    {
        const auto context = juce::String (s.rate) + " Hz, " + juce::String (s.announced) + " announced, "
                             + juce::String (s.rendered) + " rendered";
        q.prepare (s.rate, s.announced);

        // What the previous setting left ringing dies away first.
        bool allFinite = true;
        for (int n = 0; n < (int) (s.rate * 0.15); n += s.rendered)
            allFinite = finiteWithinOne (q.block ({}, s.rendered)) && allFinite;

        // A4 sounds for a third of a second and is measured over the last
        // tenth. The key is struck again while nothing sounds yet: when a
        // host renders slower than real time, the framework's message
        // collector drops a note that waited longer than 32 blocks, which
        // for one-sample blocks is less than a millisecond.
        std::vector<float> out;
        int strikes = 0;

        for (int b = 0; out.size() < (size_t) (s.rate / 3.0); ++b)
        {
            juce::MidiBuffer midi;
            if (out.empty() && b % 8 == 0)
            {
                if (strikes++ == 20)
                    break;
                midi = notesOn ({ 69 });
            }

            const auto buffer = q.block (midi, s.rendered);
            allFinite = allFinite && finiteWithinOne (buffer);

            if (! out.empty() || buffer.getMagnitude (0, 0, buffer.getNumSamples()) > 0.0f)
                out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples());
        }
        q.block (notesOff ({ 69 }), s.rendered);
        q.block ({}, s.rendered);

        EXPECT_TRUE (allFinite) << context;
        ASSERT_GE (out.size(), (size_t) (s.rate / 3.0)) << context << ": silent after " << strikes << " strikes";
        EXPECT_NEAR (zeroCrossingFrequency (out, s.rate, out.size() - (size_t) (s.rate * 0.1)), 440.0, 1.5) << context;
    }
}

TEST (HostedPlugin, PlaysInMonoAndStereo)
{
    Hosted q;
    ASSERT_TRUE (q.loaded()) << q.error;

    for (int channels : { 1, 2, 1 })
    {
        ASSERT_TRUE (q.setOutputChannels (channels)) << channels;
        ASSERT_EQ (q.plugin->getTotalNumOutputChannels(), channels);

        juce::AudioBuffer<float> all (channels, 0);
        for (int b = 0; b < 20; ++b)
        {
            const auto buffer = q.block (b == 0 ? notesOn ({ 69 }) : juce::MidiBuffer {});
            ASSERT_EQ (buffer.getNumChannels(), channels);
            all.setSize (channels, all.getNumSamples() + buffer.getNumSamples(), true);
            for (int c = 0; c < channels; ++c)
                all.copyFrom (c, all.getNumSamples() - buffer.getNumSamples(), buffer, c, 0, buffer.getNumSamples());
        }
        q.block (notesOff ({ 69 }));

        std::vector<float> left (all.getReadPointer (0), all.getReadPointer (0) + all.getNumSamples());
        EXPECT_NEAR (zeroCrossingFrequency (left, 48000.0, 4096), 440.0, 1.0) << channels;

        // Every channel carries the same signal.
        for (int c = 1; c < channels; ++c)
            for (int i = 0; i < all.getNumSamples(); ++i)
                ASSERT_EQ (all.getSample (c, i), all.getSample (0, i)) << c << " " << i;
    }
}

//==============================================================================
// The processor itself, as the standalone wrapper or any host that calls it
// directly drives it.

TEST (ProcessorUnderLoad, BlocksLongerThanAnnouncedStayFiniteAndInRange)
{
    auto p = makeProcessor();
    setParameter (*p, ParameterIDs::bitcrusher, 40.0f);
    setParameter (*p, ParameterIDs::volume, 6.0f);
    Renderer r (*p, 48000.0, 256);

    // A loud chord, then one held square note, in blocks up to sixteen times
    // the announced size: nothing leaves -1..1, and the whole of each block
    // sounds, its last quarter as loud as its first.
    for (int size : { 257, 512, 1024, 4096, 256, 2048 })
    {
        juce::MidiBuffer chord;
        for (int note : { 36, 48, 55, 60, 64, 67, 72, 79 })
            chord.addEvent (juce::MidiMessage::noteOn (1, note, 1.0f), 0);

        for (int b = 0; b < 4; ++b)
            EXPECT_TRUE (finiteWithinOne (r.block (b == 0 ? chord : juce::MidiBuffer {}, size))) << size;

        juce::MidiBuffer single;
        for (int note : { 36, 48, 55, 60, 64, 67, 72, 79 })
            single.addEvent (juce::MidiMessage::noteOff (1, note), 0);
        single.addEvent (juce::MidiMessage::noteOn (1, 69, 1.0f), 1);

        for (int b = 0; b < 8; ++b)
        {
            const auto buffer = r.block (b == 0 ? single : juce::MidiBuffer {}, size);
            ASSERT_EQ (buffer.getNumSamples(), size);
            EXPECT_TRUE (finiteWithinOne (buffer)) << size;
            EXPECT_TRUE (std::isfinite (p->m_outputLevel.load())) << size;

            if (b >= 6 && size >= 1024)
            {
                const auto quarter = size / 4;
                const auto first = juce::Decibels::gainToDecibels (buffer.getRMSLevel (0, 0, quarter));
                const auto last = juce::Decibels::gainToDecibels (buffer.getRMSLevel (0, 3 * quarter, quarter));
                EXPECT_GT (first, -20.0f) << size;
                EXPECT_NEAR (last, first, 1.0f) << size;
            }
        }

        juce::MidiBuffer allOff;
        allOff.addEvent (juce::MidiMessage::allNotesOff (1), 0);
        r.block (allOff, size);
        r.block ({}, size);
    }
}

TEST (ProcessorUnderLoad, AudioAutomationStateAndEditorAllAtOnce)
{
    ignoreXErrorsLikeAHostApplication();

    auto p = makeProcessor();
    p->setPlayConfigDetails (0, 2, 48000.0, 256);
    p->prepareToPlay (48000.0, 256);

    // The audio thread, holding the callback lock as every wrapper does.
    auto audio = startAudio ([&p] (juce::MidiBuffer& midi)
                             {
                                 juce::AudioBuffer<float> buffer (2, 256);
                                 const juce::ScopedLock sl (p->getCallbackLock());
                                 p->processBlock (buffer, midi);
                                 return buffer;
                             });

    std::atomic<bool> running { true };
    std::atomic<int> changes { 0 }, saves { 0 }, restores { 0 };

    // A host's automation thread.
    std::thread automation ([&]
                            {
                                std::mt19937 random (7);
                                std::uniform_real_distribution<float> position (0.0f, 1.0f);
                                for (size_t i = 0; running; ++i)
                                {
                                    const auto& listed = listedParameters[i % std::size (listedParameters)];
                                    p->m_parameters.getParameter (listed.id)->setValueNotifyingHost (position (random));
                                    ++changes;
                                    if (i % 50 == 0)
                                        std::this_thread::sleep_for (std::chrono::microseconds (500));
                                }
                            });

    // A host that saves and restores the state from a thread of its own.
    std::thread state ([&]
                       {
                           juce::MemoryBlock blob;
                           for (int i = 0; running; ++i)
                           {
                               if (i % 3 == 2 && ! blob.isEmpty())
                               {
                                   p->setStateInformation (blob.getData(), (int) blob.getSize());
                                   ++restores;
                               }
                               else
                               {
                                   p->getStateInformation (blob);
                                   ++saves;
                               }
                               std::this_thread::sleep_for (std::chrono::milliseconds (1));
                           }
                       });

    // The message thread opens and closes the editor all the while; it
    // paints, runs its timers and takes the processor's updates.
    constexpr int editorCycles = 20;
    for (int cycle = 0; cycle < editorCycles; ++cycle)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (p->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->addToDesktop (0);
        editor->setVisible (true);
        pumpMessages (30);
        editor.reset();
        pumpMessages (5);
    }

    running = false;
    automation.join();
    state.join();

    // The last word, from the automation side, while audio still runs. The
    // shape switches go off first, so that the one turned on is the last
    // "on" of its group (a switch already on would not report again).
    for (auto* id : { ParameterIDs::oscShapeSine, ParameterIDs::oscShapeTriangle, ParameterIDs::oscShapeSquare,
                      ParameterIDs::oscShapeSaw, ParameterIDs::lfoShapeSine, ParameterIDs::lfoShapeTriangle,
                      ParameterIDs::lfoShapeSquare, ParameterIDs::lfoShapeSaw })
        setParameter (*p, id, 0.0f);

    for (const auto& [id, value] : automatedEndValues)
        setParameter (*p, id.toRawUTF8(), value);

    const auto target = audio->blocks + 10;
    while (audio->blocks < target)
        pumpMessages (2);
    audio->stop();
    pumpMessages (20);

    EXPECT_EQ (audio->badBlocks, 0);
    EXPECT_GT (audio->soundingBlocks, 0);
    EXPECT_GT (changes, 1000);
    EXPECT_GT (saves, 10);
    EXPECT_GT (restores, 5);

    juce::MemoryBlock blob;
    p->getStateInformation (blob);
    Settings stored;
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize()))
        for (const auto* param : xml->getChildWithTagNameIterator ("PARAM"))
            stored[param->getStringAttribute ("id")] = (float) param->getDoubleAttribute ("value");
    expectSettings (stored, automatedEndValues, "after the run");

    // The engine follows the last values too.
    EXPECT_EQ (p->m_oscShape.load(), WaveShape::triangle);
    EXPECT_EQ (p->m_lfoShape.load(), WaveShape::sine);
    EXPECT_FLOAT_EQ (p->m_volumeGain.load(), juce::Decibels::decibelsToGain (-20.0f));
    EXPECT_FLOAT_EQ (p->m_attack.load(), 0.25f);
    EXPECT_TRUE (p->m_synth.isMonophonic());
}

//==============================================================================
TEST (HostedPlugin, NoteReleasedJustBeforeAHostResetEndsWithinItsRelease)
{
    Hosted q (48000.0, 512);
    ASSERT_TRUE (q.loaded()) << q.error;

    // The start-up release lasts 0.1 s, about 10 blocks.
    q.render (20, notesOn ({ 60 }));
    q.block (notesOff ({ 60 })); // the last block before the reset
    q.plugin->reset();           // deactivate and activate again, same rate

    EXPECT_GT (peak (q.render (1)), 0.0f);
    q.render (12);
    EXPECT_EQ (peak (q.render (100)), 0.0f);

    // A later note-off and all-notes-off find nothing left to end, and the
    // key plays as before.
    juce::MidiBuffer late = notesOff ({ 60 });
    late.addEvent (juce::MidiMessage::allNotesOff (1), 1);
    EXPECT_EQ (peak (q.render (20, late)), 0.0f);
    EXPECT_GT (peak (q.render (5, notesOn ({ 60 }))), 0.05f);
}

TEST (HostedPlugin, NoteReleasedWhileTheHostBypassesStaysSilentAfterTheBypass)
{
    Hosted q (48000.0, 512);
    ASSERT_TRUE (q.loaded()) << q.error;

    // The bypass parameter that the VST3 wrapper adds, as a host sets it.
    auto* bypass = q.plugin->getBypassParameter();
    ASSERT_NE (bypass, nullptr);

    EXPECT_GT (peak (q.render (20, notesOn ({ 60 }))), 0.1f);

    bypass->setValueNotifyingHost (1.0f);
    EXPECT_EQ (peak (q.render (10, notesOff ({ 60 }))), 0.0f);
    bypass->setValueNotifyingHost (0.0f);

    // The start-up release lasts 0.1 s, about 10 blocks.
    q.render (12);
    EXPECT_EQ (peak (q.render (100)), 0.0f);

    // Nor does a note that a block of no samples brings during the bypass.
    bypass->setValueNotifyingHost (1.0f);
    q.block();
    q.block (notesOn ({ 64 }), 0);
    bypass->setValueNotifyingHost (0.0f);
    EXPECT_EQ (peak (q.render (20)), 0.0f);

    // The key plays again as before.
    EXPECT_GT (peak (q.render (5, notesOn ({ 60 }))), 0.05f);
}

TEST (HostedPlugin, RestoredStateReadsBackExactlyAndKeepsAHeldNoteSounding)
{
    // A validator's round: nudge every parameter to a normalised value that
    // still rounds to its saved value, restore, and expect the saved values.
    Hosted q (48000.0, 512);
    ASSERT_TRUE (q.loaded()) << q.error;
    q.set (automatedEndValues);
    pumpMessages (50);
    const auto saved = q.state();

    q.render (10, notesOn ({ 60 }));

    for (const auto& [id, value] : automatedEndValues)
    {
        const auto& parameter = reference (id.toRawUTF8());
        const auto isSwitch = dynamic_cast<const juce::AudioParameterBool*> (&parameter) != nullptr;
        const auto nudged = isSwitch ? (value > 0.5f ? 0.57f : 0.43f)
                                     : normalised (id.toRawUTF8(), value + 0.4f * parameter.getNormalisableRange().interval);
        q.parameter (id.toRawUTF8())->setValueNotifyingHost (nudged);
    }

    q.block();
    q.plugin->setStateInformation (saved.getData(), (int) saved.getSize());

    for (const auto& [id, value] : automatedEndValues)
        EXPECT_NEAR (q.parameter (id.toRawUTF8())->getValue(), normalised (id.toRawUTF8(), value), 1.0e-6f) << id;

    // The envelope in the state is the one the note started with, so the
    // note sounds on.
    const auto after = q.render (10);
    EXPECT_GT (rms (after, after.size() - 512), 0.01f);
}
