/*
 * Checks the plugin's embedded images and fonts, and its look-and-feel class, by decoding
 * resources or painting components into offscreen ARGB images and then probing single pixels, ink
 * extents or whole images. Helpers in the anonymous namespaces decode images, read pixels, measure
 * ink bounds, map clock angles to pixels and compose reference knob images with the same frame
 * arithmetic the look is expected to use. Tests that change the accent always set m_hue first and
 * then call updateColours, and each test that attaches the look to a component detaches it again
 * before the component goes away.
 */
#include "editor/PluginEditor.h"
#include "editor/QualeLook.h"

#include <BinaryData.h>
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <climits>
#include <cmath>
#include <functional>
#include <iterator>
#include <vector>

namespace
{
juce::Image decode (const void* data, int size)
{
    // Returns an invalid image when the bytes do not decode, which is why callers assert isValid
    // before reading pixels.
    return juce::ImageFileFormat::loadFrom (data, (size_t) size);
}

juce::uint32 argbAt (const juce::Image& image, int x, int y)
{
    // Packed as 0xAARRGGBB, so tests compare it with hex literals and shift right by 24 to get the
    // alpha alone.
    return image.getPixelAt (x, y).getARGB();
}

juce::uint8 alphaAt (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getAlpha();
}

bool closeTo (juce::Colour actual, juce::Colour expected, int tolerance)
{
    // Only red, green and blue are compared and alpha is ignored, so callers check alpha
    // separately; a tolerance of 0 demands exact RGB, and with 6 a channel of 250 against 255
    // still passes.
    return std::abs ((int) actual.getRed() - (int) expected.getRed()) <= tolerance
           && std::abs ((int) actual.getGreen() - (int) expected.getGreen()) <= tolerance
           && std::abs ((int) actual.getBlue() - (int) expected.getBlue()) <= tolerance;
}

juce::Image blankImage (int width, int height)
{
    // Cleared to transparent black, so any pixel with non-zero alpha afterwards was painted by the
    // code under test.
    return juce::Image (juce::Image::ARGB, width, height, true);
}

juce::Image paintComponent (juce::Component& component)
{
    // Sized from the component's current bounds, so callers set the size or bounds before
    // painting.
    auto image = blankImage (component.getWidth(), component.getHeight());
    juce::Graphics g (image);
    // Paints the component and its children, which is how a slider's own look-and-feel drawing
    // gets exercised.
    component.paintEntireComponent (g, true);
    return image;
}

int countDifferentPixels (const juce::Image& a, const juce::Image& b)
{
    // Loops over a's dimensions, so b must be at least as large; pixels are compared exactly, with
    // no tolerance.
    int count = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                ++count;
    return count;
}

// Smallest rectangle within an area holding every pixel that passes a test.
juce::Rectangle<int> boundsWhere (const juce::Image& image, juce::Rectangle<int> within,
                                  const std::function<bool (juce::Colour)>& isInk)
{
    // Clipping keeps every getPixelAt call inside the image, even when a caller passes an area
    // that reaches past its edges.
    within = within.getIntersection (image.getBounds());

    // Sentinels that any matching pixel replaces; left can stay INT_MAX only if no pixel passed
    // the test.
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    for (int y = within.getY(); y < within.getBottom(); ++y)
        for (int x = within.getX(); x < within.getRight(); ++x)
            if (isInk (image.getPixelAt (x, y)))
            {
                left = juce::jmin (left, x);
                right = juce::jmax (right, x);
                top = juce::jmin (top, y);
                bottom = juce::jmax (bottom, y);
            }

    // Nothing matched, so the result is an empty rectangle, which callers test with isEmpty.
    if (left == INT_MAX)
        return {};

    // Right and bottom hold the last matching column and row, inclusive, hence the +1: ink in
    // columns 3 to 7 gives a width of 5.
    return { left, top, right - left + 1, bottom - top + 1 };
}

// Smallest rectangle holding every pixel at least minAlpha opaque.
juce::Rectangle<int> inkBounds (const juce::Image& image, int minAlpha, juce::Rectangle<int> within = {})
{
    // An empty area means the whole image, so inkBounds (image, 128) scans everything.
    return boundsWhere (image, within.isEmpty() ? image.getBounds() : within,
                        [minAlpha] (juce::Colour c) { return c.getAlpha() >= minAlpha; });
}

// The colour of the most opaque pixel inside area, with its alpha.
juce::Colour strongestInk (const juce::Image& image, juce::Rectangle<int> area)
{
    // Starts fully transparent, so an area with no ink returns transparent black; because the
    // comparison is strict, the first pixel in row order wins among equals. The area is not
    // clipped here.
    juce::Colour best = juce::Colours::transparentBlack;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > best.getAlpha())
                best = image.getPixelAt (x, y);
    return best;
}

// The pixel at a radius and clock angle (degrees, clockwise from 12 o'clock)
// from the centre of a square frame whose top is at frameTop.
juce::Point<int> polarPixel (int frameSize, int frameTop, double radius, double degrees)
{
    // The centre is half the frame size, in pixels. For a 196 frame, a radius of 79 and 0 degrees,
    // x = floor (98 + 0) = 98 and y = frameTop + floor (98 - 79) = frameTop + 19.
    const auto centre = frameSize * 0.5;
    const auto a = juce::degreesToRadians (degrees);
    return { (int) std::floor (centre + radius * std::sin (a)),
             frameTop + (int) std::floor (centre - radius * std::cos (a)) };
}

// The PNG header fields that the build and the framework's decoder rely on.
struct PngHeader
{
    // Colour type and interlace are the raw byte values from the header chunk, not decoded enums.
    int width, height, bitDepth, colourType, interlace;
};

PngHeader readPngHeader (const char* data)
{
    // Read as unsigned bytes, so header bytes above 127 do not sign-extend into negative ints.
    const auto* bytes = reinterpret_cast<const juce::uint8*> (data);
    // PNG stores its integers most significant byte first, so each field is read big-endian.
    auto bigEndian = [bytes] (int offset) { return (int) juce::ByteOrder::bigEndianInt (bytes + offset); };
    // After the 8-byte signature, the 4-byte chunk length and the 4-byte chunk type of the header
    // chunk, width sits at 16 and height at 20. Bit depth is at 24, colour type at 25 and
    // interlace at 28, skipping compression and filter at 26 and 27. The data must be at least 29
    // bytes.
    return { bigEndian (16), bigEndian (20), bytes[24], bytes[25], bytes[28] };
}

const juce::Colour accentOf (QualeLookAndFeel& look)
{
    // Reads whatever the last updateColours call stored, so the result only moves after m_hue has
    // been changed and updateColours called.
    return look.findColour (QualeLookAndFeel::accentColourId);
}
} // namespace

//==============================================================================
// Embedded images and fonts

TEST (EmbeddedResources, EveryImageDecodesAtItsSizeAsEightBitRgba)
{
    // The name is only used to label failures through SCOPED_TRACE.
    struct Case
    {
        const char* name;
        const char* data;
        int size;
        int width, height;
    };

    // Strip images stack equal square frames vertically, so their height is the frame count times
    // the side: 31 frames of 128 for the meter, 64 of 196 and 64 of 128 for the two knob strips.
    const Case cases[] = {
        { "waves.png", BinaryData::waves_png, BinaryData::waves_pngSize, 1094, 760 },
        { "wavessmall.png", BinaryData::wavessmall_png, BinaryData::wavessmall_pngSize, 30, 84 },
        { "SliderThumb.png", BinaryData::SliderThumb_png, BinaryData::SliderThumb_pngSize, 49, 154 },
        { "Volume.png", BinaryData::Volume_png, BinaryData::Volume_pngSize, 128, 31 * 128 },
        { "QualeKnob.png", BinaryData::QualeKnob_png, BinaryData::QualeKnob_pngSize, 196, 64 * 196 },
        { "QualeKnob2.png", BinaryData::QualeKnob2_png, BinaryData::QualeKnob2_pngSize, 128, 64 * 128 },
        { "small.png", BinaryData::small_png, BinaryData::small_pngSize, 64, 64 },
        { "large.png", BinaryData::large_png, BinaryData::large_pngSize, 256, 256 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The header is checked straight from the bytes, independent of the decoder; in PNG,
        // colour type 6 is RGBA and interlace 0 means none.
        const auto header = readPngHeader (c.data);
        EXPECT_EQ (header.width, c.width);
        EXPECT_EQ (header.height, c.height);
        EXPECT_EQ (header.bitDepth, 8);
        EXPECT_EQ (header.colourType, 6);
        EXPECT_EQ (header.interlace, 0);

        // The decoder must then agree with the header on size and keep an alpha channel.
        const auto image = decode (c.data, c.size);
        // Stops this case if decoding failed, since the size checks below would be meaningless on
        // an invalid image.
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), c.width);
        EXPECT_EQ (image.getHeight(), c.height);
        EXPECT_TRUE (image.hasAlphaChannel());
    }
}

TEST (EmbeddedResources, MeterFramesShowTheBarAndAFillThatGrowsToColumn125)
{
    // The meter strip holds 31 frames of 128 × 128, one above the other.
    const auto meter = decode (BinaryData::Volume_png, BinaryData::Volume_pngSize);
    ASSERT_TRUE (meter.isValid());

    const juce::uint32 bar = 0xff3b3b3b, green = 0xffa4fb44, orange = 0xfff7a831, red = 0xfff34747;

    // Maps a column to the fill colour it must show when lit: column 44 gives orange, 50 green,
    // and 78 red.
    auto fillColour = [=] (int column)
    {
        if (column <= 42 || (column >= 46 && column <= 50))
            return green;
        if ((column >= 43 && column <= 45) || (column >= 51 && column <= 77) || (column >= 80 && column <= 85))
            return orange;
        return red; // 78, 79 and from 86 on
    };

    struct Case
    {
        int frame, lastLitColumn; // -1: no fill
    };

    // Each case pairs a frame with the last column its fill reaches; frame 0 shows only the empty
    // bar, and frame 30 fills up to column 125.
    for (auto c : { Case { 0, -1 }, Case { 1, 7 }, Case { 10, 44 }, Case { 20, 84 }, Case { 30, 125 } })
    {
        SCOPED_TRACE ("frame " + std::to_string (c.frame));
        // Frames are 128 rows tall, so frame 10 starts at row 1280.
        const auto top = c.frame * 128;

        for (int row = 0; row < 128; ++row)
        {
            // The bar takes rows 55 to 72, and the fill lies inside it on rows 59 to 69.
            const auto inBar = row >= 55 && row <= 72;
            const auto inFill = row >= 59 && row <= 69;

            for (int column = 0; column < 128; ++column)
            {
                // The fill always starts at column 3. In frame 10, row 60, column 44 is lit and
                // coloured orange, while column 45 shows the bar.
                const auto lit = inFill && c.lastLitColumn >= 0 && column >= 3 && column <= c.lastLitColumn;
                // Zero stands for a pixel that must be fully transparent.
                const auto expected = lit ? fillColour (column) : (inBar ? bar : 0u);
                const auto actual = argbAt (meter, column, top + row);

                // Where transparency is expected only the alpha is checked, so the RGB of clear
                // pixels is not pinned; ASSERT ends the test at the first mismatch instead of
                // reporting thousands.
                if (expected == 0u)
                    ASSERT_EQ (actual >> 24, 0u) << "row " << row << " column " << column;
                else
                    ASSERT_EQ (actual, expected) << "row " << row << " column " << column;
            }
        }
    }
}

TEST (EmbeddedResources, KnobBodyHasShadedDiscOpenTrackRingAndTurningPointer)
{
    // The body strip holds 64 frames of 196 × 196.
    const auto strip = decode (BinaryData::QualeKnob_png, BinaryData::QualeKnob_pngSize);
    ASSERT_TRUE (strip.isValid());

    const juce::uint32 light = 0xffe8e8e8;

    // The disc and the ring must look the same in the first, a middle and the last frame; only the
    // pointer moves.
    for (int frame : { 0, 31, 63 })
    {
        SCOPED_TRACE ("frame " + std::to_string (frame));
        const auto top = frame * 196;
        // Reads the pixel at a radius and clock angle within the current frame.
        auto at = [&] (double radius, double degrees)
        {
            const auto p = polarPixel (196, top, radius, degrees);
            return argbAt (strip, p.x, p.y);
        };

        // 97, 97 is the central pixel of the 196-pixel frame, taking the two middle pixels as 97
        // and 98.
        EXPECT_EQ (argbAt (strip, 97, top + 97), 0xff4a4a4au); // centre of the disc
        EXPECT_EQ (at (75.0, 90.0), 0xff3b3b3bu);               // near its rim
        // Radius 79 lies between the disc's rim at 75 and the ring at 88, and must be clear at the
        // top and on the right.
        EXPECT_EQ (at (79.0, 0.0) >> 24, 0u);                   // the gap
        EXPECT_EQ (at (79.0, 90.0) >> 24, 0u);
        // 97.5 is past the ring but still inside the 196 frame.
        EXPECT_EQ (at (97.5, 0.0) >> 24, 0u); // outside the ring

        // The track ring at radius 88 covers clock angles from -138 to 138 degrees.
        for (double angle : { -138.0, -90.0, 0.0, 45.0, 138.0 })
            EXPECT_EQ (at (88.0, angle), 0xff3b3b3bu) << angle;

        // The ring is open around 6 o'clock, from 145 degrees through 180 to -145.
        for (double angle : { 145.0, 180.0, -145.0 })
            EXPECT_EQ (at (88.0, angle) >> 24, 0u) << angle;
    }

    // The pointer turns from -140 degrees in frame 0 to +138 in frame 63.
    struct Case
    {
        int frame;
        double angle;
    };

    // The pointer angle grows linearly over 278 degrees: frame 32 gives -140 + 278 × 32 / 63 ≈
    // 1.21 degrees.
    for (auto c : { Case { 0, -140.0 }, Case { 32, -140.0 + 278.0 * 32 / 63 }, Case { 63, 138.0 } })
    {
        SCOPED_TRACE ("frame " + std::to_string (c.frame));
        // The pointer is light along its length, at radii 35, 50 and 68.
        for (double radius : { 35.0, 50.0, 68.0 })
        {
            const auto p = polarPixel (196, c.frame * 196, radius, c.angle);
            EXPECT_EQ (argbAt (strip, p.x, p.y), light) << radius;
        }

        // Short of radius 35 and beyond 68 it is not, which bounds the pointer's length at both
        // ends.
        for (double radius : { 25.0, 74.0 })
        {
            const auto p = polarPixel (196, c.frame * 196, radius, c.angle);
            EXPECT_NE (argbAt (strip, p.x, p.y), light) << radius;
        }

        // Twenty degrees off its angle there is no pointer, so the test also pins the direction
        // and not only the radius.
        const auto away = polarPixel (196, c.frame * 196, 50.0, c.angle + 20.0);
        EXPECT_NE (argbAt (strip, away.x, away.y), light);
    }
}

TEST (EmbeddedResources, ValueArcIsEmptyAtFrameZeroAndGrowsFromMinus139)
{
    // The arc strip holds 64 frames of 128 × 128.
    const auto strip = decode (BinaryData::QualeKnob2_png, BinaryData::QualeKnob2_pngSize);
    ASSERT_TRUE (strip.isValid());

    // Frame 0: a knob at its minimum shows no arc.
    EXPECT_TRUE (inkBounds (strip, 1, { 0, 0, 128, 128 }).isEmpty());

    // The arc is drawn in one exact green, checked with zero tolerance below.
    const auto arcColour = juce::Colour (0xff5fff42);

    struct Case
    {
        int frame;
        std::vector<double> lit, unlit;
    };

    // Lit angles must show the arc at radius 58 and unlit ones must be clear: frame 1 reaches -137
    // but not -130, and frame 63 covers -137 to 137.
    const Case cases[] = {
        { 1, { -137.0 }, { -130.0, 0.0 } },
        { 32, { -135.0, -90.0, -10.0 }, { 10.0, 90.0 } },
        { 63, { -137.0, -90.0, 0.0, 90.0, 137.0 }, { 145.0, 180.0, -145.0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("frame " + std::to_string (c.frame));
        const auto top = c.frame * 128;

        for (auto angle : c.lit)
        {
            // Radius 58 is the arc's centre line; a lit point there must be fully opaque and
            // exactly the arc colour.
            const auto p = polarPixel (128, top, 58.0, angle);
            const auto colour = strip.getPixelAt (p.x, p.y);
            EXPECT_EQ (colour.getAlpha(), 255) << angle;
            EXPECT_TRUE (closeTo (colour, arcColour, 0)) << angle;

            // Radii 53 and 63 are clear at every lit angle, so the arc is a band less than ten
            // pixels wide around radius 58.
            for (double radius : { 53.0, 63.0 })
            {
                const auto outside = polarPixel (128, top, radius, angle);
                EXPECT_EQ (alphaAt (strip, outside.x, outside.y), 0) << angle << " at " << radius;
            }
        }

        // Angles past the arc's current end must be fully transparent on the centre line.
        for (auto angle : c.unlit)
        {
            const auto p = polarPixel (128, top, 58.0, angle);
            EXPECT_EQ (alphaAt (strip, p.x, p.y), 0) << angle;
        }
    }
}

TEST (EmbeddedResources, SliderThumbNarrowsToAStemAndWidensAgain)
{
    // The thumb image is 49 wide and 154 tall.
    const auto thumb = decode (BinaryData::SliderThumb_png, BinaryData::SliderThumb_pngSize);
    ASSERT_TRUE (thumb.isValid());

    // Same light grey as the knob pointer and the look's light text colour.
    const juce::uint32 light = 0xffe8e8e8;

    // Full width at both ends.
    for (int column : { 1, 24, 47 })
    {
        // Rows 0 and 153 must be light across columns 1, 24 and 47 of the 49.
        EXPECT_EQ (argbAt (thumb, column, 0), light) << column;
        EXPECT_EQ (argbAt (thumb, column, 153), light) << column;
    }

    // The stem: columns 19 to 28 from row 40 to row 116.
    for (int row : { 40, 78, 116 })
    {
        // The stem is exactly ten columns wide, 19 to 28, on rows 40, 78 and 116.
        for (int column = 19; column <= 28; ++column)
            EXPECT_EQ (argbAt (thumb, column, row), light) << row << ", " << column;

        // Columns 18 and 29, just outside the stem, must be clear.
        EXPECT_EQ (alphaAt (thumb, 18, row), 0) << row;
        EXPECT_EQ (alphaAt (thumb, 29, row), 0) << row;
    }

    // Half-way down the taper the shape is about half as wide.
    const auto taper = inkBounds (thumb, 128, { 0, 20, 49, 1 });
    // Row 20 lies midway along the taper, so its width should be near the mean of the full width
    // 49 and the stem 10: 59 / 2 = 29 in integer division, within 2.
    EXPECT_NEAR (taper.getWidth(), (49 + 10) / 2, 2);
}

TEST (EmbeddedResources, WaveSheetsHoldSineTriangleSquareAndSawtoothRows)
{
    // The sheet is 1094 × 760, four bands of 190 rows, one waveform each.
    const auto sheet = decode (BinaryData::waves_png, BinaryData::waves_pngSize);
    ASSERT_TRUE (sheet.isValid());

    // The value of each row's curve an eighth of a cycle in, as a fraction of
    // its swing: it tells the four shapes apart.
    const double expectedAtEighth[] = { std::sqrt (0.5), 0.5, 1.0, 0.25 };

    // Rows run sine, triangle, square and sawtooth, in the order of expectedAtEighth: sin 45° =
    // √0.5, a triangle reaching its peak at a quarter cycle is at 0.5, a square is already at 1,
    // and a ramp reaching its peak at half a cycle is at 0.25.
    for (int row = 0; row < 4; ++row)
    {
        SCOPED_TRACE ("row " + std::to_string (row));
        const juce::Rectangle<int> band { 0, row * 190, 1094, 190 };
        // Ink at alpha 128 or more within this band alone, so neighbouring rows do not widen it.
        const auto ink = inkBounds (sheet, 128, band);
        ASSERT_FALSE (ink.isEmpty());

        // Black, drawn as a mask.
        EXPECT_EQ (strongestInk (sheet, ink).getARGB(), 0xff000000u);

        // The stroke is about 9 pixels thick: the ink spans the curve's swing
        // plus one stroke width.
        const auto stroke = 9.0;
        // The stroke's centre line starts half a stroke inside the ink's left edge and ends half a
        // stroke inside its right edge.
        const auto left = ink.getX() + stroke / 2;
        const auto right = ink.getRight() - stroke / 2;
        const auto middle = ink.getY() + ink.getHeight() / 2.0;
        // The swing is the curve's amplitude in pixels: ink 149 high gives (149 - 9) / 2 = 70.
        const auto swing = (ink.getHeight() - stroke) / 2.0;

        const auto x = juce::roundToInt (left + (right - left) * 0.125 / 3.5);
        double weight = 0.0, sum = 0.0;
        // Alpha-weighted mean row of column x, using pixel centres (y + 0.5), gives the stroke's
        // centre there even with anti-aliased edges.
        for (int y = band.getY(); y < band.getBottom(); ++y)
        {
            const auto a = alphaAt (sheet, x, y);
            weight += a;
            sum += a * (y + 0.5);
        }
        // Guards the division below against a column with no ink.
        ASSERT_GT (weight, 0.0);
        // Rows grow downwards, so the middle minus the centroid is the height above the middle;
        // dividing by the swing gives the fraction compared with the table.
        EXPECT_NEAR ((middle - sum / weight) / swing, expectedAtEighth[row], 0.1);
    }

    // The small sheet is 30 × 84, four bands of 21 rows, each of which must hold strong ink.
    const auto small = decode (BinaryData::wavessmall_png, BinaryData::wavessmall_pngSize);
    for (int row = 0; row < 4; ++row)
        EXPECT_FALSE (inkBounds (small, 200, { 0, row * 21, 30, 21 }).isEmpty()) << row;
}

TEST (EmbeddedResources, EmblemIsAmberOnTransparent)
{
    // Both emblem sizes are square, 64 and 256, which the corner checks rely on.
    for (auto image : { decode (BinaryData::small_png, BinaryData::small_pngSize),
                        decode (BinaryData::large_png, BinaryData::large_pngSize) })
    {
        SCOPED_TRACE (image.getWidth());
        // Used for both axes, since the images are square.
        const auto last = image.getWidth() - 1;
        // Three corners must be fully transparent.
        EXPECT_EQ (alphaAt (image, 0, 0), 0);
        EXPECT_EQ (alphaAt (image, last, 0), 0);
        EXPECT_EQ (alphaAt (image, 0, last), 0);

        // Every fully opaque pixel must be exactly the amber colour; partly transparent edge
        // pixels are not checked.
        int opaque = 0;
        for (int y = 0; y <= last; ++y)
            for (int x = 0; x <= last; ++x)
                if (alphaAt (image, x, y) == 255)
                {
                    ++opaque;
                    // ASSERT stops at the first wrong pixel rather than reporting every one.
                    ASSERT_EQ (argbAt (image, x, y), 0xffe6af2fu);
                }

        // More than a twentieth of the area must be opaque: over 204 pixels for 64 × 64.
        EXPECT_GT (opaque, image.getWidth() * image.getWidth() / 20);
    }
}

TEST (EmbeddedResources, BothFontsLoadAsTypefacesAndDrawGlyphs)
{
    struct Case
    {
        const char* data;
        int size;
        const char* family;
    };

    for (auto c : { Case { BinaryData::body_otf, BinaryData::body_otfSize, "Syne Mono" },
                    Case { BinaryData::title_otf, BinaryData::title_otfSize, "League Mono" } })
    {
        SCOPED_TRACE (c.family);
        // Builds a typeface from the embedded font bytes rather than an installed font.
        const auto typeface = juce::Typeface::createSystemTypefaceFor (c.data, (size_t) c.size);
        // A null typeface means the bytes did not load, and the name and drawing checks cannot
        // run.
        ASSERT_NE (typeface, nullptr);
        EXPECT_EQ (typeface->getName(), c.family);

        // Drawing a word and finding ink shows the glyphs actually render, not just that the
        // family name was read.
        auto image = blankImage (120, 40);
        {
            juce::Graphics g (image);
            g.setColour (juce::Colours::white);
            g.setFont (juce::Font (juce::FontOptions (typeface).withHeight (24.0f)));
            g.drawText ("Qualen", image.getBounds(), juce::Justification::centred);
        }
        EXPECT_FALSE (inkBounds (image, 128).isEmpty());
    }
}

//==============================================================================
// Palette and fonts of the look-and-feel

TEST (QualeLook, StartsWithItsPaletteFontsAndImages)
{
    // Constructed with no further setup, so every value below is a construction default.
    QualeLookAndFeel look;

    struct Case
    {
        int id;
        juce::uint32 colour;
    };

    // Besides the look's own ids, the look must also set the framework's standard ids for sliders,
    // bubbles, toggles and the window background.
    const Case cases[] = {
        { QualeLookAndFeel::panelColourId, 0xff3c3c3c },
        { QualeLookAndFeel::lightTextColourId, 0xffe8e8e8 },
        { QualeLookAndFeel::dimColourId, 0xff686868 },
        { juce::ResizableWindow::backgroundColourId, 0xff242127 },
        { juce::Slider::textBoxBackgroundColourId, 0xff242127 },
        { juce::Slider::textBoxOutlineColourId, 0xff3c3c3c },
        { juce::Slider::textBoxTextColourId, 0xffe8e8e8 },
        { juce::Slider::textBoxHighlightColourId, 0xff3c3c3c },
        { juce::BubbleComponent::backgroundColourId, 0xff242127 },
        { juce::BubbleComponent::outlineColourId, 0xff3c3c3c },
        { juce::ToggleButton::tickDisabledColourId, 0xff686868 },
        { juce::ToggleButton::tickColourId, 0xffe8e8e8 },
    };

    // The id is printed on failure because the cases carry no names.
    for (auto c : cases)
        EXPECT_EQ (look.findColour (c.id).getARGB(), c.colour) << "colour id " << c.id;

    // Hue starts at 0, and both fonts start 14 high.
    EXPECT_EQ (look.m_hue, 0.0f);
    EXPECT_EQ (look.m_bodyFont.getTypefacePtr()->getName(), "Syne Mono");
    EXPECT_EQ (look.m_titleFont.getTypefacePtr()->getName(), "League Mono");
    EXPECT_FLOAT_EQ (look.m_bodyFont.getHeight(), 14.0f);
    EXPECT_FLOAT_EQ (look.m_titleFont.getHeight(), 14.0f);

    // 12544 is 64 frames of 196, and 8192 is 64 frames of 128.
    EXPECT_EQ (look.m_knobBodyImage.getBounds(), juce::Rectangle<int> (196, 12544));
    EXPECT_EQ (look.m_knobArcImage.getBounds(), juce::Rectangle<int> (128, 8192));
    EXPECT_EQ (look.m_sliderThumbImage.getBounds(), juce::Rectangle<int> (49, 154));

    // Hue 0 is a bright, strongly saturated red.
    const auto accent = accentOf (look);
    // Saturation 0.68 and brightness 0.99 stay fixed whatever the hue; the next test checks them
    // again at other hues.
    EXPECT_EQ (accent.getAlpha(), 255);
    EXPECT_NEAR (accent.getHue(), 0.0f, 0.01f);
    EXPECT_NEAR (accent.getSaturation(), 0.68f, 0.01f);
    EXPECT_NEAR (accent.getBrightness(), 0.99f, 0.01f);
}

TEST (QualeLook, HueMovesAccentCaretAndLabelTextWhileCopiesStay)
{
    // The label takes the look but sets no text colour itself, so its text colour comes from the
    // look.
    QualeLookAndFeel look;
    juce::Label label ({}, "Attack");
    // Detached again at the end of the test.
    label.setLookAndFeel (&look);

    // Before any change, the label text matches the accent.
    const auto before = accentOf (look);
    EXPECT_EQ (label.findColour (juce::Label::textColourId), before);

    for (auto hue : { 0.33f, 0.6f, 0.85f })
    {
        // updateColours recomputes the derived colours from m_hue; here it is called after every
        // hue change.
        look.m_hue = hue;
        look.updateColours();

        const auto accent = accentOf (look);
        // Only the hue follows m_hue; saturation and brightness stay at their defaults.
        EXPECT_NEAR (accent.getHue(), hue, 0.01f);
        EXPECT_NEAR (accent.getSaturation(), 0.68f, 0.01f);
        EXPECT_NEAR (accent.getBrightness(), 0.99f, 0.01f);
        // The caret colour and the label's text colour must both equal the new accent, and the
        // label picks it up without being touched.
        EXPECT_EQ (look.findColour (juce::CaretComponent::caretColourId), accent);
        EXPECT_EQ (label.findColour (juce::Label::textColourId), accent);
    }

    // Copies taken at construction follow neither the accent nor their source.
    look.setColour (QualeLookAndFeel::lightTextColourId, juce::Colours::red);
    // After lightTextColourId and panelColourId change, the ids that took their values at
    // construction keep the old ones, e.g. the slider's text-box text stays 0xffe8e8e8.
    look.setColour (QualeLookAndFeel::panelColourId, juce::Colours::blue);
    EXPECT_EQ (look.findColour (juce::Slider::textBoxTextColourId).getARGB(), 0xffe8e8e8u);
    EXPECT_EQ (look.findColour (juce::ToggleButton::tickColourId).getARGB(), 0xffe8e8e8u);
    EXPECT_EQ (look.findColour (juce::BubbleComponent::outlineColourId).getARGB(), 0xff3c3c3cu);
    EXPECT_EQ (look.findColour (juce::Slider::textBoxHighlightColourId).getARGB(), 0xff3c3c3cu);

    // Detaching before the label is destroyed leaves the label no pointer to the look.
    label.setLookAndFeel (nullptr);
}

TEST (QualeLook, SliderValueBoxesUseTheBodyFontAtSixteenOtherLabelsTheirOwn)
{
    QualeLookAndFeel look;
    // 585 / 21 ≈ 27.857, so a box font of 16 cannot come from simply reusing the body font's
    // height.
    look.m_bodyFont.setHeight (585.0f / 21.0f); // as the editor's layout leaves it

    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    slider.setLookAndFeel (&look);
    slider.setBounds (0, 0, 80, 100);

    juce::Label* valueBox = nullptr;
    // The text box is found as the slider's Label child; the last one found is kept.
    for (auto* child : slider.getChildren())
        if (auto* l = dynamic_cast<juce::Label*> (child))
            valueBox = l;
    ASSERT_NE (valueBox, nullptr);

    // The value box gets the body typeface at 16 regardless of the body font's height.
    const auto boxFont = look.getLabelFont (*valueBox);
    EXPECT_FLOAT_EQ (boxFont.getHeight(), 16.0f);
    EXPECT_EQ (boxFont.getTypefacePtr()->getName(), "Syne Mono");
    // Asking for the box font must not change the look's own body font.
    EXPECT_FLOAT_EQ (look.m_bodyFont.getHeight(), 585.0f / 21.0f);

    juce::Label envelopeLabel ({}, "Decay");
    // A label that sets its own font keeps it: its height and typeface come back unchanged.
    envelopeLabel.setFont (look.m_titleFont.withHeight (22.0f));
    const auto ownFont = look.getLabelFont (envelopeLabel);
    EXPECT_FLOAT_EQ (ownFont.getHeight(), 22.0f);
    EXPECT_EQ (ownFont.getTypefacePtr()->getName(), "League Mono");

    slider.setLookAndFeel (nullptr);
}

//==============================================================================
// Geometry helpers

TEST (QualeLook, ChamferedPathCutsEachCornerByFivePixels)
{
    // The second area is smaller than two cuts: its corners overlap.
    for (auto area : { juce::Rectangle<int> (10, 20, 100, 50), juce::Rectangle<int> (3, 4, 8, 6) })
    {
        // The second area is 8 × 6, so x + 5 = 8 already lies right of r - 5 = 6 and the cuts
        // cross, yet the same eight points are still expected.
        SCOPED_TRACE (area.toString());
        const auto x = (float) area.getX(), y = (float) area.getY();
        const auto r = (float) area.getRight(), b = (float) area.getBottom();
        // Eight points in clockwise order from the top edge, each corner cut 5 pixels along both
        // sides.
        const juce::Point<float> expected[] = {
            { x + 5, y }, { r - 5, y }, { r, y + 5 }, { r, b - 5 }, { r - 5, b }, { x + 5, b }, { x, b - 5 }, { x, y + 5 }
        };

        // Called on the class, with no look instance; the path must use non-zero winding.
        const auto path = QualeLookAndFeel::createChamferedPath (area);
        EXPECT_TRUE (path.isUsingNonZeroWinding());

        // The path must hold one start, seven lines and exactly one close, with no other elements.
        juce::Path::Iterator it (path);
        size_t index = 0;
        int closes = 0;
        while (it.next())
        {
            if (it.elementType == juce::Path::Iterator::closePath)
            {
                ++closes;
                continue;
            }

            // Stops before expected would be indexed past its end if the path has extra points.
            ASSERT_LT (index, std::size (expected));
            EXPECT_EQ (it.elementType, index == 0 ? juce::Path::Iterator::startNewSubPath : juce::Path::Iterator::lineTo);
            EXPECT_FLOAT_EQ (it.x1, expected[index].x) << index;
            EXPECT_FLOAT_EQ (it.y1, expected[index].y) << index;
            ++index;
        }
        // Catches a path that ends early.
        EXPECT_EQ (index, std::size (expected));
        EXPECT_EQ (closes, 1);
    }
}

TEST (QualeLook, SliderThumbRadiusFollowsHeight)
{
    QualeLookAndFeel look;
    juce::Slider slider;

    struct Case
    {
        int height, radius;
    };

    // Observed radii for heights 0, 20, 45 and 154 at a fixed width of 300; height 154 is the
    // thumb image's own height.
    for (auto c : { Case { 0, 2 }, Case { 20, 5 }, Case { 45, 8 }, Case { 154, 24 } })
    {
        slider.setSize (300, c.height);
        EXPECT_EQ (look.getSliderThumbRadius (slider), c.radius) << c.height;
    }
}

//==============================================================================
// Knobs and the volume slider, painted as components

namespace
{
// The knob as it should look: the body frame and the arc frame, tinted in
// the accent, drawn into target.
juce::Image expectedKnob (QualeLookAndFeel& look, int width, int height, juce::Rectangle<int> target, int frame)
{
    auto image = blankImage (width, height);
    juce::Graphics g (image);
    // The body frame for a value lies frame × 196 rows down its strip and is scaled into target.
    g.drawImage (look.m_knobBodyImage, target.getX(), target.getY(), target.getWidth(), target.getHeight(),
                 0, frame * 196, 196, 196);
    // With the last drawImage argument true, the arc image's alpha is filled with the current
    // colour, so the arc comes out in the accent.
    g.setColour (accentOf (look));
    // The arc frame is frame × 128 rows down its strip, scaled into the same target.
    g.drawImage (look.m_knobArcImage, target.getX(), target.getY(), target.getWidth(), target.getHeight(),
                 0, frame * 128, 128, 128, true);
    return image;
}
} // namespace

TEST (QualeLook, RotaryKnobShowsTheFrameOfItsValue)
{
    QualeLookAndFeel look;
    // Hue 0.3 moves the accent away from the default red, so a mismatched tint would show.
    look.m_hue = 0.3f;
    look.updateColours();

    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    knob.setLookAndFeel (&look);
    knob.setRange (0.0, 1.0);
    knob.setBounds (0, 0, 98, 98);

    struct Case
    {
        double value;
        int frame;
    };

    // Each value maps to a frame; the cases match value × 63 rounded to nearest, e.g. 0.25 × 63 =
    // 15.75 gives 16 and 0.5 × 63 = 31.5 gives 32.
    for (auto c : { Case { 0.0, 0 }, Case { 0.25, 16 }, Case { 0.5, 32 }, Case { 0.75, 47 }, Case { 1.0, 63 } })
    {
        SCOPED_TRACE (c.value);
        // dontSendNotification, since no listener is involved in painting.
        knob.setValue (c.value, juce::dontSendNotification);
        const auto painted = paintComponent (knob);

        // The painted knob must equal the reference exactly, pixel for pixel.
        EXPECT_EQ (countDifferentPixels (painted, expectedKnob (look, 98, 98, { 0, 0, 98, 98 }, c.frame)), 0);

        // The comparison tells neighbouring frames apart.
        for (int other : { c.frame - 1, c.frame + 1 })
        {
            // Frames -1 and 64 do not exist, so the neighbour check is skipped at the ends.
            if (other >= 0 && other <= 63)
            {
                EXPECT_GT (countDifferentPixels (painted, expectedKnob (look, 98, 98, { 0, 0, 98, 98 }, other)), 0) << other;
            }
        }
    }

    // At the maximum, the top of the arc is shown in the accent; at the
    // minimum the body's track shows there.
    knob.setBounds (0, 0, 128, 128);
    // At 128 × 128 the arc frame is drawn unscaled, so radius 58 at 0 degrees is pixel (64, 6), on
    // the arc's centre line.
    const auto top = polarPixel (128, 0, 58.0, 0.0);

    knob.setValue (1.0, juce::dontSendNotification);
    EXPECT_TRUE (closeTo (paintComponent (knob).getPixelAt (top.x, top.y), accentOf (look), 2));

    knob.setValue (0.0, juce::dontSendNotification);
    // At the minimum no arc is drawn, so the body's ring shows there, within 8.
    EXPECT_TRUE (closeTo (paintComponent (knob).getPixelAt (top.x, top.y), juce::Colour (0xff3b3b3b), 8));

    knob.setLookAndFeel (nullptr);
}

TEST (QualeLook, RotaryKnobIsDrawnIntoACentredSquare)
{
    QualeLookAndFeel look;

    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    knob.setLookAndFeel (&look);
    knob.setRange (0.0, 1.0);
    // 0.6 × 63 = 37.8, which rounds to frame 38.
    knob.setValue (0.6, juce::dontSendNotification); // frame 38

    struct Case
    {
        int width, height;
        juce::Rectangle<int> square;
    };

    // Halving drops the remainder: an odd surplus leaves the extra pixel on the right or below.
    for (auto c : { Case { 88, 58, { 15, 0, 58, 58 } }, Case { 89, 58, { 15, 0, 58, 58 } }, Case { 58, 89, { 0, 15, 58, 58 } } })
    {
        SCOPED_TRACE (juce::String (c.width) + "x" + juce::String (c.height));
        // Width and height differ, so the knob must fit into the largest square that fits and
        // centre it.
        knob.setSize (c.width, c.height);
        const auto painted = paintComponent (knob);

        // 88 × 58 leaves a surplus of 30, so the square starts at x 15; 89 × 58 leaves 31, and
        // half of it, dropping the remainder, is still 15.
        EXPECT_EQ (countDifferentPixels (painted, expectedKnob (look, c.width, c.height, c.square, 38)), 0);
        // No ink of any alpha may fall outside the square.
        EXPECT_TRUE (c.square.contains (inkBounds (painted, 1)));
    }

    knob.setLookAndFeel (nullptr);
}

TEST (QualeLook, VolumeSliderDrawsOnlyItsTintedThumb)
{
    QualeLookAndFeel look;

    juce::Slider volume (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    volume.setLookAndFeel (&look);
    // The thumb colour is set on the slider itself, and the look must tint the thumb with it.
    volume.setColour (juce::Slider::thumbColourId, juce::Colour (0xff30a0ff));
    volume.setRange (0.0, 1.0);
    volume.setBounds (0, 0, 200, 25);

    for (double value : { 0.0, 0.3, 1.0 })
    {
        SCOPED_TRACE (value);
        // The same three values cover both ends and a point between them.
        volume.setValue (value, juce::dontSendNotification);
        const auto painted = paintComponent (volume);
        // The thumb's x position in pixels for this value, as the slider computes it.
        const auto position = volume.getPositionOfValue (value);

        // The thumb image is fitted, centred, into a box 2r wide and 25 high
        // about the slider position, r = 25 * 49 / 154 / 2 * 0.9.
        const auto r = 25.0f * 49.0f / 154.0f * 0.5f * 0.9f;
        // Alpha 40 or more: ink may lie within the box at position ± r, about ± 3.58 pixels, with
        // a pixel of slack either side, rows 1 to 24, at least 6 wide and 21 tall.
        const auto ink = inkBounds (painted, 40);
        ASSERT_FALSE (ink.isEmpty());
        EXPECT_GE ((float) ink.getX(), std::floor (position - r) - 1.0f);
        EXPECT_LE ((float) ink.getRight(), std::ceil (position + r) + 1.0f);
        EXPECT_GE (ink.getWidth(), 6);
        EXPECT_GE (ink.getY(), 1);
        EXPECT_LE (ink.getBottom(), 24);
        EXPECT_GE (ink.getHeight(), 21);

        // Filled with the thumb colour, whose saturation is taken down when
        // the slider has no focus.
        const auto top = strongestInk (painted, { juce::roundToInt (position) - 3, 1, 6, 3 });
        // A slider created in a test has no keyboard focus, so the lowered saturation is expected.
        const auto expected = juce::Colour (0xff30a0ff).withMultipliedSaturation (0.9f);
        EXPECT_GT (top.getAlpha(), 200);
        // Sampled on rows 1 to 3, near the thumb's top, six pixels wide about the position, the
        // strongest pixel must be mostly opaque and close to that colour.
        EXPECT_TRUE (closeTo (top, expected, 3));
    }

    volume.setLookAndFeel (nullptr);
}

//==============================================================================
// Toggle buttons

namespace
{
// Records where the tick box is drawn, and draws it as usual.
struct TickBoxRecorder : QualeLookAndFeel
{
    // Records the box and tick state, then delegates, so painting stays the same as with the plain
    // look.
    void drawTickBox (juce::Graphics& g, juce::Component& c, float x, float y, float w, float h,
                      bool ticked, bool enabled, bool highlighted, bool down) override
    {
        // Overwritten on every paint, so it holds the box of the last call only.
        box = { x, y, w, h };
        wasTicked = ticked;
        QualeLookAndFeel::drawTickBox (g, c, x, y, w, h, ticked, enabled, highlighted, down);
    }

    juce::Rectangle<float> box;
    // Starts false and is replaced whenever a tick box is drawn.
    bool wasTicked = false;
};

juce::Image drawToggle (QualeLookAndFeel& look, juce::ToggleButton& button, bool highlighted, bool down)
{
    // Sized to the button; the caller must set the button's bounds first.
    auto image = blankImage (button.getWidth(), button.getHeight());
    juce::Graphics g (image);
    // Calling drawToggleButton directly lets a test force the highlighted and down flags without
    // simulating the mouse.
    look.drawToggleButton (g, button, highlighted, down);
    return image;
}
} // namespace

TEST (QualeLook, TickBoxToggleSitsItsBoxAndTextByHeight)
{
    TickBoxRecorder look;

    struct Case
    {
        int height;
        juce::Rectangle<float> box;
        int textLeft;
    };

    // The box is centred vertically: (30 - 16.5) / 2 = 6.75 and (12 - 9.9) / 2 = 1.05. The text's
    // left edge, without the glyph's bearing, is expected at 26 and 20.
    const Case cases[] = {
        { 30, { 4.0f, 6.75f, 16.5f, 16.5f }, 26 },
        { 12, { 4.0f, 1.05f, 9.9f, 9.9f }, 20 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.height);
        // Constructed within each case, so no state carries over from the other height.
        StandardToggleButton button ("Monophonic");
        button.setLookAndFeel (&look);
        button.setBounds (0, 0, 200, c.height);

        // How far the first glyph's ink sits from the text's left edge.
        auto alone = blankImage (200, c.height);
        {
            juce::Graphics g (alone);
            g.setColour (juce::Colours::white);
            // The same font height the test expects the toggle to use: min (0.75 × 30, 15) = 15
            // for height 30, and 0.75 × 12 = 9 for height 12.
            g.setFont (look.m_bodyFont.withHeight (juce::jmin (0.75f * (float) c.height, 15.0f)));
            g.drawFittedText ("Monophonic", alone.getBounds(), juce::Justification::centredLeft, 10);
        }
        // The first glyph's ink offset from its left edge, subtracted later so the check sees
        // where the text was placed rather than where its ink starts.
        const auto bearing = inkBounds (alone, 60).getX();

        for (bool on : { false, true })
        {
            // Box placement and text position must not depend on the toggle state.
            button.setToggleState (on, juce::dontSendNotification);
            const auto painted = paintComponent (button);

            // Tolerance 1e-4 allows float rounding in the box arithmetic.
            EXPECT_NEAR (look.box.getX(), c.box.getX(), 1e-4f);
            EXPECT_NEAR (look.box.getY(), c.box.getY(), 1e-4f);
            EXPECT_NEAR (look.box.getWidth(), c.box.getWidth(), 1e-4f);
            EXPECT_NEAR (look.box.getHeight(), c.box.getHeight(), 1e-4f);
            EXPECT_EQ (look.wasTicked, on);

            // The box is outlined in the dim grey.
            const auto outline = strongestInk (painted, { 3, c.height / 2 - 1, 3, 3 });
            // Sampled on columns 3 to 5, on the box's left edge near mid-height.
            EXPECT_TRUE (closeTo (outline, juce::Colour (0xff686868), 6));

            // The text starts right of the box and its gap, in the light text colour.
            const auto textArea = juce::Rectangle<int> (juce::roundToInt (c.box.getRight()) + 1, 0, 200, c.height)
                                      .getIntersection (painted.getBounds());
            // Starts one pixel past the box's rounded right edge, so the box's own ink is
            // excluded.
            const auto text = inkBounds (painted, 60, textArea);
            ASSERT_FALSE (text.isEmpty());
            // The text starts textLeft pixels from the button's left, once the glyph's bearing is
            // removed.
            EXPECT_EQ (text.getX() - bearing, c.textLeft);
            EXPECT_TRUE (closeTo (strongestInk (painted, text), juce::Colour (0xffe8e8e8), 6));
        }

        // A colour set on the button itself wins over the look's.
        button.setColour (QualeLookAndFeel::lightTextColourId, juce::Colour (0xffff2020));
        // Painted again with the toggle still on from the loop.
        const auto painted = paintComponent (button);
        const auto text = inkBounds (painted, 60, { c.textLeft, 0, 200 - c.textLeft, c.height });
        EXPECT_TRUE (closeTo (strongestInk (painted, text), juce::Colour (0xffff2020), 6));

        button.setLookAndFeel (nullptr);
    }
}

TEST (QualeLook, ShapeSelectorOutlinesOnHoverAndLightsInAccentWhenOn)
{
    QualeLookAndFeel look;
    // Hue 0.55 gives an accent far from both the default red and the grey.
    look.m_hue = 0.55f;
    look.updateColours();
    const auto accent = accentOf (look);
    const auto dim = juce::Colour (0xff686868);

    juce::ToggleButton selector ("Sine");
    selector.setLookAndFeel (&look);
    // A plain ToggleButton, unlike StandardToggleButton above, is drawn as an outlined selector
    // with a chamfered frame.
    selector.setBounds (0, 0, 120, 30);

    struct Case
    {
        const char* name;
        bool on, highlighted, down;
        bool outlined;
        juce::Colour colour;
    };

    // The outline appears when hovered or on; its colour and the text colour are dim when off and
    // the accent when on.
    const Case cases[] = {
        { "off", false, false, false, false, dim },
        { "off, hovered", false, true, false, true, dim },
        { "on", true, false, false, true, accent },
        { "on, hovered", true, true, false, true, accent },
        { "on, hovered, down", true, true, true, true, accent },
    };

    // The text area lies 5 pixels inside each edge of the 120 × 30 button.
    const juce::Rectangle<int> textArea { 5, 5, 108, 20 };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        selector.setToggleState (c.on, juce::dontSendNotification);
        // Drawn directly, so the hover and down flags can be set without simulating the mouse.
        const auto painted = drawToggle (look, selector, c.highlighted, c.down);

        // Edges mid-way along each side; the cut corners stay empty.
        for (auto p : { juce::Point<int> (60, 0), juce::Point<int> (60, 29), juce::Point<int> (0, 15), juce::Point<int> (119, 15) })
        {
            const auto pixel = painted.getPixelAt (p.x, p.y);
            // Mid-edge pixels carry the outline only when outlined is set, and must be clear
            // otherwise.
            if (c.outlined)
            {
                EXPECT_GT (pixel.getAlpha(), 100) << p.toString();
                EXPECT_TRUE (closeTo (pixel, c.colour, 6)) << p.toString();
            }
            else
            {
                EXPECT_EQ (pixel.getAlpha(), 0) << p.toString();
            }
        }
        // The cut corners are always clear, whether outlined or not.
        for (auto p : { juce::Point<int> (0, 0), juce::Point<int> (119, 0), juce::Point<int> (0, 29), juce::Point<int> (119, 29) })
            EXPECT_EQ (painted.getPixelAt (p.x, p.y).getAlpha(), 0) << p.toString();

        // The text has the same colour as the outline would in each state.
        const auto ink = strongestInk (painted, textArea);
        EXPECT_GT (ink.getAlpha(), 200);
        EXPECT_TRUE (closeTo (ink, c.colour, 6));
        // No text ink may fall left of the 5-pixel inset.
        EXPECT_GE (inkBounds (painted, 60, textArea).getX(), 5);
    }

    // The down flag alone changes nothing.
    selector.setToggleState (false, juce::dontSendNotification);
    // Off and pressed but not hovered must match off and released exactly.
    EXPECT_EQ (countDifferentPixels (drawToggle (look, selector, false, true), drawToggle (look, selector, false, false)), 0);

    // A real paint of the off button matches, and a disabled one is half opaque.
    EXPECT_EQ (countDifferentPixels (paintComponent (selector), drawToggle (look, selector, false, false)), 0);
    // Turned on and disabled, so the text is drawn in the accent at reduced opacity.
    selector.setToggleState (true, juce::dontSendNotification);
    selector.setEnabled (false);
    // The strongest text pixel ends up near half opacity, 128 within 4.
    EXPECT_NEAR (strongestInk (drawToggle (look, selector, false, false), textArea).getAlpha(), 128, 4);

    selector.setLookAndFeel (nullptr);
}

//==============================================================================
// Section frames

TEST (QualeLook, CategoryCaptionSitsInAGapOfTheFramesTopEdge)
{
    QualeLookAndFeel look;
    // Caption layout must hold with the enlarged body font, not only at its default of 14.
    look.m_bodyFont.setHeight (585.0f / 21.0f); // 27.857, as the editor's layout leaves it
    const auto accent = accentOf (look);
    const auto background = juce::Colour (0xff242127);

    const juce::Rectangle<int> area { 20, 40, 300, 120 };
    // The gap in the top edge starts this many pixels right of the area's left edge.
    const int offset = 10;

    // An empty caption still cuts a gap, only the 10 pixels of padding wide.
    for (auto text : { "Oscillator", "" })
    {
        SCOPED_TRACE (text);
        auto image = blankImage (360, 200);
        {
            juce::Graphics g (image);
            look.drawCategory (g, area, text, offset);
        }

        JUCE_BEGIN_IGNORE_DEPRECATION_WARNINGS
        const auto textWidth = (int) std::ceil (look.m_bodyFont.getStringWidthFloat (text));
        JUCE_END_IGNORE_DEPRECATION_WARNINGS
        const auto gapLeft = area.getX() + offset;
        // For an empty caption the gap runs from x 30 to 40, exclusive.
        const auto gapRight = gapLeft + textWidth + 10; // exclusive

        // The first character being zero means an empty caption.
        if (*text == 0)
        {
            EXPECT_EQ (gapRight - gapLeft, 10);
        }

        // Rows Y - 3 to Y + 2 are background in the gap; the edge resumes beside it.
        for (int x : { gapLeft, gapLeft + 4, gapRight - 1 })
        {
            // Rows Y - 3 to Y + 2 must be exactly the background in the gap, except in columns the
            // caption may cover, where glyphs can overlap these rows.
            for (int y = area.getY() - 3; y < area.getY() + 3; ++y)
            {
                if (x < gapLeft + 5 || *text == 0 || x >= gapLeft + 5 + textWidth)
                {
                    EXPECT_EQ (image.getPixelAt (x, y), background) << x << ", " << y;
                }
            }

            // Rows Y - 4 and Y + 3 stay clear, so the gap fill is exactly six rows high.
            EXPECT_EQ (image.getPixelAt (x, area.getY() - 4).getAlpha(), 0) << x;
            EXPECT_EQ (image.getPixelAt (x, area.getY() + 3).getAlpha(), 0) << x;
        }
        // The edge resumes in the accent at row Y just left and just right of the gap, and towards
        // the area's right end.
        for (int x : { gapLeft - 1, gapRight, area.getRight() - 20 })
            EXPECT_TRUE (closeTo (image.getPixelAt (x, area.getY()), accent, 6)) << x;

        // The caption lies in its box: from Y - 13, 27 pixels high, starting 5
        // pixels into the gap.
        if (*text != 0)
        {
            // Ink above the filled band must start no higher than Y - 13.
            const juce::Rectangle<int> gapColumns { gapLeft, 0, gapRight - gapLeft, area.getY() - 3 };
            const auto above = inkBounds (image, 60, gapColumns);
            ASSERT_FALSE (above.isEmpty());
            // Y - 13 is the top of the caption box.
            EXPECT_GE (above.getY(), area.getY() - 13);

            // Ink below the band may be absent; if present, it ends by Y + 14, the bottom of a
            // 27-high box starting at Y - 13.
            const juce::Rectangle<int> below { gapLeft, area.getY() + 3, gapRight - gapLeft, 40 };
            const auto under = inkBounds (image, 60, below);
            if (! under.isEmpty())
            {
                EXPECT_LE (under.getBottom(), area.getY() - 13 + 27);
            }

            // Only ink that differs clearly from the background counts, so the fill colour in the
            // gap is not mistaken for caption ink.
            const auto columns = boundsWhere (image, { gapLeft, area.getY() - 13, gapRight - gapLeft, 27 },
                                              [background] (juce::Colour c)
                                              { return c.getAlpha() >= 60 && ! closeTo (c, background, 24); });
            // The caption starts 5 pixels into the gap and ends within the measured width plus one
            // pixel.
            EXPECT_GE (columns.getX(), gapLeft + 5);
            EXPECT_LE (columns.getRight(), gapLeft + 5 + textWidth + 1);
            // The caption is drawn in the accent colour.
            EXPECT_TRUE (closeTo (strongestInk (image, above), accent, 6));
        }
    }
}
