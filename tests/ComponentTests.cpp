// The editor's own components: the envelope display, the output meter, the
// shape preview, the help button and the on-screen keyboard, painted into
// images and driven by a real processor.

#include "TestHelpers.h"

#include "editor/ADSRComponent.h"
#include "editor/HelpComponent.h"
#include "editor/QualeLook.h"
#include "editor/QualeMidiKeyboardComponent.h"
#include "editor/VolumeMeter.h"
#include "editor/WaveVisualiserComponent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace testing_helpers;

namespace
{
// A bare editor on a real processor with the instrument's look-and-feel.
// The components under test are added as its direct children, as the
// instrument's own editor holds them.
class HostEditor : public juce::AudioProcessorEditor
{
public:
    // Installs the instrument's look-and-feel and sets a 600 x 400 size, which leaves room for
    // every child bound the tests use, up to the help button at x 560 and the keyboard at y 300.
    // Children held by this editor pick up the look-and-feel from their parent.
    explicit HostEditor (QualeAudioProcessor& audioProcessor)
        : juce::AudioProcessorEditor (audioProcessor)
    {
        // The member look is already constructed here, because members are initialised before the
        // constructor body runs.
        setLookAndFeel (&look);
        setSize (600, 400);
    }

    // Members are destroyed after this body runs. Clearing the look-and-feel first means look is
    // no longer in use when it goes; JUCE asserts if a LookAndFeel is deleted while a component
    // still uses it.
    ~HostEditor() override
    {
        setLookAndFeel (nullptr);
    }

    // Adds the child without taking ownership. The tests keep their components as locals declared
    // after the editor, so each one is destroyed first and leaves its parent. The bounds are in
    // the editor's coordinates.
    void hold (juce::Component& child, juce::Rectangle<int> bounds)
    {
        addAndMakeVisible (child);
        child.setBounds (bounds);
    }

    // Public so that tests can read colours the instrument's components will paint with, such as
    // the accent colour.
    QualeLookAndFeel look;
};

// Renders only the component's own area, clipped to its bounds. A scale above 1 enlarges the
// image: a 14 x 14 button at scale 4 gives a 56 x 56 image.
juce::Image snapshot (juce::Component& component, float scale = 1.0f)
{
    return component.createComponentSnapshot (component.getLocalBounds(), true, scale);
}

// True when two colours differ by at most tolerance in every channel.
bool near (juce::Colour a, juce::Colour b, int tolerance = 1)
{
    // Channels are compared as 0 to 255 integers, alpha included. For example, 0xff686868 against
    // 0xff696868 passes at the default tolerance of 1, but fails if the alpha differs by 2.
    return std::abs (a.getRed() - b.getRed()) <= tolerance
           && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance
           && std::abs (a.getAlpha() - b.getAlpha()) <= tolerance;
}

// Used only in failure messages. The true argument keeps the alpha, so the text shows all four
// channels.
std::string hex (juce::Colour c)
{
    return c.toDisplayString (true).toStdString();
}

// The macro expands actual and expected twice, once in near and once in hex. Arguments must
// therefore have no side effects, such as a call that paints.
#define EXPECT_COLOUR(actual, expected) EXPECT_TRUE (near (actual, expected)) << hex (actual) << " vs " << hex (expected)

// Only the end points of moves and straight lines are kept; curve segments and closeSubPath add
// nothing. A path built of lines therefore yields exactly one point per vertex, which is how the
// shape preview's point count is checked.
std::vector<juce::Point<float>> pointsOf (const juce::Path& path)
{
    std::vector<juce::Point<float>> points;
    juce::Path::Iterator it (path);

    while (it.next())
        if (it.elementType == juce::Path::Iterator::startNewSubPath || it.elementType == juce::Path::Iterator::lineTo)
            points.push_back ({ it.x1, it.y1 });

    return points;
}

// The vertical lines painted across one row: each run of non-transparent
// pixels is one line, reported as its left edge (the alpha-weighted centre
// less half a pixel) and the alpha summed over the run.
struct PaintedLine
{
    // Left edge of the line. A one-pixel line that fully covers column 100 has its centre at 100.5
    // and is reported as 100.
    float x;
    // Sum of alpha over the run. A one-pixel-wide line drawn at alpha 0xaa sums to about 0xaa,
    // whether it covers one column or is split across two by antialiasing.
    int alpha;
};

// Two lines that touch, with no fully transparent pixel between them, merge into one run and are
// reported as a single line. Example: alphas 85 at x 10 and 85 at x 11 give a centre of (10.5 × 85
// + 11.5 × 85) / 170 = 11.0, so x is 10.5 and alpha is 170.
std::vector<PaintedLine> linesInRow (const juce::Image& image, int y)
{
    std::vector<PaintedLine> lines;
    int x = 0;

    // Transparent pixels are skipped one at a time. Each non-transparent pixel starts a run that
    // the inner loop consumes entirely.
    while (x < image.getWidth())
    {
        if (image.getPixelAt (x, y).getAlpha() == 0)
        {
            ++x;
            continue;
        }

        double weighted = 0.0;
        int total = 0;

        // The inner loop leaves x on the first transparent pixel after the run, or at the width,
        // so the outer loop resumes after the run.
        for (; x < image.getWidth() && image.getPixelAt (x, y).getAlpha() > 0; ++x)
        {
            const auto a = image.getPixelAt (x, y).getAlpha();
            weighted += (x + 0.5) * a;
            total += a;
        }

        // total is never zero here, because the run starts on a pixel whose alpha is above zero.
        lines.push_back ({ (float) (weighted / total - 0.5), total });
    }

    return lines;
}

// Differing bounds fail at once. After that, every pixel must match exactly in all four channels,
// so both images must render alpha the same way; paintedFrame converts the filmstrip to ARGB for
// this reason.
bool sameImage (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

// The colour the envelope play-head is drawn in. It is the same value as the help button's resting
// ring.
const juce::Colour dimGrey { 0xff686868 };
} // namespace

//==============================================================================
// Envelope display. At 340 x 140 the drawing area is (20, 25, 300, 100).

TEST (EnvelopeDisplay, GridLinesAtEveryWholeSecondShortOfTheTotalTime)
{
    // Envelope times in seconds, and the whole seconds at which a grid line is expected.
    struct Case
    {
        float attack, decay, release;
        std::vector<int> seconds;
    };

    // T counts attack, decay and release only; the third constructor argument does not enter it.
    // For T = 3.3, the lines fall at 20 + k / 3.3 × 300, giving 110.9, 201.8 and 292.7.
    const Case cases[] = {
        { 0.01f, 1.0f, 0.1f, { 1 } },      // the processor's start-up envelope, T = 1.11
        { 0.1f, 3.0f, 0.2f, { 1, 2, 3 } }, // the values the editor first builds the display with, T = 3.3
        { 1.0f, 1.0f, 1.0f, { 1, 2 } },    // T = 3: no line at the end itself
        { 0.5f, 0.3f, 0.2f, {} },          // T = 1
        { 0.1f, 0.2f, 0.1f, {} },          // T < 1
    };

    // One editor serves every case. Each iteration's display is destroyed at the end of its pass
    // and leaves the editor.
    auto processor = makeProcessor();
    HostEditor editor (*processor);

    for (const auto& c : cases)
    {
        // Expected line positions are fractions of this total across the 300 px drawing width.
        const auto total = c.attack + c.decay + c.release;
        SCOPED_TRACE (testing::Message() << "T = " << total);

        // Only the first, second and fourth arguments vary between cases. The third is fixed at
        // 0.5 and does not affect where the grid lines fall.
        ADSRComponent display (c.attack, c.decay, 0.5f, c.release);
        // With the timer stopped, nothing moves m_playhead between the assignment below and the
        // snapshot. A value of -1 keeps the play-head off the image, so only the grid and the
        // outline remain.
        display.stopTimer();
        display.m_playhead = -1.0f;
        // A grid colour used nowhere else, so its pixels can be recognised above the outline.
        display.m_gridColour = juce::Colour (0xff20c080);
        editor.hold (display, { 0, 0, 340, 140 });

        // Re-held at the same bounds each time, so the drawing area stays at (20, 25, 300, 100).
        const auto image = snapshot (display);

        // Row 17 lies above the drawing area, where only the grid reaches.
        const auto lines = linesInRow (image, 17);
        // ASSERT rather than EXPECT, so that the loop below never indexes seconds beyond its size.
        ASSERT_EQ (lines.size(), c.seconds.size());

        for (size_t i = 0; i < lines.size(); ++i)
        {
            // For the start-up envelope, T = 1.11, the one-second line lies at 20 + 1 / 1.11 × 300
            // = 290.27.
            EXPECT_NEAR (lines[i].x, 20.0f + (float) c.seconds[i] / total * 300.0f, 0.1f);
            // The alpha is summed across the run, so a line split over two columns still totals
            // about 0xaa.
            EXPECT_NEAR (lines[i].alpha, 0xaa, 4) << "the grid colour is drawn at alpha 0xaa";
        }

        // Each line starts 10 px above the drawing area.
        EXPECT_EQ (linesInRow (image, 15).size(), c.seconds.size());
        // Rows 15 to 17 carry the lines and row 14 does not, so each line begins at y 15, which is
        // 10 px above the drawing area's top at 25.
        EXPECT_TRUE (linesInRow (image, 14).empty());

        if (! lines.empty())
        {
            // Reads the column nearest the line's centre and forces full alpha, so that only the
            // colour channels are compared, with a tolerance of 3 for blending.
            const auto brightest = image.getPixelAt ((int) std::round (lines[0].x), 17);
            EXPECT_TRUE (near (brightest.withAlpha ((juce::uint8) 0xff), juce::Colour (0xff20c080), 3)) << hex (brightest);
        }
    }
}

// The worked positions in the comment follow from 150 px per second: A at 20 + 0.5 × 150 = 95 on
// the top line, D at 95 + 0.7 × 150 = 200 at half height (y 75), and E at the right edge on the
// bottom line.
TEST (EnvelopeDisplay, PlayHeadRunsFromTheOutlineDownToTheBottom)
{
    auto processor = makeProcessor();
    HostEditor editor (*processor);

    // T = 2: one second spans 150 px; A lies at (95, 25), D at (200, 75),
    // E at (320, 125), and the grid line at 170.
    ADSRComponent display (0.5f, 0.7f, 0.5f, 0.8f);
    // Stops the timer so that only the values assigned below set the play-head.
    display.stopTimer();
    editor.hold (display, { 0, 0, 340, 140 });

    display.m_playhead = -1.0f;
    // The reference image with no play-head: the grid and the outline only.
    const auto hidden = snapshot (display);

    struct Case
    {
        float playhead;
        int x, outlineY;
    };

    // The release follows straight on from the decay at 1.2 s. For 0.8 s, x is 20 + 0.8 × 150 =
    // 140, and the decay line from (95, 25) to (200, 75) passes y = 25 + 50 × 45 / 105 ≈ 46 there.
    // For 1.6 s, x is 260 and the release from (200, 75) to (320, 125) gives y 100.
    const Case cases[] = {
        { 0.2f, 50, 85 },   // on the attack slope
        { 0.8f, 140, 46 },  // on the decay slope
        { 1.2f, 200, 75 },  // at the end of the decay
        { 1.6f, 260, 100 }, // on the release slope
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "play-head " << c.playhead);
        display.m_playhead = c.playhead;
        const auto image = snapshot (display);

        // Halfway between the outline and the bottom at 125: for 0.2 s that is (85 + 125) / 2 =
        // 105.
        EXPECT_COLOUR (image.getPixelAt (c.x, (c.outlineY + 125) / 2), dimGrey);
        // Two rows above the bottom line, so the play-head reaches all the way down.
        EXPECT_COLOUR (image.getPixelAt (c.x, 123), dimGrey);
        // Eight pixels above the outline must be empty: the line starts at the outline, not at the
        // top.
        EXPECT_EQ (image.getPixelAt (c.x, c.outlineY - 8).getAlpha(), 0) << "nothing above the outline";
        // The same pixel is empty without a play-head, so the grey must come from the play-head
        // and not from the outline or the grid.
        EXPECT_EQ (hidden.getPixelAt (c.x, (c.outlineY + 125) / 2).getAlpha(), 0);
    }

    // Past the end of the release there is no crossing and nothing is drawn.
    display.m_playhead = 2.5f;
    // 2.5 s lies beyond T = 2, so the image must equal the hidden one pixel for pixel.
    EXPECT_TRUE (sameImage (snapshot (display), hidden));
}

TEST (EnvelopeDisplay, PlayHeadFollowsTheLatestNoteThroughItsLife)
{
    auto processor = makeProcessor();
    auto& p = *processor;
    // The processor's envelope is set to the same times as the display below, so the play-head
    // values can be computed from both.
    setParameter (p, ParameterIDs::attack, 0.5f);
    setParameter (p, ParameterIDs::decay, 0.5f);
    setParameter (p, ParameterIDs::sustain, 50.0f);
    setParameter (p, ParameterIDs::release, 1.0f);

    Renderer renderer (p);
    HostEditor editor (p);
    ADSRComponent display (0.5f, 0.5f, 0.5f, 1.0f);
    display.stopTimer();
    editor.hold (display, { 0, 0, 340, 140 });

    // A controllable clock. After m_clock is replaced, every tick reads this variable instead of
    // the system time.
    int64_t now = juce::Time::currentTimeMillis();
    display.m_clock = [&now] { return now; };

    // Sets the clock, runs a single tick and returns the play-head in seconds.
    auto playheadAt = [&] (int64_t ms)
    {
        now = ms;
        display.timerCallback();
        return display.m_playhead;
    };

    // Host notes reach the voices one block after they arrive.
    auto press = [&] (int note)
    {
        renderer.noteOn (note);
        renderer.block();
    };
    auto lift = [&] (int note)
    {
        renderer.noteOff (note);
        renderer.block();
    };

    // The play-head stays at -1 until the processor has recorded a note.
    EXPECT_FLOAT_EQ (playheadAt (now), -1.0f) << "no note since start";

    press (60);
    // The processor records the note-on time during the block that press runs; the assertions
    // below measure from it.
    const auto firstOn = p.m_noteOnTimeMs.load();
    EXPECT_FLOAT_EQ (playheadAt (firstOn + 200), 0.2f) << "attack";
    // 750 ms lies inside the decay, which spans 0.5 s to 1.0 s.
    EXPECT_FLOAT_EQ (playheadAt (firstOn + 750), 0.75f) << "decay";
    // The play-head stops at attack + decay = 1.0 s and waits there for as long as the key is
    // held.
    EXPECT_FLOAT_EQ (playheadAt (firstOn + 5000), 1.0f) << "held past the decay waits at its end";

    press (64);
    const auto secondOn = p.m_noteOnTimeMs.load();
    EXPECT_FLOAT_EQ (playheadAt (secondOn + 100), 0.1f) << "a new note restarts the attack";

    lift (60);
    // Note 64, the latest note, is still held, so the play-head keeps counting from its onset.
    EXPECT_FLOAT_EQ (playheadAt (secondOn + 300), 0.3f) << "releasing an older note changes nothing";

    lift (64);
    const auto off = p.m_noteOffTimeMs.load();
    // -1 would mean no note-off has been recorded.
    ASSERT_NE (off, -1);
    // The note was released inside the decay. The release part therefore starts at attack + decay
    // = 1.0 s, not at the elapsed time.
    EXPECT_FLOAT_EQ (playheadAt (off), 1.0f) << "released during the decay: jumps to its end";
    EXPECT_FLOAT_EQ (playheadAt (off + 250), 1.25f) << "release";
    // 1.0 + 3.0 = 4.0 s: the value is not clamped to the 1 s release. In the earlier play-head
    // test, a value past T is drawn as nothing.
    EXPECT_FLOAT_EQ (playheadAt (off + 3000), 4.0f) << "past the release it keeps growing";

    press (67);
    const auto thirdOn = p.m_noteOnTimeMs.load();
    EXPECT_FLOAT_EQ (playheadAt (thirdOn + 100), 0.1f);

    // An envelope change stops every voice while the note is still held.
    setParameter (p, ParameterIDs::release, 0.5f);
    // After the release time changes, the voice holding note 67 is stopped, and the play-head goes
    // back to hidden even though the key was never lifted.
    EXPECT_FLOAT_EQ (playheadAt (thirdOn + 200), -1.0f) << "the held note ended";
}

// The timer is left running here, and the real clock is used instead of a replaced m_clock.
TEST (EnvelopeDisplay, TimerMeasuresAgainstTheWallClock)
{
    auto processor = makeProcessor();
    Renderer renderer (*processor);
    HostEditor editor (*processor);
    ADSRComponent display (0.5f, 0.5f, 0.5f, 1.0f);
    editor.hold (display, { 0, 0, 340, 140 });

    renderer.noteOn (60);
    renderer.block();
    const auto onset = processor->m_noteOnTimeMs.load();

    // A few ticks of the display's own timer.
    const auto deadline = juce::Time::getMillisecondCounter() + 2000;
    // Pumps the message loop in 20 ms slices until a tick has moved the play-head, for at most 2
    // s.
    while (display.m_playhead <= 0.0f && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    const auto elapsed = (float) (juce::Time::currentTimeMillis() - onset) / 1000.0f;
    EXPECT_GT (display.m_playhead, 0.0f);
    // The play-head cannot exceed the wall-clock time since the onset; the 1 ms tolerance allows
    // for rounding.
    EXPECT_LE (display.m_playhead, elapsed + 0.001f);
}

//==============================================================================
// Output meter

namespace
{
// Counts the repaints a component asks for: a repaint invalidates the
// component's cached image before it goes anywhere else.
struct RepaintCounter : public juce::CachedComponentImage
{
    // Paints nothing. Only the invalidation calls matter, and each one counts as a repaint.
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        ++repaints;
        return true;
    }
    bool invalidate (const juce::Rectangle<int>&) override
    {
        ++repaints;
        return true;
    }
    void releaseResources() override {}

    int repaints = 0;
};

// The filmstrip stacks 31 square frames of 128 px. Each frame's bar is 18 rows starting 55 px
// down, so frame 3's bar begins at y 3 × 128 + 55 = 439.
juce::Image filmstripBar (const VolumeMeter& meter, int frame)
{
    return meter.m_filmstrip.getClippedImage ({ 0, frame * 128 + 55, 128, 18 });
}

// The frame whose bar the painted image shows, or -1 for none.
int paintedFrame (const VolumeMeter& meter, const juce::Image& painted)
{
    // Tries all 31 frames in order and returns the first exact match. Two identical frames would
    // therefore report the lower index.
    for (int frame = 0; frame <= 30; ++frame)
        if (sameImage (painted, filmstripBar (meter, frame).convertedToFormat (juce::Image::ARGB)))
            return frame;

    return -1;
}
} // namespace

TEST (OutputMeter, ShowsTheLevelOnTheVolumeScale)
{
    struct Case
    {
        float level;
        int frame;
    };

    // The floor of -1000 dB keeps every level in the table above the silence cut-off, so -60 dB
    // gives a small nonzero gain.
    const auto dB = [] (float decibels) { return juce::Decibels::decibelsToGain (decibels, -1000.0f); };

    // Silence, negative levels and anything up to -60 dB show frame 0. 0 dB shows frame 25 and +3
    // dB frame 28. From 2.0 (about +6 dB) upward, the frame stays capped at 30.
    const Case cases[] = {
        { 0.0f, 0 }, { -0.5f, 0 }, { 0.0005f, 0 }, { dB (-60), 0 }, { dB (-50), 1 }, { dB (-40), 3 },
        { dB (-30), 7 }, { dB (-20), 12 }, { dB (-15), 15 }, { dB (-12), 17 }, { dB (-6), 21 }, { dB (-3), 23 },
        { 1.0f, 25 }, { dB (3), 28 }, { 2.0f, 30 }, { 10.0f, 30 },
    };

    auto processor = makeProcessor();
    HostEditor editor (*processor);
    VolumeMeter meter;
    meter.stopTimer();
    editor.hold (meter, { 0, 0, 128, 18 });

    // 31 frames of 128 × 128: frames 0 to 30, matching the range paintedFrame searches.
    ASSERT_EQ (meter.m_filmstrip.getWidth(), 128);
    ASSERT_EQ (meter.m_filmstrip.getHeight(), 31 * 128);
    // No tick has run yet, and the meter already paints frame 0.
    EXPECT_EQ (paintedFrame (meter, snapshot (meter)), 0) << "silence before the first tick";

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "level " << c.level << " (" << juce::Decibels::gainToDecibels (c.level) << " dB)");

        // Passing through a different level first makes every case a change.
        processor->m_outputLevel.store (0.123f);
        meter.timerCallback();
        processor->m_outputLevel.store (c.level);
        meter.timerCallback();

        // Both the frame the meter reports and the bar it actually paints are checked, so the two
        // cannot drift apart.
        EXPECT_EQ (meter.getFrame(), c.frame);
        EXPECT_EQ (paintedFrame (meter, snapshot (meter)), c.frame);
    }
}

TEST (OutputMeter, FollowsTheRenderedOutput)
{
    auto processor = makeProcessor();
    Renderer renderer (*processor);
    HostEditor editor (*processor);
    VolumeMeter meter;
    meter.stopTimer();
    editor.hold (meter, { 0, 0, 128, 18 });

    renderer.noteOn (60);
    renderer.render (4);
    meter.timerCallback();
    // The meter reads the processor's output level on each tick; no editor wiring is needed.
    EXPECT_GT (meter.getFrame(), 0) << "a note at the start-up volume of -12 dB";

    renderer.noteOff (60);
    // A long render after the note-off, so that by the next tick the level maps to frame 0.
    renderer.render (200);
    meter.timerCallback();
    EXPECT_EQ (meter.getFrame(), 0);
}

TEST (OutputMeter, RepaintsOnlyWhenTheLevelChanges)
{
    auto processor = makeProcessor();
    HostEditor editor (*processor);
    VolumeMeter meter;
    meter.stopTimer();
    editor.hold (meter, { 10, 10, 128, 18 });

    auto* counter = new RepaintCounter();
    meter.setCachedComponentImage (counter);

    auto repaintsAfterTick = [&]
    {
        counter->repaints = 0;
        meter.timerCallback();
        return counter->repaints;
    };

    processor->m_outputLevel.store (0.25f);
    // The level moved from the start value to 0.25, so this tick repaints exactly once.
    EXPECT_EQ (repaintsAfterTick(), 1);

    for (int tick = 0; tick < 5; ++tick)
        EXPECT_EQ (repaintsAfterTick(), 0) << "unchanged level, tick " << tick;

    // Going back to an earlier level is still a change. A→B→A therefore repaints on every step,
    // even though no value is new.
    for (auto level : { 0.5f, 0.25f, 0.5f })
    {
        processor->m_outputLevel.store (level);
        EXPECT_EQ (repaintsAfterTick(), 1) << "level " << level;
    }

    meter.setCachedComponentImage (nullptr);
}

TEST (OutputMeter, FitsTheBarCentredIntoItsBounds)
{
    struct Case
    {
        juce::Rectangle<int> bounds;
        juce::Rectangle<int> bar;
    };

    // The bar keeps its 128:18 shape. For 64 × 41 it scales to 64 × 9 and sits (41 - 9) / 2 = 16
    // px down. For 256 × 18 it stays 128 wide, starting at (256 - 128) / 2 = 64.
    const Case cases[] = {
        { { 0, 0, 256, 18 }, { 64, 0, 128, 18 } }, // wider: full height, centred across
        { { 0, 0, 64, 41 }, { 0, 16, 64, 9 } },    // narrower: full width, centred down
        { { 0, 0, 256, 36 }, { 0, 0, 256, 36 } },  // the same shape: scaled up to fill
    };

    auto processor = makeProcessor();
    HostEditor editor (*processor);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.bounds.toString());
        // A fresh meter for each case, so no earlier bounds or frame carry over.
        VolumeMeter meter;
        meter.stopTimer();
        editor.hold (meter, c.bounds);
        const auto image = snapshot (meter);

        // The bar is opaque dark grey across the whole frame; the margins stay empty.
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto alpha = image.getPixelAt (x, y).getAlpha();
                // A one-pixel border around the bar is left unchecked, because antialiased edges
                // may be partly transparent there.
                if (c.bar.reduced (1).contains (x, y))
                {
                    ASSERT_EQ (alpha, 255) << x << ", " << y;
                }
                else if (! c.bar.expanded (1).contains (x, y))
                {
                    ASSERT_EQ (alpha, 0) << x << ", " << y;
                }
            }
    }
}

//==============================================================================
// Shape preview. At 104 x 54 the curve spans x 2 to 102, y 2 (top line,
// v = -1) to 52 (bottom line, v = +1), with the middle at 27.

TEST (ShapePreview, FirstAndLastPointsOfEveryShapeAndPulseWidth)
{
    struct Shape
    {
        const char* parameter;
        float first, last;
    };

    // For the square, the first and last points are the bottom line (v = +1) and the top line. Saw
    // and sine start and end on the middle line, and the triangle starts and ends on the top line.
    const Shape shapes[] = {
        { ParameterIDs::oscShapeSquare, 52.0f, 2.0f },
        { ParameterIDs::oscShapeSaw, 27.0f, 27.0f },
        { ParameterIDs::oscShapeTriangle, 2.0f, 2.0f },
        { ParameterIDs::oscShapeSine, 27.0f, 27.0f },
    };

    auto processor = makeProcessor();
    auto& p = *processor;
    HostEditor editor (p);
    // The preview reads the processor's atomics directly, so setting a parameter changes the next
    // curve without any message.
    WaveVisualiserComponent preview (&p.m_oscShape, &p.m_pulseWidthExponent, &p.m_pulseWidthMirror);
    editor.hold (preview, { 0, 0, 104, 54 });

    for (const auto& shape : shapes)
    {
        setParameter (p, shape.parameter, 1.0f);

        // Negative pulse widths are the mirrored settings, as the next test shows.
        for (auto pulseWidth : { 0.0f, 40.0f, 100.0f, -40.0f, -100.0f })
        {
            setParameter (p, ParameterIDs::pulsewidth, pulseWidth);
            SCOPED_TRACE (testing::Message() << shape.parameter << ", pulse width " << pulseWidth);

            const auto points = pointsOf (preview.createCurve());
            // 101 points: x steps across the 100 px width, and the last phase stops just short of
            // 1.
            ASSERT_EQ (points.size(), 101u);
            EXPECT_FLOAT_EQ (points.front().x, 2.0f);
            EXPECT_FLOAT_EQ (points.front().y, shape.first);
            // The last phase is 0.9999993, so the last x is 2 + 99.99993.
            EXPECT_NEAR (points.back().x, 2.0f + 0.9999993f * 100.0f, 1.0e-4f) << "no point at exactly 1";
            EXPECT_NEAR (points.back().y, shape.last, 0.01f);

            // Strictly rising x holds for mirrored settings too: mirroring changes the levels,
            // never the drawing order.
            for (size_t i = 1; i < points.size(); ++i)
                ASSERT_GT (points[i].x, points[i - 1].x) << "drawn left to right, mirrored or not";
        }
    }
}

TEST (ShapePreview, PulseWidthMovesTheSquaresEdgeAndMirroringTurnsItRound)
{
    auto processor = makeProcessor();
    auto& p = *processor;
    HostEditor editor (p);
    WaveVisualiserComponent preview (&p.m_oscShape, &p.m_pulseWidthExponent, &p.m_pulseWidthMirror);
    editor.hold (preview, { 0, 0, 104, 54 });
    setParameter (p, ParameterIDs::oscShapeSquare, 1.0f);

    // The index of the first point on the other level from the first point.
    auto edge = [&]
    {
        // Compares by exact equality, because the square's two levels are exact line positions.
        const auto points = pointsOf (preview.createCurve());
        for (size_t i = 1; i < points.size(); ++i)
            if (! juce::exactlyEqual (points[i].y, points[0].y))
                return (int) i;
        return -1;
    };

    setParameter (p, ParameterIDs::pulsewidth, 0.0f);
    EXPECT_NEAR (edge(), 50, 1); // halfway

    setParameter (p, ParameterIDs::pulsewidth, 100.0f);
    // The edge moves to phase 0.953, so the first point on the top line is index 96.
    EXPECT_EQ (edge(), 96); // 0.5 ^ (1 / 14.5) = 0.953

    // Mirrored: bottom only until x = 1 - 0.953, then the top line.
    setParameter (p, ParameterIDs::pulsewidth, -100.0f);
    // Mirrored, the bottom level lasts only up to phase 1 - 0.953 = 0.047, so the edge is at index
    // 5.
    EXPECT_EQ (edge(), 5);
    // Halfway along, the mirrored square is already on the top line, y 2.
    EXPECT_FLOAT_EQ (pointsOf (preview.createCurve())[50].y, 2.0f);
}

TEST (ShapePreview, UnknownShapeCollapsesToOnePoint)
{
    // Stand-alone atomics let the shape code take values no parameter can produce.
    std::atomic<int> shape { WaveShape::none };
    std::atomic<float> exponent { 1.0f };
    std::atomic<bool> mirror { false };

    WaveVisualiserComponent preview (&shape, &exponent, &mirror);
    // Only a size is set, with no parent: createCurve needs the bounds alone.
    preview.setSize (104, 54);

    // Neither -1 nor 4 selects one of the four tested shapes.
    for (auto code : { -1, 4 })
    {
        shape = code;
        // Every point lands on (2, 2), the top-left corner of the curve area.
        for (const auto& point : pointsOf (preview.createCurve()))
            ASSERT_EQ (point, juce::Point<float> (2.0f, 2.0f)) << "shape " << code;
    }
}

TEST (ShapePreview, PaintsTheCurveInTheAccentColour)
{
    auto processor = makeProcessor();
    auto& p = *processor;
    HostEditor editor (p);
    WaveVisualiserComponent preview (&p.m_oscShape, &p.m_pulseWidthExponent, &p.m_pulseWidthMirror);
    editor.hold (preview, { 0, 0, 104, 54 });
    setParameter (p, ParameterIDs::oscShapeSquare, 1.0f);
    setParameter (p, ParameterIDs::pulsewidth, 0.0f);

    // The accent colour is read from the editor's look-and-feel, which the preview inherits as the
    // editor's child.
    const auto accent = editor.look.findColour (QualeLookAndFeel::accentColourId);
    const auto image = snapshot (preview);

    // The square sits on the bottom line for the first half, the top for the second.
    EXPECT_COLOUR (image.getPixelAt (27, 52), accent);
    EXPECT_EQ (image.getPixelAt (27, 2).getAlpha(), 0);
    EXPECT_COLOUR (image.getPixelAt (77, 2), accent);
    EXPECT_EQ (image.getPixelAt (77, 52).getAlpha(), 0);
}

//==============================================================================
// Help button

TEST (HelpButton, RingAndDiscInsetByATenthOfTheWidth)
{
    struct Case
    {
        int width, height, inset;
    };

    const Case cases[] = {
        { 14, 14, 1 }, // its size in the full-size editor
        { 9, 9, 0 },   // narrower than 10 px: the disc covers the ring
        { 40, 20, 4 }, // the width alone sets the inset
        { 40, 40, 4 },
    };

    const juce::Colour ground { 0xff242127 };
    const juce::Colour ring { 0xff686868 };
    // Scale 4 turns a one-pixel ring into four image pixels, so that it can be sampled away from
    // antialiased edges.
    constexpr int scale = 4;

    auto processor = makeProcessor();
    HostEditor editor (*processor);
    juce::BubbleMessageComponent bubble;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.width << " x " << c.height);
        HelpComponent button (&bubble);
        editor.hold (button, { 0, 0, c.width, c.height });

        // Along the middle row, scaled up so that a one-pixel ring shows.
        const auto image = snapshot (button, (float) scale);
        // The middle row of the scaled image.
        const auto row = c.height * scale / 2;

        // Two image pixels inside the inset must already show the disc. For 14 × 14 with an inset
        // of 1, that is x = 6.
        EXPECT_COLOUR (image.getPixelAt (c.inset * scale + 2, row), ground);
        // The matching point inside the right edge, three image pixels in from the inset.
        EXPECT_COLOUR (image.getPixelAt ((c.width - c.inset) * scale - 3, row), ground);

        // The inner ellipse keeps the same inset above and below.
        EXPECT_COLOUR (image.getPixelAt (c.width * scale / 2, c.inset * scale + 2), ground);

        // With an inset of 0, the 9 px case, the disc covers the ring, so there is no ring to
        // sample.
        if (c.inset > 0)
        {
            // Halfway through the inset lies on the ring, on the left, right and top.
            EXPECT_COLOUR (image.getPixelAt (c.inset * scale / 2, row), ring);
            EXPECT_COLOUR (image.getPixelAt ((c.width * scale) - c.inset * scale / 2 - 1, row), ring);
            EXPECT_COLOUR (image.getPixelAt (c.width * scale / 2, c.inset * scale / 2), ring);
        }
    }
}

TEST (HelpButton, DownIsDarkerAndOverIsBrighter)
{
    struct Case
    {
        bool over, down;
        juce::uint32 ring, ground;
    };

    const Case cases[] = {
        { false, false, 0xff686868, 0xff242127 },
        { true, false, 0xff818181, 0xff48464b },
        { false, true, 0xff565656, 0xff1e1b20 },
        { true, true, 0xff565656, 0xff1e1b20 }, // down wins
    };

    auto processor = makeProcessor();
    HostEditor editor (*processor);
    juce::BubbleMessageComponent bubble;
    HelpComponent button (&bubble);
    editor.hold (button, { 0, 0, 40, 40 });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "over " << c.over << ", down " << c.down);
        // Calls paintButton directly with each state pair, without going through the button's
        // state, into a clear 40 × 40 image.
        juce::Image image (juce::Image::ARGB, 40, 40, true);
        {
            juce::Graphics g (image);
            button.paintButton (g, c.over, c.down);
        }

        // With an inset of 4, x 2 lies on the ring and x 7 on the disc.
        EXPECT_COLOUR (image.getPixelAt (2, 20), juce::Colour (c.ring));
        EXPECT_COLOUR (image.getPixelAt (7, 20), juce::Colour (c.ground));
    }
}

TEST (HelpButton, PressOpensTheBubbleWhichStaysAfterRelease)
{
    auto processor = makeProcessor();
    HostEditor editor (*processor);
    juce::BubbleMessageComponent bubble;
    HelpComponent button (&bubble);
    button.m_text.append ("Credits");
    // Placed near the editor's right edge at 600, as the full-size editor places the button.
    editor.hold (button, { 560, 10, 14, 14 });
    // The bubble starts hidden as a child of the editor; the button shows it.
    editor.addChildComponent (bubble);

    // setState changes the button's state directly, without any mouse events.
    button.setState (juce::Button::buttonOver);
    EXPECT_FALSE (bubble.isVisible()) << "hovering opens nothing";

    button.setState (juce::Button::buttonDown);
    EXPECT_TRUE (bubble.isVisible()) << "opens on the press";
    const auto firstPlace = bubble.getBounds();
    EXPECT_FALSE (firstPlace.isEmpty());

    button.setState (juce::Button::buttonOver);
    button.setState (juce::Button::buttonNormal);
    EXPECT_TRUE (bubble.isVisible()) << "releasing does not close it";

    button.setState (juce::Button::buttonDown);
    EXPECT_TRUE (bubble.isVisible());
    // A second press must not move the bubble.
    EXPECT_EQ (bubble.getBounds(), firstPlace) << "a second press shows it again in the same place";
}

//==============================================================================
// On-screen keyboard

namespace
{
// Paints one key over the keyboard's white background, as the keyboard does.
juce::Image paintKey (QualeMidiKeyboardComponent& keyboard, int note, juce::Rectangle<float> area, bool down, bool over,
                      juce::Colour lineColour)
{
    // The image is larger than any key area the tests pass, so that x 41 outside the key can still
    // be read.
    juce::Image image (juce::Image::ARGB, 60, 100, true);
    juce::Graphics g (image);
    // Painted first, so that pixels the key leaves untouched read as the keyboard's white.
    g.fillAll (keyboard.findColour (juce::MidiKeyboardComponent::whiteNoteColourId));

    if (juce::MidiMessage::isMidiNoteBlack (note))
        keyboard.drawBlackNote (note, g, area, down, over, keyboard.findColour (juce::MidiKeyboardComponent::blackNoteColourId));
    else
        keyboard.drawWhiteNote (note, g, area, down, over, lineColour,
                                keyboard.findColour (juce::MidiKeyboardComponent::textLabelColourId));

    return image;
}
} // namespace

TEST (OnScreenKeyboard, KeyColoursFollowTheirState)
{
    const juce::Colour background { 0xffe8e8e8 };

    struct Case
    {
        int note;
        bool down, over;
        juce::Colour fill;
        juce::Colour edge; // the key's outermost left column
    };

    // 62 is a white key and 61 a black one. A pressed white key is the background overlaid with a
    // translucent shade, darker when hovered as well, and its left column keeps the separator
    // colour.
    const Case cases[] = {
        { 62, false, false, juce::Colour (0xffe8e8e8), juce::Colour (0xff3c3c3c) },
        { 62, false, true, juce::Colour (0xffebebeb), juce::Colour (0xff3c3c3c) },
        { 62, true, false, background.overlaidWith (juce::Colour (0x22000000)), juce::Colour (0xff3c3c3c) },
        { 62, true, true, background.overlaidWith (juce::Colour (0x418c8c8c)), juce::Colour (0xff3c3c3c) },
        { 61, false, false, juce::Colour (0xff434343), juce::Colour (0xff434343) },
        { 61, false, true, juce::Colour (0xff5c5c5c), juce::Colour (0xff5c5c5c) },
        { 61, true, false, juce::Colour (0xff393939), juce::Colour (0xff434343) },
        { 61, true, true, juce::Colour (0xff393939), juce::Colour (0xff434343) },
    };

    auto processor = makeProcessor();
    HostEditor editor (*processor);
    QualeMidiKeyboardComponent keyboard (processor->m_keyboardState, juce::KeyboardComponentBase::horizontalKeyboard);
    editor.hold (keyboard, { 0, 300, 600, 87 });
    // The separator colour is passed to white keys, the way the keyboard passes it.
    const auto line = keyboard.findColour (juce::MidiKeyboardComponent::keySeparatorLineColourId);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "note " << c.note << ", down " << c.down << ", over " << c.over);
        const auto image = paintKey (keyboard, c.note, { 10.0f, 0.0f, 30.0f, 87.0f }, c.down, c.over, line);

        // Sampled at the middle of the 10-to-40 key area.
        EXPECT_COLOUR (image.getPixelAt (25, 40), c.fill) << " (flat: no highlight strip)";
        EXPECT_COLOUR (image.getPixelAt (10, 40), c.edge);
        // The right column matches the fill, except for a pressed black key, which keeps its
        // resting border colour 0xff434343 there.
        EXPECT_COLOUR (image.getPixelAt (39, 40), c.note == 61 && c.down ? juce::Colour (0xff434343) : c.fill);
    }
}

TEST (OnScreenKeyboard, OnlyTheRangeEndClosesTheKeyboard)
{
    auto processor = makeProcessor();
    HostEditor editor (*processor);
    QualeMidiKeyboardComponent keyboard (processor->m_keyboardState, juce::KeyboardComponentBase::horizontalKeyboard);
    editor.hold (keyboard, { 0, 300, 600, 87 });

    const juce::Colour white { 0xffe8e8e8 };
    const juce::Colour line { 0xff3c3c3c };

    struct Case
    {
        int note;
        juce::Colour lineColour;
        juce::Colour left, right;
    };

    // With the default range, only note 127 gets a line on its right edge at x 40; 125 and 120 do
    // not. A transparent separator removes both lines.
    const Case cases[] = {
        { 127, line, line, line },
        { 125, line, line, white },
        { 120, line, line, white },
        { 127, juce::Colours::transparentBlack, white, white },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "note " << c.note << ", line " << hex (c.lineColour));
        const auto image = paintKey (keyboard, c.note, { 10.0f, 0.0f, 30.0f, 87.0f }, false, false, c.lineColour);

        EXPECT_COLOUR (image.getPixelAt (10, 40), c.left);
        EXPECT_COLOUR (image.getPixelAt (40, 40), c.right);
        // Just past the key, the background must be untouched.
        EXPECT_COLOUR (image.getPixelAt (41, 40), white);
    }

    // A shorter range ends elsewhere.
    keyboard.setAvailableRange (0, 125);
    EXPECT_COLOUR (paintKey (keyboard, 125, { 10.0f, 0.0f, 30.0f, 87.0f }, false, false, line).getPixelAt (40, 40), line);
}

TEST (OnScreenKeyboard, LabelsOnlyTheCKeysAtAnEighthOfTheKeyLength)
{
    auto processor = makeProcessor();
    HostEditor editor (*processor);
    QualeMidiKeyboardComponent keyboard (processor->m_keyboardState, juce::KeyboardComponentBase::horizontalKeyboard);
    editor.hold (keyboard, { 0, 300, 600, 87 });
    const auto labelColour = keyboard.findColour (juce::MidiKeyboardComponent::textLabelColourId);

    // The rows that carry ink darker than the key itself, top and bottom.
    auto inkRows = [&] (int note, float length)
    {
        // The key is filled with the white key colour, so only the label's pixels darken any row.
        juce::Image image (juce::Image::ARGB, 80, (int) length, true);
        juce::Graphics g (image);
        g.fillAll (juce::Colour (0xffe8e8e8));
        keyboard.drawWhiteNote (note, g, { 0.0f, 0.0f, 80.0f, length }, false, false, juce::Colours::transparentBlack, labelColour);

        juce::Range<int> rows;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getBrightness() < 0.8f)
                {
                    // The first dark pixel marks its row, and break moves on to the next row. The
                    // range grows to span the top and bottom inked rows, including any blank rows
                    // between them.
                    rows = rows.isEmpty() ? juce::Range<int> (y, y + 1) : rows.getUnionWith (juce::Range<int> (y, y + 1));
                    break;
                }
        return rows;
    };

    // D and E carry no label; only C is labelled.
    EXPECT_TRUE (inkRows (62, 87.0f).isEmpty());
    EXPECT_TRUE (inkRows (64, 87.0f).isEmpty());

    const auto shortKey = inkRows (60, 87.0f);
    // Four times the key length of 87.
    const auto longKey = inkRows (60, 348.0f);
    ASSERT_FALSE (shortKey.isEmpty());
    ASSERT_FALSE (longKey.isEmpty());

    // At the bottom of the key, 2 px up, and growing with the key's length.
    EXPECT_LE (shortKey.getEnd(), 85);
    // The label ends at most 2 px above the bottom (85) and is no taller than 11 px, about an
    // eighth of 87. At 348, an eighth is 43.5, so the height ratio is about 4.
    EXPECT_GE (shortKey.getStart(), 87 - 2 - 11);
    EXPECT_NEAR ((float) longKey.getLength() / (float) shortKey.getLength(), 4.0f, 0.8f);
}
