#include "WaveVisualiserComponent.h"

#include "QualeLook.h"
#include "engine/ParameterIDs.h"

#include <cmath>

WaveVisualiserComponent::WaveVisualiserComponent (std::atomic<int>* shape, std::atomic<float>* pulseWidthExponent, std::atomic<bool>* pulseWidthMirror)
    : m_shape_p (shape),
      m_pulseWidthExponent_p (pulseWidthExponent),
      m_pulseWidthMirror_p (pulseWidthMirror)
{
}

WaveVisualiserComponent::~WaveVisualiserComponent() = default;

void WaveVisualiserComponent::resized()
{
}

juce::Path WaveVisualiserComponent::createCurve() const
{
    // The curve keeps a 2 px margin on every side.
    const auto w = (float) juce::jmax (0, getWidth() - 4);
    const auto h = (float) juce::jmax (0, getHeight() - 4);

    const auto shape = m_shape_p->load();
    const auto exponent = m_pulseWidthExponent_p->load();
    const auto mirrored = m_pulseWidthMirror_p->load();
    constexpr float twoPi = 6.2831855f;

    auto pointAt = [&] (float x) -> juce::Point<float>
    {
        // The first point, x = 0, is never mirrored.
        const auto mirror = mirrored && ! juce::exactlyEqual (x, 0.0f);
        const auto phase = mirror ? 1.0f - x : x;
        const auto sign = mirror ? -1.0f : 1.0f;
        const auto t = std::pow (phase, exponent);
        const auto ramp = t - std::floor (t + 0.5f);
        float v = 0.0f;

        switch (shape)
        {
            case WaveShape::square:   v = sign * (std::sin (twoPi * t) >= 0.0f ? 1.0f : -1.0f); break;
            case WaveShape::sawtooth: v = sign * 2.0f * ramp; break;
            case WaveShape::triangle: v = 2.0f * std::abs (2.0f * ramp) - 1.0f; break;
            case WaveShape::sine:     v = sign * std::sin (twoPi * t); break;
            default:                  return { 2.0f, 2.0f };
        }

        // v = -1 on the top margin line, +1 on the bottom one.
        return { 2.0f + x * w, 2.0f + h / 2.0f + v * h / 2.0f };
    };

    juce::Path curve;
    curve.startNewSubPath (pointAt (0.0f));

    // The positions are summed in single precision, so the last one falls
    // just short of 1: 100 steps after the first point.
    for (float x = 0.01f; x <= 1.0f; x += 0.01f)
        curve.lineTo (pointAt (x));

    return curve;
}

void WaveVisualiserComponent::paint (juce::Graphics& g)
{
    g.setColour (findColour (QualeLookAndFeel::accentColourId));
    g.strokePath (createCurve(), juce::PathStrokeType (3.5f));
}
