#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>

// The envelope display: the attack, decay, sustain and release shape over a
// time axis of attack + decay + release seconds, with a grid line at every
// whole second and a play-head that follows the latest started note.
//
// It finds the processor through its parent, the editor, so it must be a
// direct child of a juce::AudioProcessorEditor whose processor is the
// QualeAudioProcessor.
class ADSRComponent : public juce::Component,
                      public juce::Timer
{
public:
    ADSRComponent (float attack, float decay, float sustain, float release);
    ~ADSRComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Moves the play-head from the processor's published note state.
    void timerCallback() override;

    void setAttack (float seconds);
    void setDecay (float seconds);
    void setSustain (float level);
    void setRelease (float seconds);

    // Appends every point where line crosses one of path's straight
    // segments, in path order; true when at least one was found.
    static bool findIntersections (const juce::Path& path, juce::Line<float> line, juce::Array<juce::Point<float>>& points);

    // Assigned by the owner; assigning does not repaint.
    juce::Colour m_lineColour;
    juce::Colour m_backgroundColour;
    juce::Colour m_gridColour;
    juce::Colour m_fillColour;

    float m_attack;
    float m_decay;
    float m_sustain;
    float m_release;

    // Position on the envelope's time axis in seconds; -1 hides it.
    float m_playhead = 0.0f;

    // The wall clock the play-head is measured against, in milliseconds.
    std::function<int64_t()> m_clock = [] { return (int64_t) juce::Time::currentTimeMillis(); };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ADSRComponent)
};
