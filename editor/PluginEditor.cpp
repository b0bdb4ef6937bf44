/*
 * Builds the instrument's editor. The constructor creates every control, binds each one to a
 * processor parameter through an attachment kept in a member, and tells the processor's editor
 * updater that an editor is open; the destructor tells it the editor has closed. resized cuts the
 * window into proportional areas stored as members and places the controls inside them. paint
 * reuses those areas and the controls' bounds to draw section frames, panels, the title and the
 * waveform icons, so it depends on resized having run first. setHue recolours the whole look from
 * a single hue.
 */
#include "PluginEditor.h"

#include <BinaryData.h>

#include <functional>

StandardToggleButton::StandardToggleButton (const juce::String& buttonText)
    : juce::ToggleButton (buttonText)
{
}

//==============================================================================
namespace
{
// The program's version as the window shows it.
constexpr const char* versionText = "1.0";

// Blanks that indent the credits below the maker's notice.
const juce::String creditsIndent = juce::String::repeatedString (" ", 40);

// Every line after the notice starts with creditsIndent. The text is shown inside the help
// button's bubble, in the body font and dim colour.
juce::String creditsText()
{
    return juce::String ("Qualen, copyright 2026 Pallimor. All rights reserved.") + "\n"
           + creditsIndent + "Fonts used:\n"
           + creditsIndent + "League Mono, Copyright 2020 Tyler Finck, designed by Tyler Finck\n"
           + creditsIndent + "Syne Mono, Copyright 2019 The Syne Project Authors, designed by The Syne Project Authors, Bonjour Monde";
}
} // namespace

// Returns a hue as a fraction of the colour circle; sine, for example, gives 195/360 ≈ 0.54. The
// default branch covers any value not listed.
float hueForShape (int shape)
{
    switch (shape)
    {
        case WaveShape::sawtooth:
            return 309.0f / 360.0f;
        case WaveShape::triangle:
            return 110.0f / 360.0f;
        case WaveShape::sine:
            return 195.0f / 360.0f;
        default:
            return 43.0f / 360.0f;
    }
}

//==============================================================================
QualeAudioProcessorEditor::QualeAudioProcessorEditor (QualeAudioProcessor& p)
    : juce::AudioProcessorEditor (p)
    , m_processor (p)
    , m_waveVisualiser (&p.m_oscShape, &p.m_pulseWidthExponent, &p.m_pulseWidthMirror)
    , m_keyboard (p.m_keyboardState, juce::KeyboardComponentBase::horizontalKeyboard)
    , m_wavesImage (juce::ImageCache::getFromMemory (BinaryData::waves_png, BinaryData::waves_pngSize))
    , m_wavesSmallImage (juce::ImageCache::getFromMemory (BinaryData::wavessmall_png, BinaryData::wavessmall_pngSize))
{
    // Before any value is read, so that a change made on another thread from
    // here on either shows in what is read below or posts its update.
    m_processor.m_editorUpdater.editorOpened();

    // The look-and-feel is set before setHue because setHue reads the accent colour through this
    // editor's findColour. That lookup only reaches m_lookAndFeel's colours once it is set.
    setLookAndFeel (&m_lookAndFeel);
    setHue (hueForShape (m_processor.m_oscShape.load()));

    auto& parameters = m_processor.m_parameters;

    // Radio group 0 means no group. The attachment is made after the button is added and is kept
    // in the caller's member, so the binding lasts as long as the editor does.
    const auto addToggle = [this, &parameters] (juce::ToggleButton& button, int radioGroup,
                                                const char* parameterID, std::unique_ptr<ButtonAttachment>& attachment)
    {
        if (radioGroup != 0)
            button.setRadioGroupId (radioGroup);

        addAndMakeVisible (button);
        attachment = std::make_unique<ButtonAttachment> (parameters, parameterID, button);
    };

    // Style, text box and colours are all set before the attachment is made, so the attachment's
    // first value arrives in a slider that is already configured. setColours is optional and empty
    // by default.
    const auto addSlider = [this, &parameters] (juce::Slider& slider, juce::Slider::SliderStyle style,
                                                juce::Slider::TextEntryBoxPosition textBox, int boxWidth, int boxHeight,
                                                const juce::String& suffix, const char* parameterID,
                                                std::unique_ptr<SliderAttachment>& attachment,
                                                const std::function<void (juce::Slider&)>& setColours = {})
    {
        slider.setLookAndFeel (&m_lookAndFeel);
        slider.setSliderStyle (style);
        slider.setTextBoxStyle (textBox, false, boxWidth, boxHeight);
        slider.setTextValueSuffix (suffix);

        if (setColours)
            setColours (slider);

        addAndMakeVisible (slider);
        attachment = std::make_unique<SliderAttachment> (parameters, parameterID, slider);
    };

    // This is a copy taken from the body font as it stands now. resized later changes m_bodyFont's
    // height, and that change does not reach the labels.
    const auto labelFont = m_lookAndFeel.m_bodyFont.withHeight (22.0f);

    const auto addLabel = [this, &labelFont] (juce::Label& label, const juce::String& text)
    {
        label.setText (text, juce::dontSendNotification);
        label.setFont (labelFont);
        label.setJustificationType (juce::Justification::centred);
        addAndMakeVisible (label);
    };

    constexpr auto rotary = juce::Slider::RotaryHorizontalVerticalDrag;
    constexpr auto linear = juce::Slider::LinearHorizontal;
    constexpr auto right = juce::Slider::TextBoxRight;
    constexpr auto below = juce::Slider::TextBoxBelow;

    // Attached in this order, a group that arrives with several switches on
    // keeps only the last of them.
    addToggle (m_oscSineButton, 1, ParameterIDs::oscShapeSine, m_oscSineAttachment);
    addToggle (m_oscTriangleButton, 1, ParameterIDs::oscShapeTriangle, m_oscTriangleAttachment);
    addToggle (m_oscSquareButton, 1, ParameterIDs::oscShapeSquare, m_oscSquareAttachment);
    addToggle (m_oscSawButton, 1, ParameterIDs::oscShapeSaw, m_oscSawAttachment);

    addSlider (m_bitcrusherSlider, rotary, right, 50, 20, "%", ParameterIDs::bitcrusher, m_bitcrusherAttachment);

    addLabel (m_attackLabel, "Attack");
    addSlider (m_attackSlider, rotary, below, 50, 20, "s", ParameterIDs::attack, m_attackAttachment);
    addLabel (m_decayLabel, "Decay");
    addSlider (m_decaySlider, rotary, below, 50, 20, "s", ParameterIDs::decay, m_decayAttachment);
    addLabel (m_sustainLabel, "Sustain");
    addSlider (m_sustainSlider, rotary, below, 50, 20, "%", ParameterIDs::sustain, m_sustainAttachment);
    addLabel (m_releaseLabel, "Release");
    addSlider (m_releaseSlider, rotary, below, 50, 20, "s", ParameterIDs::release, m_releaseAttachment);

    // The display is seeded from the processor's current envelope values. Its colours come from
    // m_lookAndFeel after setHue has updated them; assigning a colour does not repaint, so they
    // are set before the display is shown.
    m_adsrDisplay.setAttack (m_processor.m_attack.load());
    m_adsrDisplay.setDecay (m_processor.m_decay.load());
    m_adsrDisplay.setSustain (m_processor.m_sustain.load());
    m_adsrDisplay.setRelease (m_processor.m_release.load());
    m_adsrDisplay.m_lineColour = m_lookAndFeel.findColour (QualeLookAndFeel::accentColourId);
    m_adsrDisplay.m_backgroundColour = m_lookAndFeel.findColour (juce::ResizableWindow::backgroundColourId);
    m_adsrDisplay.m_gridColour = m_lookAndFeel.findColour (QualeLookAndFeel::dimColourId);
    m_adsrDisplay.m_fillColour = m_lookAndFeel.findColour (QualeLookAndFeel::panelColourId);
    addAndMakeVisible (m_adsrDisplay);

    addSlider (m_pulseWidthSlider, rotary, right, 50, 20, "%", ParameterIDs::pulsewidth, m_pulseWidthAttachment);
    addAndMakeVisible (m_waveVisualiser);

    addSlider (m_vibratoFreqSlider, rotary, below, 60, 20, "Hz", ParameterIDs::vibratoFreq, m_vibratoFreqAttachment);
    addSlider (m_vibratoIntensitySlider, rotary, below, 60, 20, "%", ParameterIDs::vibratoIntensity,
               m_vibratoIntensityAttachment);

    addToggle (m_lfoSineButton, 2, ParameterIDs::lfoShapeSine, m_lfoSineAttachment);
    addToggle (m_lfoTriangleButton, 2, ParameterIDs::lfoShapeTriangle, m_lfoTriangleAttachment);
    addToggle (m_lfoSquareButton, 2, ParameterIDs::lfoShapeSquare, m_lfoSquareAttachment);
    addToggle (m_lfoSawButton, 2, ParameterIDs::lfoShapeSaw, m_lfoSawAttachment);

    // The meter lies beneath the volume slider, which draws only its thumb.
    addAndMakeVisible (m_volumeMeter);

    addToggle (m_disableVelocityButton, 0, ParameterIDs::disableVelocity, m_disableVelocityAttachment);
    addToggle (m_monophonicButton, 0, ParameterIDs::monophonic, m_monophonicAttachment);

    addSlider (m_volumeSlider, linear, below, 75, 20, "dB", ParameterIDs::volume, m_volumeAttachment,
               [this] (juce::Slider& slider)
               {
                   // A default juce::Colour is fully transparent, so the track and background
                   // vanish and the meter shows through. Children are drawn in the order they were
                   // added, and the meter was added before the slider.
                   slider.setColour (juce::Slider::trackColourId, juce::Colour());
                   slider.setColour (juce::Slider::backgroundColourId, juce::Colour());
                   slider.setColour (juce::Slider::thumbColourId, findColour (QualeLookAndFeel::lightTextColourId));
               });

    addAndMakeVisible (m_keyboard);

    juce::AttributedString credits;
    // The colour is fixed into the string here, so a later setHue does not reach the credits text.
    credits.append (creditsText(), juce::Font (m_lookAndFeel.m_bodyFont),
                    m_lookAndFeel.findColour (QualeLookAndFeel::dimColourId));
    m_helpButton.m_text = credits;
    addAndMakeVisible (m_helpButton);

    // Added last and hidden: the help button shows it above everything else.
    addChildComponent (m_helpBubble);

    // Sizing comes last because it triggers resized. resized places every child and sets the body
    // font height that paint and the help button's size rely on.
    setSize (800, 585);
}

QualeAudioProcessorEditor::~QualeAudioProcessorEditor()
{
    // This pairs with editorOpened in the constructor. The editor's own look-and-feel pointer is
    // cleared before its m_lookAndFeel member is destroyed.
    m_processor.m_editorUpdater.editorClosed();
    setLookAndFeel (nullptr);
}

void QualeAudioProcessorEditor::setHue (float hue)
{
    m_lookAndFeel.m_hue = hue;
    m_lookAndFeel.updateColours();
    // The display's line colour is a plain field, not a look-and-feel lookup, so it is copied
    // again after updateColours. The editor's repaint covers the display's area as well.
    m_adsrDisplay.m_lineColour = findColour (QualeLookAndFeel::accentColourId);
    repaint();
}

//==============================================================================
void QualeAudioProcessorEditor::resized()
{
    const auto width = (float) getWidth();
    const auto height = (float) getHeight();
    // Every margin follows the height. At 585 px, m = 29.25, c ≈ 21.9 and mi = 29, and the
    // keyboard strip takes 0.18 × 585 ≈ 105.3 px, rounded outward to whole pixels.
    const auto m = height / 20.0f;
    const auto c = 0.75f * m;
    const auto mi = (int) m;

    // Sections: the keyboard strip along the bottom, then a left column of
    // title, oscillator shapes and the pulse-width and vibrato pair, and a
    // right column of bitcrusher and misc above dynamics.
    auto area = getLocalBounds().toFloat();
    m_keyboardArea = area.removeFromBottom (0.18f * height).getSmallestIntegerContainer();

    // At 800 × 585 the inner rectangle is about 741.5 × 435.8. The right column takes 0.47 of the
    // width (≈ 348.5), a half-margin gap follows, and the left column keeps ≈ 378.4. Down the left
    // column, e is split 0.44 / 0.42 / 0.14 into the pulse-width and vibrato band, the oscillator
    // shapes and the title.
    auto rest = area.reduced (m, c);
    const auto e = rest.getHeight();
    const auto g = rest.getWidth();

    auto rightColumn = rest.removeFromRight (0.47f * g);
    rest.removeFromRight (0.5f * m);
    auto leftColumn = rest;
    const auto leftWidth = leftColumn.getWidth();

    const auto bottomBand = leftColumn.removeFromBottom (0.44f * e);
    const auto middleBand = leftColumn.removeFromBottom (0.42f * e);
    const auto topBand = leftColumn;

    auto bottom = bottomBand.getSmallestIntegerContainer();
    m_pulseWidthArea = bottom.removeFromLeft (bottom.getWidth() / 2);
    bottom.removeFromLeft (mi);
    m_vibratoArea = bottom;

    m_oscShapeArea = middleBand.getSmallestIntegerContainer();
    m_oscShapeArea.removeFromBottom (mi);

    m_titleArea = topBand.getSmallestIntegerContainer();
    m_titleArea.removeFromBottom (mi);

    rightColumn.removeFromTop (0.25f * m);
    rightColumn.removeFromLeft (0.5f * m);
    m_dynamicsArea = rightColumn.removeFromBottom (0.62f * e).getSmallestIntegerContainer();
    rightColumn.removeFromBottom (m);

    // The misc width is a third of the left column's width, not the right column's. The bitcrusher
    // gets the rest of the strip above the dynamics area.
    m_miscArea = rightColumn.removeFromRight (0.33f * leftWidth).getSmallestIntegerContainer();
    m_miscArea.removeFromLeft (mi / 2);
    m_bitcrusherArea = rightColumn.getSmallestIntegerContainer();
    m_bitcrusherArea.removeFromRight (mi / 2);

    // The body font height is set here: at 585 high it is ≈ 27.9 px. It drives the version text in
    // paint and the help button's side, so both need a layout pass first.
    m_lookAndFeel.m_bodyFont.setHeight (height / 21.0f);

    const auto place = [] (juce::Component& component, juce::Rectangle<float> bounds)
    {
        component.setBounds (bounds.getSmallestIntegerContainer());
    };

    // Oscillator shapes, one row each.
    {
        auto r = m_oscShapeArea.toFloat().reduced (c);
        r.removeFromRight (0.125f * r.getWidth());
        const auto rowHeight = 0.25f * r.getHeight();

        // From top to bottom the rows are square, sawtooth, triangle and sine. paint starts the
        // shared panel at the square button, so it relies on square being the top row and on all
        // four rows having the same height.
        for (auto* button : {&m_oscSquareButton, &m_oscSawButton, &m_oscTriangleButton, &m_oscSineButton})
            place (*button, r.removeFromTop (rowHeight));
    }

    place (m_bitcrusherSlider, m_bitcrusherArea.toFloat().reduced (0.3f * m).withTrimmedTop (0.3f * m));

    // Dynamics: labels over knobs, the envelope display below them.
    {
        auto d = m_dynamicsArea.toFloat();
        const auto lower = d.removeFromBottom (0.5f * d.getHeight());
        // The display takes the lower half of the dynamics area. The labels and knobs share the
        // upper half in four equal columns.
        place (m_adsrDisplay, lower.withTrimmedTop (10.0f).withTrimmedBottom (20.0f).reduced (20.0f, 0.0f));

        auto upper = d.reduced (0.5f * m, 0.0f);
        upper.removeFromTop (c);
        upper.removeFromBottom (0.25f * m);
        auto labelRow = upper.removeFromTop (20.0f);
        auto knobRow = upper;
        const auto q = 0.25f * upper.getWidth();

        for (auto* label : {&m_attackLabel, &m_decayLabel, &m_sustainLabel, &m_releaseLabel})
            place (*label, labelRow.removeFromLeft (q).reduced (5.0f, 0.0f));

        for (auto* slider : {&m_attackSlider, &m_decaySlider, &m_sustainSlider, &m_releaseSlider})
            place (*slider, knobRow.removeFromLeft (q).reduced (m / 3.0f, 0.0f));
    }

    // Pulse width: the shape preview above its knob.
    {
        auto p = m_pulseWidthArea.toFloat().reduced (0.5f * m).withTrimmedTop (0.5f * m);
        place (m_waveVisualiser, p.removeFromTop (p.getHeight() / 3.0f));
        place (m_pulseWidthSlider, p.withTrimmedTop (0.5f * m));
    }

    // Vibrato: two knobs side by side over the LFO shapes.
    {
        auto v = m_vibratoArea.toFloat().reduced (0.5f * m, 0.65f * m);
        auto lfoRow = v.removeFromBottom (0.33f * v.getHeight()).withTrimmedTop (0.5f * m);
        const auto q = 0.25f * lfoRow.getWidth();

        // From left to right the buttons are triangle, sine, square and sawtooth. paint starts the
        // LFO panel at the triangle button and stretches it over four button widths minus 4 px.
        for (auto* button : {&m_lfoTriangleButton, &m_lfoSineButton, &m_lfoSquareButton, &m_lfoSawButton})
            place (*button, lfoRow.removeFromLeft (q));

        place (m_vibratoFreqSlider, v.removeFromLeft (0.5f * v.getWidth()).withTrimmedRight (m / 8.0f));
        place (m_vibratoIntensitySlider, v.withTrimmedLeft (m / 8.0f));
    }

    // Misc: the volume slider over its meter, then the two tick boxes.
    {
        auto s = m_miscArea;
        m_volumeSlider.setBounds (s.removeFromTop (45));
        // The slider must be placed first so that getBoundsInParent is current. The meter covers
        // the slider's bounds minus its 20 px text box and 5 px at the top and bottom, which is
        // the track area its transparent colours leave empty.
        m_volumeMeter.setBounds (m_volumeSlider.getBoundsInParent().withTrimmedBottom (20).reduced (0, 5));
        s.removeFromTop (10);
        m_monophonicButton.setBounds (s.removeFromTop (30));
        s.removeFromTop (5);
        m_disableVelocityButton.setBounds (s.removeFromTop (30));
    }

    // The key width goes in before the bounds: laid out at the framework's
    // narrower default width, the keyboard would pull its lowest visible key
    // down from 48 to fill the strip, and keep it there once the keys widen.
    m_keyboard.setKeyWidth (width / 25.1f);
    // The 15 px trimmed from the top matches the dark band that paint draws along the strip; 2 px
    // more are left on every side.
    m_keyboard.setBounds (m_keyboardArea.withTrimmedTop (15).reduced (2));

    // The help button: a square in the title strip's bottom-right corner.
    {
        // The side is half the body font height set above, ≈ 13.9 px at 585 high.
        const auto side = 0.5f * m_lookAndFeel.m_bodyFont.getHeight();
        auto t = m_titleArea.toFloat();
        place (m_helpButton, t.removeFromRight (side).removeFromBottom (side));
    }
}

//==============================================================================
void QualeAudioProcessorEditor::paint (juce::Graphics& g)
{
    auto& look = m_lookAndFeel;
    const auto bodyHeight = look.m_bodyFont.getHeight();

    g.fillAll (look.findColour (juce::ResizableWindow::backgroundColourId));

    look.drawCategory (g, m_dynamicsArea, "DYNAMICS", 30);
    look.drawCategory (g, m_vibratoArea, "VIBRATO", 30);
    look.drawCategory (g, m_pulseWidthArea, "PULSE WIDTH", 20);
    look.drawCategory (g, m_bitcrusherArea, "BITCRUSHER", 30);

    // The keyboard strip keeps a dark band along its top edge.
    g.setColour (juce::Colour (0xff111013));
    g.fillRect (m_keyboardArea);
    g.setColour (look.findColour (QualeLookAndFeel::panelColourId));
    g.fillRect (m_keyboardArea.withTrimmedTop (15));

    g.setFont (look.m_titleFont.withHeight (1.3f * (float) m_titleArea.getHeight()));
    g.setColour (look.findColour (QualeLookAndFeel::lightTextColourId));
    g.drawText ("QUALEN", m_titleArea, juce::Justification::left, true);

    // The version stops short of the help button in the strip's corner.
    g.setFont (look.m_bodyFont.withHeight (0.5f * bodyHeight));
    g.setColour (look.findColour (QualeLookAndFeel::dimColourId));
    // At a 27.86 px body height the trim is (int) 18.93 = 18 px. That covers the help button's ≈
    // 13.9 px side plus a gap.
    g.drawText (juce::String ("build v") + versionText,
                m_titleArea.withTrimmedRight ((int) (0.5f * bodyHeight + 5.0f)),
                juce::Justification::bottomRight, true);

    look.drawCategory (g, m_oscShapeArea, "OSCILLATOR SHAPE", 30);

    const auto accent = look.findColour (QualeLookAndFeel::accentColourId);
    const auto dim = look.findColour (QualeLookAndFeel::dimColourId);
    const auto panel = look.findColour (QualeLookAndFeel::panelColourId);

    // The icon sheets hold one row per shape: sine, triangle, square, sawtooth.
    const auto iconRow = [] (const juce::Image& sheet, int row)
    {
        // Integer division means any leftover pixel rows at the bottom of a sheet are never drawn.
        // Rows are picked by index, so the loops below list the buttons in the sheet's order, not
        // the layout's.
        const auto rowHeight = sheet.getHeight() / 4;
        return sheet.getClippedImage ({0, row * rowHeight, sheet.getWidth(), rowHeight});
    };

    // The panel starts at the top button and is four rows tall, so it spans all four oscillator
    // buttons behind their icons.
    const auto oscPanel = m_oscSquareButton.getBoundsInParent().withHeight (4 * m_oscSineButton.getHeight());
    g.setColour (panel);
    g.fillPath (QualeLookAndFeel::createChamferedPath (oscPanel));

    {
        int row = 0;

        for (auto* button : {&m_oscSineButton, &m_oscTriangleButton, &m_oscSquareButton, &m_oscSawButton})
        {
            g.setColour (button->getToggleState() ? accent : dim);
            // Passing true makes drawImage use the icon's alpha as a mask filled with the current
            // colour, so the toggle state tints the icon accent or dim. xRight pushes the icon to
            // the button's right edge.
            g.drawImage (iconRow (m_wavesImage, row++), button->getBoundsInParent().toFloat(),
                         juce::RectanglePlacement::xRight, true);
        }
    }

    g.setColour (panel);
    // This draws a 3 px chamfered frame in the panel colour around the envelope display. The panel
    // colour stays set for the LFO panel that follows.
    g.strokePath (QualeLookAndFeel::createChamferedPath (m_adsrDisplay.getBoundsInParent()), juce::PathStrokeType (3.0f));

    const auto lfoPanel = m_lfoTriangleButton.getBoundsInParent().withWidth (4 * m_lfoTriangleButton.getWidth() - 4);
    g.fillPath (QualeLookAndFeel::createChamferedPath (lfoPanel));

    {
        int row = 0;

        for (auto* button : {&m_lfoSineButton, &m_lfoTriangleButton, &m_lfoSquareButton, &m_lfoSawButton})
        {
            g.setColour (button->getToggleState() ? accent : dim);
            // The small icons are inset 5 px and centred horizontally, where the large ones sit at
            // the right edge.
            g.drawImage (iconRow (m_wavesSmallImage, row++), button->getBoundsInParent().reduced (5).toFloat(),
                         juce::RectanglePlacement::xMid, true);
        }
    }
}
