#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

// The on-screen keyboard: the framework's keyboard with white and black
// keys painted in the instrument's palette and C labels in the body font.
class QualeMidiKeyboardComponent : public juce::MidiKeyboardComponent
{
public:
    QualeMidiKeyboardComponent (juce::MidiKeyboardState& keyboardState, Orientation keyboardOrientation);
    ~QualeMidiKeyboardComponent() override;

    void drawWhiteNote (int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area,
                        bool isDown, bool isOver, juce::Colour lineColour, juce::Colour textColour) override;

    void drawBlackNote (int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area,
                        bool isDown, bool isOver, juce::Colour noteFillColour) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QualeMidiKeyboardComponent)
};
