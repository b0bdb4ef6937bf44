#include "VolumeMeter.h"

#include "BinaryData.h"
#include "engine/ParameterIDs.h"
#include "engine/PluginProcessor.h"

#include <cmath>

namespace
{
// The processor behind the editor that this meter is a child of.
QualeAudioProcessor* findProcessor (const juce::Component& meter)
{
    if (auto* editor = dynamic_cast<juce::AudioProcessorEditor*> (meter.getParentComponent()))
        return dynamic_cast<QualeAudioProcessor*> (editor->getAudioProcessor());

    return nullptr;
}

constexpr int frameSize = 128;
constexpr int lastFrame = 30;
constexpr int barTop = 55;
constexpr int barHeight = 18;
} // namespace

VolumeMeter::VolumeMeter()
{
    m_filmstrip = juce::ImageCache::getFromMemory (BinaryData::Volume_png, BinaryData::Volume_pngSize);
    startTimer (41);
}

VolumeMeter::~VolumeMeter() = default;

void VolumeMeter::resized()
{
}

void VolumeMeter::timerCallback()
{
    auto* processor = findProcessor (*this);

    if (processor == nullptr)
        return;

    const auto level = processor->m_outputLevel.load();

    if (juce::exactlyEqual (level, m_lastLevel))
        return;

    m_lastLevel = level;
    m_levelDb = juce::Decibels::gainToDecibels (level, -60.0f);
    repaint();
}

int VolumeMeter::getFrame() const
{
    auto* processor = findProcessor (*this);

    if (processor == nullptr)
        return 0;

    // The same scale the volume slider travels along.
    const auto range = processor->m_parameters.getParameterRange (ParameterIDs::volume);
    const auto proportion = juce::jlimit (0.0f, 1.0f, range.convertTo0to1 (juce::jlimit (-60.0f, 6.0f, m_levelDb)));

    // Halves go to the even neighbour.
    return (int) std::nearbyint (proportion * (float) lastFrame);
}

void VolumeMeter::paint (juce::Graphics& g)
{
    // Only the bar of the frame is shown, without the empty rows around it.
    const auto bar = m_filmstrip.getClippedImage ({ 0, getFrame() * frameSize + barTop, frameSize, barHeight });
    g.drawImage (bar, getLocalBounds().toFloat(), juce::RectanglePlacement::centred);
}
