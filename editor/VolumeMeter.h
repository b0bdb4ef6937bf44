#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The output level meter: the processor's published output level shown as
// one of the 31 frames of the Volume.png filmstrip, placed on the volume
// parameter's scale so that it lines up with the volume slider above it.
//
// It finds the processor through its parent, the editor, so it must be a
// direct child of a juce::AudioProcessorEditor whose processor is the
// QualeAudioProcessor.
class VolumeMeter : public juce::Component,
                    public juce::Timer
{
public:
    VolumeMeter();
    ~VolumeMeter() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Reads the output level and repaints when it changed.
    void timerCallback() override;

    // The filmstrip frame, 0 to 30, that shows the current level.
    int getFrame() const;

    float m_lastLevel = 0.0f;
    float m_levelDb = -60.0f;
    juce::Image m_filmstrip;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VolumeMeter)
};
