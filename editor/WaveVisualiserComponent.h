#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

// The oscillator-shape preview: one cycle of the selected shape, bent by the
// pulse width (the read phase raised to the exponent, and mirrored for
// negative widths), drawn in the accent colour. It reads the processor's
// published values through the pointers it is given and is repainted from
// outside.
class WaveVisualiserComponent : public juce::Component
{
public:
    WaveVisualiserComponent (std::atomic<int>* shape, std::atomic<float>* pulseWidthExponent, std::atomic<bool>* pulseWidthMirror);
    ~WaveVisualiserComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // The curve for the current size: 101 points from left to right.
    juce::Path createCurve() const;

    std::atomic<int>* m_shape_p;
    std::atomic<float>* m_pulseWidthExponent_p;
    std::atomic<bool>* m_pulseWidthMirror_p;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveVisualiserComponent)
};
