#include "TestHelpers.h"

#include "editor/PluginEditor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <thread>
#include <utility>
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

    // Where a length runs out, a cut takes only what is left: the piece is
    // empty rather than negative, and the pieces cut after it stay where the
    // space ended. These bounds follow the layout's steps by hand at
    // 120 x 90 (m = 4.5).
    const struct
    {
        const char* name;
        juce::Component& child;
        juce::Rectangle<int> expected;
    } rows[] = {
        {"keyboard", e.m_keyboard, {2, 90, 116, 0}},
        {"volumeSlider", e.m_volumeSlider, {98, 4, 18, 21}},
        {"volumeMeter", e.m_volumeMeter, {98, 9, 18, 0}},
        {"monophonicButton", e.m_monophonicButton, {98, 25, 18, 0}},
        {"disableVelocityButton", e.m_disableVelocityButton, {98, 25, 18, 0}},
        {"adsrDisplay", e.m_adsrDisplay, {85, 59, 11, 1}},
        {"attackSlider", e.m_attackSlider, {68, 48, 10, 1}},
    };

    for (const auto& row : rows)
        EXPECT_EQ (row.child.getBoundsInParent(), row.expected)
            << row.name << " is " << row.child.getBoundsInParent().toString();

    const std::pair<juce::Rectangle<int>, juce::Rectangle<int>> areas[] = {
        {e.m_titleArea, {4, 3, 58, 6}},
        {e.m_oscShapeArea, {4, 12, 58, 25}},
        {e.m_vibratoArea, {37, 40, 25, 31}},
        {e.m_pulseWidthArea, {4, 40, 29, 31}},
        {e.m_bitcrusherArea, {65, 4, 30, 21}},
        {e.m_miscArea, {98, 4, 18, 21}},
        {e.m_dynamicsArea, {65, 28, 51, 43}},
        {e.m_keyboardArea, {0, 73, 120, 17}},
    };
    for (const auto& [actual, expected] : areas)
        EXPECT_EQ (actual, expected) << actual.toString() << " instead of " << expected.toString();
    for (auto* knob : {&e.m_decaySlider, &e.m_sustainSlider, &e.m_releaseSlider})
        EXPECT_EQ (knob->getHeight(), 1);

    EXPECT_FLOAT_EQ (e.m_lookAndFeel.m_bodyFont.getHeight(), 90.0f / 21.0f);

    // Painting at this size must not trip over the collapsed rectangles.
    const auto image = snapshot (e);
    EXPECT_EQ (image.getWidth(), 120);
}

//==============================================================================
TEST (EditorKeyboard, OpensWithKeyFortyEightAtItsLeftEdge)
{
    const juce::Colour whiteKey{0xffe8e8e8};
    auto processor = makeProcessor();

    // Opened, closed and opened again: each new keyboard starts at key 48.
    for (int opening = 1; opening <= 2; ++opening)
    {
        SCOPED_TRACE (testing::Message() << "opening " << opening);
        OpenEditor editor (*processor);
        auto& keyboard = editor->m_keyboard;

        EXPECT_EQ (keyboard.getLowestVisibleKey(), 48);
        EXPECT_FLOAT_EQ (keyboard.getKeyStartPosition (48), 0.0f);

        // In the painted window: the scroll button, then a white key that is
        // a C (only the C keys carry a label) with no black key over its start.
        const auto image = snapshot (*editor);
        const auto kb = keyboard.getBoundsInParent();
        const auto firstX = kb.getX() + keyboard.getScrollButtonWidth();
        const auto blackKeyRow = kb.getY() + kb.getHeight() / 4;
        const auto whiteKeyRow = kb.getY() + (int) (0.75f * (float) kb.getHeight()); // below the black keys

        EXPECT_TRUE (sameColour (image.getPixelAt (kb.getX() + 1, whiteKeyRow), panel)) << "no scroll button";
        EXPECT_TRUE (sameColour (image.getPixelAt (firstX, blackKeyRow), whiteKey)) << "a black key after the button";

        int keyEnd = firstX;
        while (keyEnd < kb.getRight() && image.getPixelAt (keyEnd, whiteKeyRow) == whiteKey)
            ++keyEnd;
        EXPECT_NEAR ((float) keyEnd, (float) kb.getX() + keyboard.getKeyWidth(), 1.0f)
            << "the first key after the button ends at " << keyEnd;

        bool labelled = false;
        for (int y = kb.getBottom() - 14; y < kb.getBottom() - 2; ++y)
            for (int x = firstX; x < keyEnd; ++x)
                labelled = labelled || image.getPixelAt (x, y).getBrightness() < 0.6f;
        EXPECT_TRUE (labelled) << "the first key after the button carries no label: not a C";

        // Laying out again at the same size moves neither the start nor a
        // place the user scrolled to.
        editor->resized();
        EXPECT_EQ (keyboard.getLowestVisibleKey(), 48);
        keyboard.setLowestVisibleKey (55);
        editor->resized();
        EXPECT_EQ (keyboard.getLowestVisibleKey(), 55);
    }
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

TEST (EditorAccent, ChangesOnTheMessageThreadPostNoMessage)
{
    // A message still queued when the last instance goes can bring some hosts
    // down, so only changes made on other threads post one.
    auto processor = makeProcessor();
    const auto& posts = processor->m_editorUpdater.posts;
    EXPECT_EQ (posts.load(), 0) << "the start-up values";

    {
        OpenEditor editor (*processor);
        setParameter (*processor, ParameterIDs::oscShapeSaw, 1.0f);
        setParameter (*processor, ParameterIDs::decay, 1.5f);
        setParameter (*processor, ParameterIDs::pulsewidth, 40.0f);
        EXPECT_EQ (posts.load(), 0);
        EXPECT_EQ (editor->m_lookAndFeel.m_hue, sawHue);
        EXPECT_FLOAT_EQ (editor->m_adsrDisplay.m_decay, 1.5f);

        // A change on the message thread before the other thread's message
        // runs delivers that one's update too; the message then finds nothing.
        std::thread host ([&] { setParameter (*processor, ParameterIDs::oscShapeTriangle, 1.0f); });
        host.join();
        EXPECT_GT (posts.load(), 0);
        EXPECT_EQ (editor->m_lookAndFeel.m_hue, sawHue);

        setParameter (*processor, ParameterIDs::volume, -3.0f);
        EXPECT_EQ (editor->m_lookAndFeel.m_hue, triangleHue);
        pumpMessages();
        EXPECT_EQ (editor->m_lookAndFeel.m_hue, triangleHue);
        EXPECT_FLOAT_EQ (editor->m_adsrDisplay.m_decay, 1.5f);
    }

    const auto postsFromTheHost = posts.load();
    setParameter (*processor, ParameterIDs::oscShapeSine, 1.0f);
    setParameter (*processor, ParameterIDs::attack, 0.5f);
    EXPECT_EQ (posts.load(), postsFromTheHost) << "with no editor open";
    EXPECT_FALSE (processor->m_editorUpdater.hueDirty.load());
}

TEST (EditorAccent, ChangesFromAnotherThreadPostOnlyWhileAnEditorIsOpen)
{
    // Host automation reaches the processor on the audio thread whether or
    // not an editor is open. With none open a message would wake the message
    // thread for nothing, since an editor reads the values as it opens.
    auto processor = makeProcessor();
    auto& updater = processor->m_editorUpdater;

    struct Change
    {
        const char* parameter;
        float value;
    };

    const auto fromTheHost = [&] (std::initializer_list<Change> changes)
    {
        std::thread host ([&]
                          {
                              for (const auto& change : changes)
                                  setParameter (*processor, change.parameter, change.value); });
        host.join();
    };

    // Each shape change switches the old shape off as well, so that the
    // editor's radio groups change no parameter on the message thread, which
    // would deliver the updates without a message.
    fromTheHost ({{ParameterIDs::oscShapeSquare, 0.0f},
                  {ParameterIDs::oscShapeSine, 1.0f},
                  {ParameterIDs::decay, 3.5f},
                  {ParameterIDs::pulsewidth, 60.0f}});
    EXPECT_EQ (updater.posts.load(), 0);
    EXPECT_FALSE (updater.isUpdatePending());
    pumpMessages();
    EXPECT_EQ (updater.posts.load(), 0);

    {
        OpenEditor editor (*processor);
        EXPECT_EQ (editor->m_lookAndFeel.m_hue, sineHue);
        EXPECT_TRUE (sameColour (editor->m_adsrDisplay.m_lineColour, accentOf (sineHue)));
        EXPECT_FLOAT_EQ (editor->m_adsrDisplay.m_decay, 3.5f);
        EXPECT_TRUE (editor->m_oscSineButton.getToggleState());

        // The changes made while no editor was open come to nothing later on.
        pumpMessages();
        EXPECT_EQ (updater.posts.load(), 0);
        EXPECT_EQ (editor->m_lookAndFeel.m_hue, sineHue);

        // While it is open, a change from another thread still reaches it.
        fromTheHost ({{ParameterIDs::oscShapeSine, 0.0f}, {ParameterIDs::oscShapeSaw, 1.0f}, {ParameterIDs::decay, 0.75f}});
        EXPECT_GT (updater.posts.load(), 0);
        pumpMessages();
        EXPECT_EQ (editor->m_lookAndFeel.m_hue, sawHue);
        EXPECT_TRUE (sameColour (editor->m_adsrDisplay.m_lineColour, accentOf (sawHue)));
        EXPECT_FLOAT_EQ (editor->m_adsrDisplay.m_decay, 0.75f);
        EXPECT_TRUE (editor->m_oscSawButton.getToggleState());
        EXPECT_FALSE (updater.isUpdatePending());
    }

    // Closed again, nothing posts, and the next editor shows the changes.
    const auto postsWhileOpen = updater.posts.load();
    fromTheHost ({{ParameterIDs::oscShapeSaw, 0.0f}, {ParameterIDs::oscShapeTriangle, 1.0f}, {ParameterIDs::attack, 2.0f}});
    EXPECT_EQ (updater.posts.load(), postsWhileOpen);
    EXPECT_FALSE (updater.isUpdatePending());

    OpenEditor editor (*processor);
    EXPECT_EQ (editor->m_lookAndFeel.m_hue, triangleHue);
    EXPECT_FLOAT_EQ (editor->m_adsrDisplay.m_attack, 2.0f);
}

TEST (EditorAccent, ChangesFromAnotherThreadWhileAnEditorIsBuiltReachIt)
{
    // A host builds the editor before it becomes the processor's active
    // editor. A change from another thread after the editor has read the
    // hue posts its update; a change on the message thread meanwhile (the
    // editor's radio groups make some) must not take that update while
    // there is no active editor to give it to.
    struct ProcessorWithBuildHook final : QualeAudioProcessor
    {
        using QualeAudioProcessor::QualeAudioProcessor;

        juce::AudioProcessorEditor* createEditor() override
        {
            auto* editor = QualeAudioProcessor::createEditor();
            whileBuilding();
            return editor;
        }

        std::function<void()> whileBuilding;
    };

    ProcessorWithBuildHook processor (testing_helpers::emptyPresetFolder());

    processor.whileBuilding = [&processor]
    {
        std::thread host ([&processor]
                          {
                              setParameter (processor, ParameterIDs::oscShapeSquare, 0.0f);
                              setParameter (processor, ParameterIDs::oscShapeSaw, 1.0f);
                              setParameter (processor, ParameterIDs::decay, 3.5f); });
        host.join();

        setParameter (processor, ParameterIDs::volume, -3.0f);
    };

    OpenEditor editor (processor);
    ASSERT_EQ (processor.getActiveEditor(), editor.editor.get());
    pumpMessages();

    EXPECT_EQ (editor->m_lookAndFeel.m_hue, sawHue);
    EXPECT_TRUE (sameColour (editor->m_adsrDisplay.m_lineColour, accentOf (sawHue)));
    EXPECT_FLOAT_EQ (editor->m_adsrDisplay.m_decay, 3.5f);
}

//==============================================================================
TEST (EditorWindow, BuildsEveryChildAsItsTableSays)
{
    auto processor = makeProcessor();
    OpenEditor editor (*processor);
    auto& e = *editor;

    constexpr auto rotary = juce::Slider::RotaryHorizontalVerticalDrag;
    constexpr auto linear = juce::Slider::LinearHorizontal;
    constexpr auto right = juce::Slider::TextBoxRight;
    constexpr auto below = juce::Slider::TextBoxBelow;

    struct Row
    {
        const char* name;
        juce::Component* child;
        const char* text = nullptr; // a toggle's or a label's text
        int radioGroup = 0;
        juce::Slider::SliderStyle style = linear;
        juce::Slider::TextEntryBoxPosition textBox = juce::Slider::NoTextBox;
        int boxWidth = 0;
        int boxHeight = 0;
        const char* suffix = nullptr;
    };

    // The children in the order they are added, which is their stacking order.
    const Row rows[] = {
        {"oscSineButton", &e.m_oscSineButton, "Sine", 1},
        {"oscTriangleButton", &e.m_oscTriangleButton, "Triangle", 1},
        {"oscSquareButton", &e.m_oscSquareButton, "Square", 1},
        {"oscSawButton", &e.m_oscSawButton, "Sawtooth", 1},
        {"bitcrusherSlider", &e.m_bitcrusherSlider, nullptr, 0, rotary, right, 50, 20, "%"},
        {"attackLabel", &e.m_attackLabel, "Attack"},
        {"attackSlider", &e.m_attackSlider, nullptr, 0, rotary, below, 50, 20, "s"},
        {"decayLabel", &e.m_decayLabel, "Decay"},
        {"decaySlider", &e.m_decaySlider, nullptr, 0, rotary, below, 50, 20, "s"},
        {"sustainLabel", &e.m_sustainLabel, "Sustain"},
        {"sustainSlider", &e.m_sustainSlider, nullptr, 0, rotary, below, 50, 20, "%"},
        {"releaseLabel", &e.m_releaseLabel, "Release"},
        {"releaseSlider", &e.m_releaseSlider, nullptr, 0, rotary, below, 50, 20, "s"},
        {"adsrDisplay", &e.m_adsrDisplay},
        {"pulseWidthSlider", &e.m_pulseWidthSlider, nullptr, 0, rotary, right, 50, 20, "%"},
        {"waveVisualiser", &e.m_waveVisualiser},
        {"vibratoFreqSlider", &e.m_vibratoFreqSlider, nullptr, 0, rotary, below, 60, 20, "Hz"},
        {"vibratoIntensitySlider", &e.m_vibratoIntensitySlider, nullptr, 0, rotary, below, 60, 20, "%"},
        {"lfoSineButton", &e.m_lfoSineButton, "", 2},
        {"lfoTriangleButton", &e.m_lfoTriangleButton, "", 2},
        {"lfoSquareButton", &e.m_lfoSquareButton, "", 2},
        {"lfoSawButton", &e.m_lfoSawButton, "", 2},
        {"volumeMeter", &e.m_volumeMeter},
        {"disableVelocityButton", &e.m_disableVelocityButton, "Disable\nVelocity"},
        {"monophonicButton", &e.m_monophonicButton, "Monophonic"},
        {"volumeSlider", &e.m_volumeSlider, nullptr, 0, linear, below, 75, 20, "dB"},
        {"keyboard", &e.m_keyboard},
        {"helpButton", &e.m_helpButton},
        {"helpBubble", &e.m_helpBubble},
    };

    const auto& bodyFont = e.m_lookAndFeel.m_bodyFont;
    ASSERT_EQ (e.getNumChildComponents(), (int) std::size (rows));

    for (int i = 0; i < (int) std::size (rows); ++i)
    {
        const auto& row = rows[i];
        SCOPED_TRACE (row.name);

        EXPECT_EQ (e.getChildComponent (i), row.child) << "child " << i;
        EXPECT_EQ (row.child->isVisible(), row.child != &e.m_helpBubble);

        if (auto* slider = dynamic_cast<juce::Slider*> (row.child))
        {
            EXPECT_EQ (slider->getSliderStyle(), row.style);
            EXPECT_EQ (slider->getTextBoxPosition(), row.textBox);
            EXPECT_EQ (slider->getTextBoxWidth(), row.boxWidth);
            EXPECT_EQ (slider->getTextBoxHeight(), row.boxHeight);
            EXPECT_TRUE (slider->isTextBoxEditable());
            EXPECT_EQ (slider->getTextValueSuffix(), juce::String (row.suffix));

            // Only the volume slider carries colours of its own.
            for (auto id : {juce::Slider::trackColourId, juce::Slider::backgroundColourId, juce::Slider::thumbColourId})
                EXPECT_EQ (slider->isColourSpecified (id), slider == &e.m_volumeSlider) << "colour " << id;
        }
        else if (auto* button = dynamic_cast<juce::ToggleButton*> (row.child))
        {
            EXPECT_EQ (button->getButtonText(), juce::String (row.text));
            EXPECT_EQ (button->getRadioGroupId(), row.radioGroup);

            // The two switches outside the groups are the tick boxes.
            EXPECT_EQ (dynamic_cast<StandardToggleButton*> (button) != nullptr, row.radioGroup == 0);
        }
        else if (auto* label = dynamic_cast<juce::Label*> (row.child))
        {
            EXPECT_EQ (label->getText(), juce::String (row.text));
            EXPECT_EQ (label->getFont().getTypefacePtr(), bodyFont.getTypefacePtr());
            EXPECT_FLOAT_EQ (label->getFont().getHeight(), 22.0f);
            EXPECT_EQ (label->getJustificationType(), juce::Justification::centred);
        }
    }

    // The volume slider lets the meter beneath it show through all but its
    // light thumb.
    EXPECT_TRUE (sameColour (e.m_volumeSlider.findColour (juce::Slider::trackColourId), juce::Colour()));
    EXPECT_TRUE (sameColour (e.m_volumeSlider.findColour (juce::Slider::backgroundColourId), juce::Colour()));
    EXPECT_TRUE (sameColour (e.m_volumeSlider.findColour (juce::Slider::thumbColourId), juce::Colour (0xffe8e8e8)));

    EXPECT_TRUE (sameColour (e.m_adsrDisplay.m_backgroundColour, background));
    EXPECT_TRUE (sameColour (e.m_adsrDisplay.m_gridColour, dim));
    EXPECT_TRUE (sameColour (e.m_adsrDisplay.m_fillColour, panel));

    // The sliders hold the look themselves; the other children take it from
    // the editor.
    e.setLookAndFeel (nullptr);
    for (const auto& row : rows)
        EXPECT_EQ (&row.child->getLookAndFeel() == &e.m_lookAndFeel, dynamic_cast<juce::Slider*> (row.child) != nullptr)
            << row.name;
    e.setLookAndFeel (&e.m_lookAndFeel);

    // The credits: the maker's notice, then three lines indented by 40 blanks
    // that name the two embedded fonts, in the body font at the height it has
    // before any layout, in dim grey.
    const auto& credits = e.m_helpButton.m_text;
    const auto text = credits.getText();
    const auto lines = juce::StringArray::fromLines (text);
    const auto indent = juce::String::repeatedString (" ", 40);

    ASSERT_EQ (lines.size(), 4) << text;
    EXPECT_FALSE (text.endsWithChar ('\n'));
    EXPECT_TRUE (lines[0].isNotEmpty() && !lines[0].startsWithChar (' ')) << lines[0];
    EXPECT_EQ (lines[1], indent + "Fonts used:");
    EXPECT_TRUE (lines[2].startsWith (indent + e.m_lookAndFeel.m_titleFont.getTypefacePtr()->getName() + ","))
        << lines[2];
    EXPECT_TRUE (lines[3].startsWith (indent + bodyFont.getTypefacePtr()->getName() + ",")) << lines[3];

    ASSERT_EQ (credits.getNumAttributes(), 1);
    const auto& attribute = credits.getAttribute (0);
    EXPECT_EQ (attribute.range, juce::Range<int> (0, text.length()));
    EXPECT_EQ (attribute.font.getTypefacePtr(), bodyFont.getTypefacePtr());
    EXPECT_FLOAT_EQ (attribute.font.getHeight(), 14.0f);
    EXPECT_TRUE (sameColour (attribute.colour, dim));
    EXPECT_EQ (credits.getJustification(), juce::Justification::left);
    EXPECT_EQ (credits.getWordWrap(), juce::AttributedString::byWord);
}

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
