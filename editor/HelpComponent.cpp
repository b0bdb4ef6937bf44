#include "HelpComponent.h"

#include "QualeLook.h"

HelpComponent::HelpComponent (juce::BubbleMessageComponent* bubble)
    : juce::Button ({}),
      m_bubble (bubble)
{
}

HelpComponent::~HelpComponent() = default;

void HelpComponent::resized()
{
}

void HelpComponent::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    auto ground = findColour (juce::ResizableWindow::backgroundColourId);
    auto ring = findColour (QualeLookAndFeel::dimColourId);

    // Pressed wins over hovered.
    if (shouldDrawButtonAsDown)
    {
        ground = ground.darker (0.2f);
        ring = ring.darker (0.2f);
    }
    else if (shouldDrawButtonAsHighlighted)
    {
        ground = ground.brighter (0.2f);
        ring = ring.brighter (0.2f);
    }

    const auto width = getWidth();
    const auto height = getHeight();

    g.setColour (ring);
    g.fillEllipse (getLocalBounds().toFloat());

    // The inset follows the width alone, on all four sides.
    const auto inset = width / 10;
    const juce::Rectangle<int> inner (inset, inset, juce::jmax (0, width - 2 * inset), juce::jmax (0, height - 2 * inset));

    g.setColour (ground);
    g.fillEllipse (inner.toFloat());

    juce::Font font { juce::FontOptions() };
    if (auto* look = dynamic_cast<QualeLookAndFeel*> (&getLookAndFeel()))
        font = look->m_bodyFont;

    g.setColour (ring);
    g.setFont (font.withHeight (font.getHeight() * 0.5f));
    g.drawText ("?", inner.toFloat(), juce::Justification::centred, false);
}

void HelpComponent::buttonStateChanged()
{
    // Opens on the press itself; the bubble has no time limit, goes at the
    // next click, and stays with the editor for the next press.
    if (getState() == juce::Button::buttonDown && m_bubble != nullptr)
        m_bubble->showAt (this, m_text, 0, true, false);
}
