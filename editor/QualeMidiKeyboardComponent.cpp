/*
 * Paints the on-screen keyboard's keys in any orientation. A white key is filled with the
 * white-note colour, or with the down overlay when pressed, then gets a hover overlay, its label
 * in the look's body font if the look is a QualeLookAndFeel, and its separator lines. A black key
 * takes the given fill with at most one overlay and gets an outline while pressed. All colours
 * come through findColour, so the keyboard ids that QualeLookAndFeel sets are the ones used.
 */
#include "QualeMidiKeyboardComponent.h"

#include "QualeLook.h"

QualeMidiKeyboardComponent::QualeMidiKeyboardComponent (juce::MidiKeyboardState& keyboardState, Orientation keyboardOrientation)
    : juce::MidiKeyboardComponent (keyboardState, keyboardOrientation)
{
}

QualeMidiKeyboardComponent::~QualeMidiKeyboardComponent() = default;

void QualeMidiKeyboardComponent::drawWhiteNote (int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area,
                                                bool isDown, bool isOver, juce::Colour lineColour, juce::Colour textColour)
{
    // A pressed key takes the down overlay in place of the white, so it
    // shows as that overlay on the keyboard's background.
    auto colour = findColour (whiteNoteColourId);
    if (isDown)
        colour = findColour (keyDownOverlayColourId);
    if (isOver)
        colour = colour.overlaidWith (findColour (mouseOverKeyOverlayColourId));

    g.setColour (colour);
    g.fillRect (area);

    const auto direction = getOrientation();
    const auto label = getWhiteNoteText (midiNoteNumber);

    if (label.isNotEmpty())
    {
        juce::Font font { juce::FontOptions() };
        // Any other look keeps the default font, so the component still draws labels without this
        // look installed.
        if (auto* look = dynamic_cast<QualeLookAndFeel*> (&getLookAndFeel()))
            font = look->m_bodyFont;

        g.setColour (textColour);
        // Labels are an eighth of the key rectangle's height: a key 120 px high gets 15 px text.
        g.setFont (font.withHeight (0.125f * area.getHeight()));

        if (direction == horizontalKeyboard)
            g.drawText (label, area.withTrimmedLeft (1.0f).withTrimmedBottom (2.0f), juce::Justification::centredBottom, false);
        else if (direction == verticalKeyboardFacingLeft)
            g.drawText (label, area.reduced (2.0f), juce::Justification::centredLeft, false);
        else
            g.drawText (label, area.reduced (2.0f), juce::Justification::centredRight, false);
    }

    // A fully transparent line colour skips every separator, including the closing one.
    if (lineColour.getAlpha() == 0)
        return;

    g.setColour (lineColour);

    const auto isRangeEnd = midiNoteNumber == getRangeEnd();
    const auto x = area.getX();
    const auto y = area.getY();
    const auto w = area.getWidth();
    const auto h = area.getHeight();

    // Every key has its separator on the side towards the lower notes; the
    // highest note of the range also closes the keyboard on its far side.
    if (direction == horizontalKeyboard)
    {
        g.fillRect (x, y, 1.0f, h);
        if (isRangeEnd)
            g.fillRect (x + w, y, 1.0f, h);
    }
    else if (direction == verticalKeyboardFacingLeft)
    {
        g.fillRect (x, y, w, 1.0f);
        if (isRangeEnd)
            g.fillRect (x, y + h, w, 1.0f);
    }
    else
    {
        // On a keyboard facing right the separator sits on the key's bottom edge, never thicker
        // than the key itself.
        const auto line = juce::jmin (h, 1.0f);
        g.fillRect (x, y + h - line, w, line);
        if (isRangeEnd)
            g.fillRect (x, y - 1.0f, w, 1.0f);
    }
}

void QualeMidiKeyboardComponent::drawBlackNote (int, juce::Graphics& g, juce::Rectangle<float> area,
                                                bool isDown, bool isOver, juce::Colour noteFillColour)
{
    // Flat keys: pressed shows the down overlay only, even under the mouse.
    auto colour = noteFillColour;
    if (isDown)
        colour = noteFillColour.overlaidWith (findColour (keyDownOverlayColourId));
    else if (isOver)
        colour = noteFillColour.overlaidWith (findColour (mouseOverKeyOverlayColourId));

    g.setColour (colour);
    g.fillRect (area);

    // The outline in the plain fill colour frames a pressed key against its overlaid fill.
    if (isDown)
    {
        g.setColour (noteFillColour);
        g.drawRect (area, 1.0f);
    }
}
