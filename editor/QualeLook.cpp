/*
 * Implements the instrument's look-and-feel. The constructor loads the two embedded fonts, sets
 * the fixed palette, copies some of those colours onto framework colour ids, calls updateColours
 * for the hue-dependent accent, and loads the knob and thumb images from embedded data.
 * updateColours must run again after m_hue, m_saturation or m_brightness change, because it alone
 * writes the accent; the constructor's copies do not follow later changes. The drawing overrides
 * choose their style by control kind: StandardToggleButton gets a tick box, other toggles an
 * outlined selector, horizontal sliders an image thumb and rotary sliders a filmstrip frame, while
 * section frames use createChamferedPath.
 */
#include "QualeLook.h"

#include "PluginEditor.h"

#include <BinaryData.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <cmath>

namespace
{
// Frame sizes of the two knob filmstrips and the thumb image, in pixels.
constexpr int knobBodyFrameSize = 196;
constexpr int knobArcFrameSize = 128;
constexpr int knobLastFrame = 63;
constexpr float thumbImageWidth = 49.0f;
constexpr float thumbImageHeight = 154.0f;

// Length of each chamfer along both axes.
constexpr float chamfer = 5.0f;

// Wraps embedded font bytes in a typeface and returns a font with default options; the int byte
// count is cast to size_t for the framework call.
juce::Font fontFromData (const void* data, int size)
{
    return juce::Font (juce::FontOptions (juce::Typeface::createSystemTypefaceFor (data, (size_t) size)));
}
} // namespace

QualeLookAndFeel::QualeLookAndFeel()
    : m_bodyFont (fontFromData (BinaryData::body_otf, BinaryData::body_otfSize))
    , m_titleFont (fontFromData (BinaryData::title_otf, BinaryData::title_otfSize))
{
    // The base palette comes first, because the copies below read these ids back through
    // findColour and would otherwise get the look's defaults.
    setColour (juce::ResizableWindow::backgroundColourId, juce::Colour (0xff242127));
    setColour (juce::Slider::textBoxBackgroundColourId, juce::Colour (0xff242127));
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0xff3c3c3c));
    setColour (panelColourId, juce::Colour (0xff3c3c3c));
    setColour (lightTextColourId, juce::Colour (0xffe8e8e8));
    setColour (dimColourId, juce::Colour (0xff686868));

    // These take a copy of the colour as it is now; they don't follow it.
    setColour (juce::Slider::textBoxTextColourId, findColour (lightTextColourId));
    setColour (juce::Slider::textBoxHighlightColourId, findColour (panelColourId));
    setColour (juce::BubbleComponent::backgroundColourId, findColour (juce::ResizableWindow::backgroundColourId));
    setColour (juce::BubbleComponent::outlineColourId, findColour (panelColourId));
    setColour (juce::ToggleButton::tickDisabledColourId, findColour (dimColourId));
    setColour (juce::ToggleButton::tickColourId, findColour (lightTextColourId));
    setColour (juce::MidiKeyboardComponent::blackNoteColourId, juce::Colour (0xff434343));
    setColour (juce::MidiKeyboardComponent::whiteNoteColourId, findColour (lightTextColourId));
    setColour (juce::MidiKeyboardComponent::textLabelColourId, findColour (dimColourId));
    setColour (juce::MidiKeyboardComponent::keySeparatorLineColourId, findColour (panelColourId));
    setColour (juce::MidiKeyboardComponent::keyDownOverlayColourId, juce::Colour (0x22000000));
    setColour (juce::MidiKeyboardComponent::mouseOverKeyOverlayColourId, juce::Colour (0x22ffffff));
    setColour (juce::KeyboardComponentBase::upDownButtonBackgroundColourId, findColour (panelColourId));
    setColour (juce::KeyboardComponentBase::upDownButtonArrowColourId, findColour (lightTextColourId));

    // Sets the accent from the member defaults (hue 0, saturation 0.68, brightness 0.99), so a new
    // look already has a red-hued accent before any hue is given.
    updateColours();

    // Each knob strip stacks its frames vertically, one square per knob position, as
    // drawRotarySlider's source rectangles assume.
    m_knobBodyImage = juce::ImageCache::getFromMemory (BinaryData::QualeKnob_png, BinaryData::QualeKnob_pngSize);
    m_knobArcImage = juce::ImageCache::getFromMemory (BinaryData::QualeKnob2_png, BinaryData::QualeKnob2_pngSize);
    m_sliderThumbImage = juce::ImageCache::getFromMemory (BinaryData::SliderThumb_png, BinaryData::SliderThumb_pngSize);
}

QualeLookAndFeel::~QualeLookAndFeel() = default;

void QualeLookAndFeel::updateColours()
{
    // An alpha byte of 255 makes the accent fully opaque; the caret and label text copy it, so
    // they are re-set here each time the accent changes.
    setColour (accentColourId, juce::Colour (m_hue, m_saturation, m_brightness, (juce::uint8) 255));
    setColour (juce::CaretComponent::caretColourId, findColour (accentColourId));
    setColour (juce::Label::textColourId, findColour (accentColourId));
}

juce::Path QualeLookAndFeel::createChamferedPath (juce::Rectangle<int> area)
{
    const auto x = (float) area.getX();
    const auto y = (float) area.getY();
    const auto w = (float) area.getWidth();
    const auto h = (float) area.getHeight();

    juce::Path path;
    // Walks clockwise from the top edge, replacing each corner with a diagonal of chamfer pixels
    // on both axes; for a 100 x 40 area at the origin the points are (5,0), (95,0), (100,5),
    // (100,35), (95,40), (5,40), (0,35), (0,5).
    path.startNewSubPath (x + chamfer, y);
    path.lineTo (x + w - chamfer, y);
    path.lineTo (x + w, y + chamfer);
    path.lineTo (x + w, y + h - chamfer);
    path.lineTo (x + w - chamfer, y + h);
    path.lineTo (x + chamfer, y + h);
    path.lineTo (x, y + h - chamfer);
    path.lineTo (x, y + chamfer);
    path.closeSubPath();
    return path;
}

void QualeLookAndFeel::drawCategory (juce::Graphics& g, const juce::Rectangle<int>& area, const juce::String& text, int offset)
{
    g.setColour (findColour (accentColourId));
    g.strokePath (createChamferedPath (area), juce::PathStrokeType (1.5f));

    g.setFont (m_bodyFont);
    JUCE_BEGIN_IGNORE_DEPRECATION_WARNINGS
    const auto textWidth = (int) std::ceil (g.getCurrentFont().getStringWidthFloat (text));
    JUCE_END_IGNORE_DEPRECATION_WARNINGS

    // The caption sits in a gap cut into the frame's top edge.
    g.setColour (findColour (juce::ResizableWindow::backgroundColourId));
    // The gap is 6 pixels tall, centred on the top edge, and 10 wider than the text, leaving 5
    // pixels on each side of the caption, which starts at offset + 5.
    g.fillRect (juce::Rectangle<int> (area.getX() + offset, area.getY() - 3, textWidth + 10, 6));

    g.setColour (findColour (accentColourId));
    const auto fontHeight = m_bodyFont.getHeight();
    // Centres the caption on the top edge: for a font 16 pixels high, (16 - 1.5) truncates to 14,
    // halved to 7, so the text box starts 7 pixels above the edge.
    const auto textTop = area.getY() - ((int) (fontHeight - 1.5f)) / 2;
    g.drawText (text,
                juce::Rectangle<float> ((float) (area.getX() + offset + 5), (float) textTop,
                                        (float) textWidth, (float) (int) fontHeight),
                juce::Justification::left, true);
}

void QualeLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto height = (float) button.getHeight();

    // Tick-box toggles are recognised by their C++ type, so a plain ToggleButton falls through to
    // the shape-selector style.
    if (dynamic_cast<StandardToggleButton*> (&button) != nullptr)
    {
        // Text height is three quarters of the button height, capped at 15: a 24 px button gives
        // 15 (18 capped), a 16 px one gives 12; the tick box is 1.1 times that, centred vertically
        // 4 px from the left.
        const auto fontSize = juce::jmin (0.75f * height, 15.0f);
        const auto tickWidth = 1.1f * fontSize;

        drawTickBox (g, button, 4.0f, (height - tickWidth) * 0.5f, tickWidth, tickWidth,
                     button.getToggleState(), button.isEnabled(),
                     shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);

        // Reading the colour through the button lets a colour set on the button or a parent
        // override this look's value.
        g.setColour (button.findColour (lightTextColourId));
        g.setFont (m_bodyFont.withHeight (fontSize));

        // Opacity is set after the tick box is drawn, so it dims only the text; the tick box has
        // its own enabled handling.
        if (! button.isEnabled())
            g.setOpacity (0.5f);

        g.drawFittedText (button.getButtonText(),
                          button.getLocalBounds()
                              .withTrimmedLeft (juce::roundToInt (tickWidth) + 10)
                              .withTrimmedRight (2),
                          juce::Justification::centredLeft, 10);
        return;
    }

    // Shape selectors: outlined text, in the accent while on.
    const auto isOn = button.getToggleState();

    // The outline appears only while on or hovered: in the accent when on, dim when merely
    // hovered.
    if (isOn || shouldDrawButtonAsHighlighted)
    {
        g.setColour (findColour (isOn ? accentColourId : dimColourId));
        g.strokePath (createChamferedPath (button.getLocalBounds()), juce::PathStrokeType (1.5f));
    }

    g.setColour (findColour (isOn ? accentColourId : dimColourId));
    // Text is 85% of the button height; drawFittedText may squash it horizontally to fit, over at
    // most 10 lines.
    g.setFont (m_bodyFont.withHeight (0.85f * height));

    if (! button.isEnabled())
        g.setOpacity (0.5f);

    g.drawFittedText (button.getButtonText(),
                      button.getLocalBounds().withTrimmedLeft (5).withTrimmedRight (2),
                      juce::Justification::centredLeft, 10);
}

// Labels outside sliders keep their own font, so this override changes only slider value boxes.
juce::Font QualeLookAndFeel::getLabelFont (juce::Label& label)
{
    // A label inside a slider is its value box.
    if (dynamic_cast<juce::Slider*> (label.getParentComponent()) != nullptr)
        return m_bodyFont.withHeight (16.0f);

    return label.getFont();
}

// Not calling the base drawing leaves the track empty, so only the thumb shows.
void QualeLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                         float sliderPos, float minSliderPos, float maxSliderPos,
                                         juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // The thumb alone: no track, background or outline.
    drawLinearSliderThumb (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
}

void QualeLookAndFeel::drawLinearSliderThumb (juce::Graphics& g, int x, int y, int width, int height,
                                              float sliderPos, float minSliderPos, float maxSliderPos,
                                              juce::Slider::SliderStyle style, juce::Slider& slider)
{
    const auto enabled = slider.isEnabled();
    // Saturation is multiplied by 1.3 for an enabled slider with keyboard focus and by 0.9
    // otherwise; a press or hover then pushes the colour towards contrast by 0.2 or 0.1.
    auto colour = slider.findColour (juce::Slider::thumbColourId)
                      .withMultipliedSaturation (slider.hasKeyboardFocus (false) && enabled ? 1.3f : 0.9f);

    if (enabled)
    {
        if (slider.isMouseButtonDown())
            colour = colour.contrasting (0.2f);
        else if (slider.isMouseOverOrDragging())
            colour = colour.contrasting (0.1f);
    }

    // The radius follows the thumb image's aspect ratio at the full slider height, shrunk by 10%:
    // a 154 px slider gives 154 * 49 / 154 / 2 = 24.5, times 0.9 = 22.05.
    const auto radius = ((float) height * thumbImageWidth / thumbImageHeight * 0.5f) * 0.9f;

    // The horizontal thumb is placed at sliderPos and spans the whole component height from its
    // top edge, ignoring y; passing true fills the image's alpha with the current colour, tinting
    // it.
    if (style == juce::Slider::LinearHorizontal)
    {
        g.setColour (colour);
        g.drawImage (m_sliderThumbImage,
                     juce::Rectangle<float> (sliderPos - radius, 0.0f, 2.0f * radius, (float) height),
                     juce::RectanglePlacement::centred, true);
        return;
    }

    // Styles the editor doesn't use keep the framework's glass look.
    const auto outline = enabled ? 0.8f : 0.3f;
    const auto diameter = 2.0f * radius;
    const auto centreX = (float) x + (float) width * 0.5f;
    const auto centreY = (float) y + (float) height * 0.5f;

    // Three-value styles draw both the sphere and the two pointers below; two-value styles draw
    // only the pointers.
    if (style == juce::Slider::LinearVertical || style == juce::Slider::ThreeValueVertical)
        drawGlassSphere (g, centreX - radius, sliderPos - radius, diameter, colour, outline);
    else if (style == juce::Slider::ThreeValueHorizontal)
        drawGlassSphere (g, sliderPos - radius, centreY - radius, diameter, colour, outline);

    if (style == juce::Slider::TwoValueVertical || style == juce::Slider::ThreeValueVertical)
    {
        const auto pointerReach = juce::jmin (radius, (float) width * 0.4f);
        drawGlassPointer (g, juce::jmax (0.0f, centreX - diameter), minSliderPos - radius,
                          diameter, colour, outline, 1);
        drawGlassPointer (g, juce::jmin ((float) (x + width) - diameter, centreX), maxSliderPos - pointerReach,
                          diameter, colour, outline, 3);
    }
    else if (style == juce::Slider::TwoValueHorizontal || style == juce::Slider::ThreeValueHorizontal)
    {
        const auto pointerReach = juce::jmin (radius, (float) height * 0.4f);
        drawGlassPointer (g, minSliderPos - pointerReach, juce::jmax (0.0f, centreY - diameter),
                          diameter, colour, outline, 2);
        drawGlassPointer (g, maxSliderPos - radius, juce::jmin ((float) (y + height) - diameter, centreY),
                          diameter, colour, outline, 4);
    }
}

void QualeLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                         float sliderPosProportional, float, float, juce::Slider&)
{
    // The pointer and the arc are drawn into the frames; only the frame is chosen here.
    const auto frame = (int) std::roundf (sliderPosProportional * (float) knobLastFrame);

    // Squares the drawing area on its shorter side and centres it along the longer one, so a 120 x
    // 80 slider draws an 80 x 80 knob 20 px in from its left.
    if (width > height)
    {
        x += (width - height) / 2;
        width = height;
    }
    else if (height > width)
    {
        y += (height - width) / 2;
        height = width;
    }

    // The source rectangle is the frame-th square down the strip; body frames are 196 px and arc
    // frames 128 px, and both are scaled to the same destination square.
    g.drawImage (m_knobBodyImage, x, y, width, height,
                 0, frame * knobBodyFrameSize, knobBodyFrameSize, knobBodyFrameSize);

    // The arc is drawn with its alpha filled by the accent, so it takes the current hue while the
    // body keeps the image's own colours.
    g.setColour (findColour (accentColourId));
    g.drawImage (m_knobArcImage, x, y, width, height,
                 0, frame * knobArcFrameSize, knobArcFrameSize, knobArcFrameSize, true);
}

// For a 440 px high slider this gives 63 + 2 = 65.
int QualeLookAndFeel::getSliderThumbRadius (juce::Slider& slider)
{
    // The thumb's radius for the whole height, plus 2: the slider insets its track by it.
    return juce::roundToInt ((float) slider.getHeight() * 63.0f / 440.0f + 2.0f);
}
