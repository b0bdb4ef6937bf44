/*
 * Draws the attack, decay, sustain and release shape scaled so that attack + decay + release
 * seconds fill the drawing width, with a play-head on the same time axis. A 60 Hz timer reads note
 * timing from the processor found through the parent editor and repaints only when the play-head
 * moves. Painting uses findIntersections to drop the play-head from the outline down to the
 * baseline.
 */
#include "ADSRComponent.h"

#include "QualeLook.h"
#include "engine/PluginProcessor.h"

namespace
{
// The processor behind the editor that this display is a child of.
QualeAudioProcessor* findProcessor (const juce::Component& display)
{
    // Both casts give null when the display is not a direct child of an editor or that editor's
    // processor is of another type; timerCallback then leaves the play-head where it was.
    if (auto* editor = dynamic_cast<juce::AudioProcessorEditor*> (display.getParentComponent()))
        return dynamic_cast<QualeAudioProcessor*> (editor->getAudioProcessor());

    return nullptr;
}
} // namespace

ADSRComponent::ADSRComponent (float attack, float decay, float sustain, float release)
    : m_attack (attack),
      m_decay (decay),
      m_sustain (sustain),
      m_release (release)
{
    startTimerHz (60);
}

ADSRComponent::~ADSRComponent() = default;

void ADSRComponent::setAttack (float seconds)
{
    m_attack = seconds;
    repaint();
}

void ADSRComponent::setDecay (float seconds)
{
    m_decay = seconds;
    repaint();
}

void ADSRComponent::setSustain (float level)
{
    m_sustain = level;
    repaint();
}

void ADSRComponent::setRelease (float seconds)
{
    m_release = seconds;
    repaint();
}

void ADSRComponent::resized()
{
}

void ADSRComponent::paint (juce::Graphics& g)
{
    // The drawing area leaves 20 px left and right, 25 above and 15 below.
    const auto w = (float) juce::jmax (0, getWidth() - 40);
    const auto h = (float) juce::jmax (0, getHeight() - 40);
    const auto total = m_attack + m_decay + m_release;
    const auto left = 20.0f;
    const auto top = 25.0f;
    const auto bottom = top + h;

    g.setColour (m_backgroundColour);
    g.fillRect (left, top, w, h);

    // One line per whole second, reaching 10 px above the area.
    g.setColour (m_gridColour.withAlpha ((juce::uint8) 0xaa));
    // With attack 1 s, decay 1 s and release 2 s over w = 400, the lines fall at seconds 1, 2 and
    // 3, which is x = 120, 220 and 320; a total of one second or less draws no lines.
    if (total > 1.0f)
        for (int second = 1; (float) second < total; ++second)
            g.fillRect (left + (float) second / total * w, top - 10.0f, 1.0f, h + 10.0f);

    const juce::Point<float> start (left, bottom);
    const juce::Point<float> peak (left + m_attack / total * w, top);
    // The path goes from sustainStart straight to end, so the shape has no flat sustain stretch.
    // Sustain 1 puts this point on the top edge and 0 on the baseline; with h = 100, sustain 0.5
    // gives y = top + 50.
    const juce::Point<float> sustainStart (left + (m_attack + m_decay) / total * w, top + (1.0f - m_sustain) * h);
    const juce::Point<float> end (left + w, bottom);

    juce::Path envelope;
    envelope.startNewSubPath (start);
    envelope.lineTo (peak);
    envelope.lineTo (sustainStart);
    envelope.lineTo (end);

    g.setColour (m_fillColour);
    g.fillPath (envelope);

    const auto dim = findColour (QualeLookAndFeel::dimColourId);

    if (! juce::approximatelyEqual (m_playhead, -1.0f))
    {
        g.setColour (dim);

        const auto x = left + m_playhead / total * w;
        juce::Array<juce::Point<float>> crossings;

        if (findIntersections (envelope, { x, top, x, bottom }, crossings))
        {
            // The path has no closing segment, so every crossing lies on the upper outline; the
            // line runs from the first of them down to the baseline.
            const auto onOutline = crossings.getFirst();
            g.fillRect (x, onOutline.y, 1.0f, bottom - onOutline.y);
        }
    }

    g.setColour (m_lineColour);
    g.strokePath (envelope, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));

    g.setColour (dim);
    g.fillEllipse (end.x - 4.0f, end.y - 4.0f, 8.0f, 8.0f);
    g.fillEllipse (peak.x - 4.0f, top - 4.0f, 8.0f, 8.0f);
    g.fillEllipse (sustainStart.x - 4.0f, sustainStart.y - 4.0f, 8.0f, 8.0f);
}

void ADSRComponent::timerCallback()
{
    auto* processor = findProcessor (*this);

    if (processor == nullptr)
        return;

    const auto heldEnd = m_attack + m_decay;
    const auto noteOffMs = processor->m_noteOffTimeMs.load();
    float position = -1.0f;

    // With heldEnd 0.5 s and 300 ms since note-off, the position is 0.8 s. Nothing clamps it at
    // the total, so it keeps growing after the release ends.
    if (noteOffMs != -1)
    {
        // Released: run down the release slope from the end of the decay.
        position = (float) (m_clock() - noteOffMs) / 1000.0f + heldEnd;
    }
    else
    {
        auto* voice = processor->m_lastVoice.load();

        // With heldEnd 0.5 s, 200 ms after note-on gives 0.2 s, and after 2 s the jmin holds it at
        // 0.5. Without a sounding last voice the position stays -1, and jmin keeps it at -1, which
        // hides the play-head.
        if (voice != nullptr && voice->isSounding())
            position = (float) (m_clock() - processor->m_noteOnTimeMs.load()) / 1000.0f;

        // A held note waits at the end of its decay.
        position = juce::jmin (position, heldEnd);
    }

    const auto previous = m_playhead;
    m_playhead = position;

    // The comparison is exact, so the timer causes no repaint while the play-head stands still,
    // whether hidden or waiting at the end of the decay.
    if (! juce::exactlyEqual (position, previous))
        repaint();
}

bool ADSRComponent::findIntersections (const juce::Path& path, juce::Line<float> line, juce::Array<juce::Point<float>>& points)
{
    // The path is flattened with a tolerance of 1 px. points is appended to and never cleared, so
    // the result is also true when the caller passes it non-empty.
    juce::PathFlatteningIterator segments (path, juce::AffineTransform(), 1.0f);

    while (segments.next())
    {
        const juce::Line<float> segment (segments.x1, segments.y1, segments.x2, segments.y2);
        juce::Point<float> crossing;

        if (segment.intersects (line, crossing))
            points.add (crossing);
    }

    return ! points.isEmpty();
}
