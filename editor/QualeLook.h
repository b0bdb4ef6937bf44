#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The instrument's look: a dark palette with one accent colour whose hue
// follows the oscillator shape, the two embedded fonts, filmstrip knobs, an
// image thumb for the volume slider, tick-box and outlined toggles, and
// section frames with chamfered corners.
class QualeLookAndFeel : public juce::LookAndFeel_V4
{
public:
    // The program's own colour ids, used beside the framework's.
    enum ColourIds
    {
        panelColourId = 0,
        accentColourId = 1,
        lightTextColourId = 2,
        dimColourId = 3
    };

    QualeLookAndFeel();
    ~QualeLookAndFeel() override;

    void drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                           bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    juce::Font getLabelFont (juce::Label& label) override;

    void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                           float sliderPos, float minSliderPos, float maxSliderPos,
                           juce::Slider::SliderStyle style, juce::Slider& slider) override;

    void drawLinearSliderThumb (juce::Graphics& g, int x, int y, int width, int height,
                                float sliderPos, float minSliderPos, float maxSliderPos,
                                juce::Slider::SliderStyle style, juce::Slider& slider) override;

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                           float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                           juce::Slider& slider) override;

    int getSliderThumbRadius (juce::Slider& slider) override;

    // Sets the accent colour from m_hue, m_saturation and m_brightness, and
    // the caret and label text colours with it.
    void updateColours();

    // Draws a section frame in the accent colour with its caption sitting in
    // a gap of the top edge, offset pixels from the frame's left side.
    void drawCategory (juce::Graphics& g, const juce::Rectangle<int>& area, const juce::String& text, int offset);

    // The outline of area with each corner cut off by a 45 degree chamfer.
    static juce::Path createChamferedPath (juce::Rectangle<int> area);

    juce::Font m_bodyFont;
    juce::Font m_titleFont;
    juce::Image m_knobBodyImage;
    juce::Image m_knobArcImage;
    juce::Image m_sliderThumbImage;
    float m_hue = 0.0f;
    float m_saturation = 0.68f;
    float m_brightness = 0.99f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QualeLookAndFeel)
};
