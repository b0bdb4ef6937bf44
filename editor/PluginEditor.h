#pragma once

#include "ADSRComponent.h"
#include "HelpComponent.h"
#include "QualeLook.h"
#include "QualeMidiKeyboardComponent.h"
#include "VolumeMeter.h"
#include "WaveVisualiserComponent.h"
#include "engine/PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>

// A toggle that the look-and-feel draws as a tick box with its text beside
// it; every other toggle of the editor is drawn as an outlined shape selector.
class StandardToggleButton : public juce::ToggleButton
{
public:
    explicit StandardToggleButton (const juce::String& buttonText);
};

//==============================================================================
// The accent hue of each oscillator shape, as a fraction of the colour
// circle; any code other than sawtooth, triangle or sine takes the square's.
float hueForShape (int shape);

// The instrument's window: one control per parameter, the envelope display,
// the output meter, the shape preview, the help button with its credits
// bubble and the on-screen keyboard, in a fixed 800 x 585 layout whose accent
// colour follows the oscillator shape.
class QualeAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit QualeAudioProcessorEditor (QualeAudioProcessor& processor);
    ~QualeAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Sets the accent colour's hue (0 to 1) and repaints everything.
    void setHue (float hue);

    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;

    // Members in declaration order. The processor's updates reach
    // m_adsrDisplay and m_waveVisualiser directly.
    ADSRComponent m_adsrDisplay{0.1f, 3.0f, 0.5f, 0.2f};
    QualeAudioProcessor& m_processor;

    // The look is declared before every control so that it outlives them all.
    QualeLookAndFeel m_lookAndFeel;

    juce::Rectangle<int> m_titleArea;
    juce::Rectangle<int> m_oscShapeArea;
    juce::Rectangle<int> m_vibratoArea;
    juce::Rectangle<int> m_pulseWidthArea;
    juce::Rectangle<int> m_bitcrusherArea;
    juce::Rectangle<int> m_miscArea;
    juce::Rectangle<int> m_dynamicsArea;
    juce::Rectangle<int> m_keyboardArea;

    // Each attachment follows the control it binds, so it ends before it.
    juce::ToggleButton m_oscSineButton{"Sine"};
    juce::ToggleButton m_oscTriangleButton{"Triangle"};
    juce::ToggleButton m_oscSquareButton{"Square"};
    juce::ToggleButton m_oscSawButton{"Sawtooth"};
    std::unique_ptr<ButtonAttachment> m_oscSineAttachment;
    std::unique_ptr<ButtonAttachment> m_oscTriangleAttachment;
    std::unique_ptr<ButtonAttachment> m_oscSquareAttachment;
    std::unique_ptr<ButtonAttachment> m_oscSawAttachment;

    juce::ToggleButton m_lfoSineButton;
    juce::ToggleButton m_lfoTriangleButton;
    juce::ToggleButton m_lfoSquareButton;
    juce::ToggleButton m_lfoSawButton;
    std::unique_ptr<ButtonAttachment> m_lfoSineAttachment;
    std::unique_ptr<ButtonAttachment> m_lfoTriangleAttachment;
    std::unique_ptr<ButtonAttachment> m_lfoSquareAttachment;
    std::unique_ptr<ButtonAttachment> m_lfoSawAttachment;

    juce::Slider m_bitcrusherSlider;
    std::unique_ptr<SliderAttachment> m_bitcrusherAttachment;

    juce::Slider m_attackSlider;
    juce::Slider m_decaySlider;
    juce::Slider m_sustainSlider;
    juce::Slider m_releaseSlider;
    juce::Label m_attackLabel;
    juce::Label m_decayLabel;
    juce::Label m_sustainLabel;
    juce::Label m_releaseLabel;
    std::unique_ptr<SliderAttachment> m_attackAttachment;
    std::unique_ptr<SliderAttachment> m_decayAttachment;
    std::unique_ptr<SliderAttachment> m_sustainAttachment;
    std::unique_ptr<SliderAttachment> m_releaseAttachment;

    juce::Slider m_pulseWidthSlider;
    std::unique_ptr<SliderAttachment> m_pulseWidthAttachment;
    juce::Slider m_volumeSlider;
    std::unique_ptr<SliderAttachment> m_volumeAttachment;
    juce::Slider m_vibratoFreqSlider;
    std::unique_ptr<SliderAttachment> m_vibratoFreqAttachment;
    juce::Slider m_vibratoIntensitySlider;
    std::unique_ptr<SliderAttachment> m_vibratoIntensityAttachment;

    VolumeMeter m_volumeMeter;

    StandardToggleButton m_monophonicButton{"Monophonic"};
    StandardToggleButton m_disableVelocityButton{"Disable\nVelocity"};
    std::unique_ptr<ButtonAttachment> m_monophonicAttachment;
    std::unique_ptr<ButtonAttachment> m_disableVelocityAttachment;

    // The button only keeps the bubble's address until it is first pressed.
    HelpComponent m_helpButton{&m_helpBubble};
    juce::BubbleMessageComponent m_helpBubble{150};

    WaveVisualiserComponent m_waveVisualiser;
    QualeMidiKeyboardComponent m_keyboard;

    juce::Image m_wavesImage;
    juce::Image m_wavesSmallImage;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QualeAudioProcessorEditor)
};
