#include "TestHelpers.h"

#include "editor/PluginEditor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

using testing_helpers::getParameter;
using testing_helpers::makeProcessor;
using testing_helpers::setParameter;

namespace
{
constexpr float sawHue = 309.0f / 360.0f;
constexpr float triangleHue = 110.0f / 360.0f;
constexpr float sineHue = 195.0f / 360.0f;
constexpr float squareHue = 43.0f / 360.0f;

const juce::Colour background{0xff242127};
const juce::Colour panel{0xff3c3c3c};
const juce::Colour dim{0xff686868};

juce::Colour accentOf (float hue)
{
    return juce::Colour (hue, 0.68f, 0.99f, (juce::uint8) 255);
}

// Opens the editor as a host does, so the processor knows it as its active
// editor; the processor outlives it.
struct OpenEditor
{
    explicit OpenEditor (QualeAudioProcessor& p)
        : editor (dynamic_cast<QualeAudioProcessorEditor*> (p.createEditorIfNeeded()))
    {
    }

    QualeAudioProcessorEditor* operator->() const { return editor.get(); }
    QualeAudioProcessorEditor& operator*() const { return *editor; }

    std::unique_ptr<QualeAudioProcessorEditor> editor;
};

void pumpMessages (int milliseconds = 50)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

juce::Image snapshot (QualeAudioProcessorEditor& editor)
{
    return editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
}

// True when c is ground partly covered by ink: c = ground + a (ink - ground)
// for one a of at least minCoverage, to within the given tolerance per channel.
bool isTintOf (juce::Colour c, juce::Colour ink, juce::Colour ground, float minCoverage, int tolerance = 3)
{
    const int cs[] = {c.getRed(), c.getGreen(), c.getBlue()};
    const int is[] = {ink.getRed(), ink.getGreen(), ink.getBlue()};
    const int gs[] = {ground.getRed(), ground.getGreen(), ground.getBlue()};

    // The coverage from the channel where ink and ground differ most.
    int widest = 0;
    for (int i = 1; i < 3; ++i)
        if (std::abs (is[i] - gs[i]) > std::abs (is[widest] - gs[widest]))
            widest = i;

    const auto a = (float) (cs[widest] - gs[widest]) / (float) (is[widest] - gs[widest]);
    if (a < minCoverage || a > 1.05f)
        return false;

    for (int i = 0; i < 3; ++i)
        if (std::abs ((float) cs[i] - ((float) gs[i] + a * (float) (is[i] - gs[i]))) > (float) tolerance)
            return false;

    return true;
}

// The pixel of the area that differs most from the ground colour.
juce::Colour strongestInk (const juce::Image& image, juce::Rectangle<int> area, juce::Colour ground)
{
    juce::Colour best = ground;
    int bestDistance = -1;

    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            const auto distance = std::abs (c.getRed() - ground.getRed()) + std::abs (c.getGreen() - ground.getGreen())
                                  + std::abs (c.getBlue() - ground.getBlue());
            if (distance > bestDistance)
            {
                best = c;
                bestDistance = distance;
            }
        }
    }

    return best;
}

::testing::AssertionResult sameColour (juce::Colour actual, juce::Colour expected)
{
    if (actual.getARGB() == expected.getARGB())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "0x" << actual.toDisplayString (true) << " instead of 0x"
                                         << expected.toDisplayString (true);
}
} // namespace

//==============================================================================
TEST (EditorLayout, PlacesEverySectionAndChildAtTheFixedSize)
{
    auto processor = makeProcessor();
    OpenEditor editor (*processor);
    ASSERT_NE (editor.editor, nullptr);

    EXPECT_EQ (editor->getWidth(), 800);
    EXPECT_EQ (editor->getHeight(), 585);

    const auto boundsOf = [] (juce::Component& c)
    { return c.getBoundsInParent(); };
    auto& e = *editor;

    struct Row
    {
        const char* name;
        juce::Rectangle<int> actual;
        juce::Rectangle<int> expected;
    };

    const auto collect = [&]
    {
        return std::vector<Row>{
            {"titleArea", e.m_titleArea, {29, 21, 379, 33}},
            {"oscShapeArea", e.m_oscShapeArea, {29, 82, 379, 155}},
            {"vibratoArea", e.m_vibratoArea, {247, 265, 161, 193}},
            {"pulseWidthArea", e.m_pulseWidthArea, {29, 265, 189, 193}},
            {"bitcrusherArea", e.m_bitcrusherArea, {436, 29, 196, 130}},
            {"miscArea", e.m_miscArea, {659, 29, 112, 130}},
            {"dynamicsArea", e.m_dynamicsArea, {436, 187, 335, 271}},
            {"keyboardArea", e.m_keyboardArea, {0, 479, 800, 106}},
            {"oscSquareButton", boundsOf (e.m_oscSquareButton), {50, 103, 295, 29}},
            {"oscSawButton", boundsOf (e.m_oscSawButton), {50, 131, 295, 29}},
            {"oscTriangleButton", boundsOf (e.m_oscTriangleButton), {50, 159, 295, 29}},
            {"oscSineButton", boundsOf (e.m_oscSineButton), {50, 187, 295, 29}},
            {"bitcrusherSlider", boundsOf (e.m_bitcrusherSlider), {444, 46, 180, 105}},
            {"adsrDisplay", boundsOf (e.m_adsrDisplay), {456, 332, 295, 106}},
            {"attackLabel", boundsOf (e.m_attackLabel), {455, 208, 68, 21}},
            {"decayLabel", boundsOf (e.m_decayLabel), {532, 208, 67, 21}},
            {"sustainLabel", boundsOf (e.m_sustainLabel), {608, 208, 67, 21}},
            {"releaseLabel", boundsOf (e.m_releaseLabel), {684, 208, 68, 21}},
            {"attackSlider", boundsOf (e.m_attackSlider), {460, 228, 58, 88}},
            {"decaySlider", boundsOf (e.m_decaySlider), {536, 228, 58, 88}},
            {"sustainSlider", boundsOf (e.m_sustainSlider), {613, 228, 58, 88}},
            {"releaseSlider", boundsOf (e.m_releaseSlider), {689, 228, 58, 88}},
            {"waveVisualiser", boundsOf (e.m_waveVisualiser), {43, 294, 161, 50}},
            {"pulseWidthSlider", boundsOf (e.m_pulseWidthSlider), {43, 358, 161, 86}},
            {"lfoTriangleButton", boundsOf (e.m_lfoTriangleButton), {261, 402, 34, 37}},
            {"lfoSineButton", boundsOf (e.m_lfoSineButton), {294, 402, 34, 37}},
            {"lfoSquareButton", boundsOf (e.m_lfoSquareButton), {327, 402, 34, 37}},
            {"lfoSawButton", boundsOf (e.m_lfoSawButton), {360, 402, 34, 37}},
            {"vibratoFreqSlider", boundsOf (e.m_vibratoFreqSlider), {261, 284, 63, 104}},
            {"vibratoIntensitySlider", boundsOf (e.m_vibratoIntensitySlider), {331, 284, 63, 104}},
            {"volumeSlider", boundsOf (e.m_volumeSlider), {659, 29, 112, 45}},
            {"volumeMeter", boundsOf (e.m_volumeMeter), {659, 34, 112, 15}},
            {"monophonicButton", boundsOf (e.m_monophonicButton), {659, 84, 112, 30}},
            {"disableVelocityButton", boundsOf (e.m_disableVelocityButton), {659, 119, 112, 30}},
            {"keyboard", boundsOf (e.m_keyboard), {2, 496, 796, 87}},
            {"helpButton", boundsOf (e.m_helpButton), {394, 40, 14, 14}},
        };
    };

    for (const auto& row : collect())
        EXPECT_EQ (row.actual, row.expected) << row.name << " is " << row.actual.toString();

    EXPECT_FLOAT_EQ (e.m_lookAndFeel.m_bodyFont.getHeight(), 27.857143f);
    EXPECT_FLOAT_EQ (e.m_keyboard.getKeyWidth(), 31.872509f);

    // Laying out again at the same size changes nothing.
    e.resized();
    for (const auto& row : collect())
        EXPECT_EQ (row.actual, row.expected) << row.name << " after a second layout";
}

TEST (EditorLayout, ClampsAtZeroInATinyWindow)
{
    auto processor = makeProcessor();
    OpenEditor editor (*processor);
    auto& e = *editor;

    e.setSize (120, 90);

    for (auto* child : e.getChildren())
    {
        EXPECT_GE (child->getWidth(), 0);
        EXPECT_GE (child->getHeight(), 0);
    }

    for (auto area : {e.m_titleArea, e.m_oscShapeArea, e.m_vibratoArea, e.m_pulseWidthArea, e.m_bitcrusherArea,
                      e.m_miscArea, e.m_dynamicsArea, e.m_keyboardArea})
    {
        EXPECT_GE (area.getWidth(), 0) << area.toString();
        EXPECT_GE (area.getHeight(), 0) << area.toString();
    }

    EXPECT_EQ (e.m_keyboard.getHeight(), 0);
    EXPECT_EQ (e.m_adsrDisplay.getHeight(), 1);
    for (auto* knob : {&e.m_attackSlider, &e.m_decaySlider, &e.m_sustainSlider, &e.m_releaseSlider})
        EXPECT_EQ (knob->getHeight(), 1);
    EXPECT_EQ (e.m_monophonicButton.getHeight(), 0);
    EXPECT_EQ (e.m_disableVelocityButton.getHeight(), 0);
    EXPECT_EQ (e.m_volumeMeter.getHeight(), 0);

    EXPECT_FLOAT_EQ (e.m_lookAndFeel.m_bodyFont.getHeight(), 90.0f / 21.0f);

    // Painting at this size must not trip over the collapsed rectangles.
    const auto image = snapshot (e);
    EXPECT_EQ (image.getWidth(), 120);
}

//==============================================================================
TEST (EditorPainting, PaintsBackgroundKeyboardStripFramesAndIcons)
{
    auto processor = makeProcessor();
    setParameter (*processor, ParameterIDs::oscShapeSaw, 1.0f);
    setParameter (*processor, ParameterIDs::lfoShapeSquare, 1.0f);

    OpenEditor editor (*processor);
    auto& e = *editor;
    const auto accent = accentOf (sawHue);
    const auto image = snapshot (e);

    ASSERT_EQ (image.getWidth(), 800);
    ASSERT_EQ (image.getHeight(), 585);

    // Background where no section lies.
    for (auto p : {juce::Point<int> (5, 5), juce::Point<int> (420, 300), juce::Point<int> (795, 470)})
        EXPECT_TRUE (sameColour (image.getPixelAt (p.x, p.y), background)) << p.toString();

    // The keyboard strip: a 15-px dark band, panel grey below it around the keyboard.
    for (int y : {479, 486, 493})
        for (int x : {0, 400, 799})
            EXPECT_TRUE (sameColour (image.getPixelAt (x, y), juce::Colour (0xff111013))) << x << ", " << y;
    for (auto p : {juce::Point<int> (400, 494), juce::Point<int> (400, 495), juce::Point<int> (0, 540),
                   juce::Point<int> (799, 584)})
        EXPECT_TRUE (sameColour (image.getPixelAt (p.x, p.y), panel)) << p.toString();

    // Section frames are stroked 1.5 px wide on their edges in the accent;
    // the misc section has none.
    const juce::Point<int> framePixels[] = {
        {436, 320}, // dynamics, left edge
        {770, 320}, // dynamics, right edge
        {247, 430}, // vibrato, left edge
        {29, 430},  // pulse width, left edge
        {436, 100}, // bitcrusher, left edge
        {29, 150},  // oscillator shape, left edge
        {300, 236}, // oscillator shape, bottom edge
    };
    for (auto p : framePixels)
        EXPECT_TRUE (isTintOf (image.getPixelAt (p.x, p.y), accent, background, 0.6f))
            << p.toString() << " is 0x" << image.getPixelAt (p.x, p.y).toDisplayString (true);

    EXPECT_TRUE (sameColour (image.getPixelAt (658, 100), background));
    EXPECT_TRUE (sameColour (image.getPixelAt (772, 100), background));

    // Shape icons: accent for the toggles that are on, dim grey for the
    // others, on the grey panel behind the toggles. The oscillator icons sit
    // at the right end of their rows.
    struct Icon
    {
        juce::ToggleButton* button;
        bool on;
    };

    for (auto icon : {Icon{&e.m_oscSawButton, true}, Icon{&e.m_oscSineButton, false},
                      Icon{&e.m_oscTriangleButton, false}, Icon{&e.m_oscSquareButton, false}})
    {
        ASSERT_EQ (icon.button->getToggleState(), icon.on);
        const auto b = icon.button->getBoundsInParent();
        const auto iconArea = b.withTrimmedLeft (b.getWidth() - 150).reduced (0, 4).withTrimmedRight (4);
        const auto ink = strongestInk (image, iconArea, panel);
        EXPECT_TRUE (isTintOf (ink, icon.on ? accent : dim, panel, 0.5f))
            << icon.button->getButtonText() << ": 0x" << ink.toDisplayString (true);
    }

    for (auto icon : {Icon{&e.m_lfoSquareButton, true}, Icon{&e.m_lfoSineButton, false},
                      Icon{&e.m_lfoTriangleButton, false}, Icon{&e.m_lfoSawButton, false}})
    {
        ASSERT_EQ (icon.button->getToggleState(), icon.on);
        const auto ink = strongestInk (image, icon.button->getBoundsInParent().reduced (5), panel);
        EXPECT_TRUE (isTintOf (ink, icon.on ? accent : dim, panel, 0.9f)) << "0x" << ink.toDisplayString (true);
    }
}

//==============================================================================
TEST (EditorAccent, FollowsTheProcessorsShapeAtConstruction)
{
    struct Case
    {
        const char* parameter; // switched on before the editor opens
        int storedShape;       // or, with no parameter, the shape code left in the processor
        float hue;
    };

    const Case cases[] = {
        {ParameterIDs::oscShapeSaw, 0, sawHue},
        {ParameterIDs::oscShapeTriangle, 0, triangleHue},
        {ParameterIDs::oscShapeSine, 0, sineHue},
        {ParameterIDs::oscShapeSquare, 0, squareHue},
        {nullptr, WaveShape::none, squareHue},
        {nullptr, 7, squareHue},
    };

    for (const auto& c : cases)
    {
        auto processor = makeProcessor();
        if (c.parameter != nullptr)
            setParameter (*processor, c.parameter, 1.0f);
        else
            processor->m_oscShape.store (c.storedShape);

        OpenEditor editor (*processor);
        const auto name = c.parameter != nullptr ? juce::String (c.parameter) : juce::String (c.storedShape);

        EXPECT_EQ (editor->m_lookAndFeel.m_hue, c.hue) << name;
        EXPECT_EQ (hueForShape (processor->m_oscShape.load()), c.hue) << name;
        EXPECT_TRUE (sameColour (editor->findColour (QualeLookAndFeel::accentColourId), accentOf (c.hue))) << name;
        EXPECT_TRUE (sameColour (editor->m_adsrDisplay.m_lineColour, accentOf (c.hue))) << name;
    }
}

TEST (EditorAccent, ChangesFromAnotherThreadArriveOnTheMessageThread)
{
    auto processor = makeProcessor();
    OpenEditor editor (*processor);
    ASSERT_EQ (editor->m_lookAndFeel.m_hue, squareHue);

    std::thread host ([&]
                      {
                          setParameter (*processor, ParameterIDs::oscShapeSine, 1.0f);
                          setParameter (*processor, ParameterIDs::attack, 2.5f);
                          setParameter (*processor, ParameterIDs::sustain, 40.0f); });
    host.join();

    // Nothing reaches the editor until the message thread runs.
    EXPECT_EQ (editor->m_lookAndFeel.m_hue, squareHue);
    EXPECT_NE (editor->m_adsrDisplay.m_attack, 2.5f);

    pumpMessages();

    EXPECT_EQ (editor->m_lookAndFeel.m_hue, sineHue);
    EXPECT_TRUE (sameColour (editor->findColour (QualeLookAndFeel::accentColourId), accentOf (sineHue)));
    EXPECT_TRUE (sameColour (editor->m_adsrDisplay.m_lineColour, accentOf (sineHue)));
    EXPECT_FLOAT_EQ (editor->m_adsrDisplay.m_attack, 2.5f);
    EXPECT_FLOAT_EQ (editor->m_adsrDisplay.m_sustain, 0.4f);
    EXPECT_TRUE (editor->m_oscSineButton.getToggleState());
    EXPECT_FALSE (editor->m_oscSquareButton.getToggleState());

    // A frame painted now takes the new accent.
    const auto image = snapshot (*editor);
    EXPECT_TRUE (isTintOf (image.getPixelAt (436, 320), accentOf (sineHue), background, 0.6f));

    // On the message thread the editor is up to date as soon as the change returns.
    setParameter (*processor, ParameterIDs::oscShapeTriangle, 1.0f);
    setParameter (*processor, ParameterIDs::release, 1.25f);
    EXPECT_EQ (editor->m_lookAndFeel.m_hue, triangleHue);
    EXPECT_FLOAT_EQ (editor->m_adsrDisplay.m_release, 1.25f);
}

//==============================================================================
TEST (EditorWindow, KeepsOnlyTheLastAttachedSwitchOfEachShapeGroup)
{
    auto processor = makeProcessor();

    // A host left Square (the start-up choice), Sine and Sawtooth on, and
    // Triangle (start-up), Sine and Square on for the LFO.
    setParameter (*processor, ParameterIDs::oscShapeSine, 1.0f);
    setParameter (*processor, ParameterIDs::oscShapeSaw, 1.0f);
    setParameter (*processor, ParameterIDs::lfoShapeSine, 1.0f);
    setParameter (*processor, ParameterIDs::lfoShapeSquare, 1.0f);
    ASSERT_EQ (getParameter (*processor, ParameterIDs::oscShapeSquare), 1.0f);
    ASSERT_EQ (getParameter (*processor, ParameterIDs::lfoShapeTriangle), 1.0f);

    OpenEditor editor (*processor);
    auto& e = *editor;

    EXPECT_FALSE (e.m_oscSineButton.getToggleState());
    EXPECT_FALSE (e.m_oscTriangleButton.getToggleState());
    EXPECT_FALSE (e.m_oscSquareButton.getToggleState());
    EXPECT_TRUE (e.m_oscSawButton.getToggleState());
    EXPECT_EQ (getParameter (*processor, ParameterIDs::oscShapeSine), 0.0f);
    EXPECT_EQ (getParameter (*processor, ParameterIDs::oscShapeSquare), 0.0f);
    EXPECT_EQ (getParameter (*processor, ParameterIDs::oscShapeSaw), 1.0f);
    EXPECT_EQ (processor->m_oscShape.load(), WaveShape::sawtooth);
    EXPECT_EQ (e.m_lookAndFeel.m_hue, sawHue);

    EXPECT_FALSE (e.m_lfoSineButton.getToggleState());
    EXPECT_FALSE (e.m_lfoTriangleButton.getToggleState());
    EXPECT_TRUE (e.m_lfoSquareButton.getToggleState());
    EXPECT_FALSE (e.m_lfoSawButton.getToggleState());
    EXPECT_EQ (getParameter (*processor, ParameterIDs::lfoShapeSine), 0.0f);
    EXPECT_EQ (getParameter (*processor, ParameterIDs::lfoShapeTriangle), 0.0f);
    EXPECT_EQ (getParameter (*processor, ParameterIDs::lfoShapeSquare), 1.0f);
    EXPECT_EQ (processor->m_lfoShape.load(), WaveShape::square);

    // Clicking a toggle turns the rest of its group off, in the parameters too.
    e.m_oscTriangleButton.triggerClick();
    pumpMessages (20);
    EXPECT_TRUE (e.m_oscTriangleButton.getToggleState());
    EXPECT_FALSE (e.m_oscSawButton.getToggleState());
    EXPECT_EQ (getParameter (*processor, ParameterIDs::oscShapeTriangle), 1.0f);
    EXPECT_EQ (getParameter (*processor, ParameterIDs::oscShapeSaw), 0.0f);
    EXPECT_EQ (processor->m_oscShape.load(), WaveShape::triangle);
    EXPECT_EQ (e.m_lookAndFeel.m_hue, triangleHue);
}

TEST (EditorWindow, ReopeningRebuildsFromTheProcessorsCurrentValues)
{
    auto processor = makeProcessor();

    {
        OpenEditor editor (*processor);
        EXPECT_EQ (editor->m_lookAndFeel.m_hue, squareHue);
        EXPECT_TRUE (editor->m_oscSquareButton.getToggleState());
    }
    EXPECT_EQ (processor->getActiveEditor(), nullptr);

    // Changes while no editor is open.
    setParameter (*processor, ParameterIDs::oscShapeSaw, 1.0f);
    setParameter (*processor, ParameterIDs::attack, 0.75f);
    setParameter (*processor, ParameterIDs::decay, 2.0f);
    setParameter (*processor, ParameterIDs::sustain, 25.0f);
    setParameter (*processor, ParameterIDs::release, 1.5f);
    setParameter (*processor, ParameterIDs::monophonic, 1.0f);
    setParameter (*processor, ParameterIDs::volume, -12.0f);
    pumpMessages (20);

    OpenEditor editor (*processor);
    auto& e = *editor;

    EXPECT_EQ (processor->getActiveEditor(), &e);
    EXPECT_EQ (e.getWidth(), 800);
    EXPECT_EQ (e.getHeight(), 585);
    EXPECT_EQ (e.m_lookAndFeel.m_hue, sawHue);
    EXPECT_TRUE (e.m_oscSawButton.getToggleState());
    EXPECT_FALSE (e.m_oscSquareButton.getToggleState());
    EXPECT_FLOAT_EQ (e.m_adsrDisplay.m_attack, 0.75f);
    EXPECT_FLOAT_EQ (e.m_adsrDisplay.m_decay, 2.0f);
    EXPECT_FLOAT_EQ (e.m_adsrDisplay.m_sustain, 0.25f);
    EXPECT_FLOAT_EQ (e.m_adsrDisplay.m_release, 1.5f);
    EXPECT_TRUE (e.m_monophonicButton.getToggleState());
    EXPECT_FLOAT_EQ ((float) e.m_attackSlider.getValue(), 0.75f);
    EXPECT_FLOAT_EQ ((float) e.m_volumeSlider.getValue(), -12.0f);

    // The text boxes show the parameter's own text with the unit after it.
    EXPECT_TRUE (e.m_attackSlider.getTextFromValue (e.m_attackSlider.getValue()).endsWith ("s"));
    EXPECT_TRUE (e.m_volumeSlider.getTextFromValue (e.m_volumeSlider.getValue()).endsWith ("dB"));
    EXPECT_TRUE (e.m_vibratoFreqSlider.getTextFromValue (e.m_vibratoFreqSlider.getValue()).endsWith ("Hz"));

    // A knob turned in the new editor reaches the processor.
    e.m_decaySlider.setValue (3.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (processor->m_decay.load(), 3.0f);
    EXPECT_FLOAT_EQ (e.m_adsrDisplay.m_decay, 3.0f);
}

TEST (EditorWindow, HelpBubbleStaysHiddenUntilTheButtonIsPressed)
{
    auto processor = makeProcessor();
    OpenEditor editor (*processor);
    auto& e = *editor;

    EXPECT_FALSE (e.m_helpBubble.isVisible());
    EXPECT_EQ (e.m_helpBubble.getParentComponent(), &e);
    EXPECT_EQ (e.getChildren().getLast(), &e.m_helpBubble);

    pumpMessages (20);
    EXPECT_FALSE (e.m_helpBubble.isVisible());

    e.m_helpButton.setState (juce::Button::buttonDown);
    EXPECT_TRUE (e.m_helpBubble.isVisible());
    EXPECT_TRUE (e.m_helpButton.m_text.getText().contains ("Fonts used:"));
}
