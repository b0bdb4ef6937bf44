#!/usr/bin/python3
"""Draws the instrument's images into resources/.

Writes the knob filmstrips (QualeKnob.png: knob body and pointer,
QualeKnob2.png: value arc), the output meter filmstrip (Volume.png), the
volume slider's thumb (SliderThumb.png), the waveform icon sheets
(waves.png, wavessmall.png) and the emblem for the application icon
(small.png, large.png). Every file is an 8-bit RGBA PNG, not interlaced.

Run from anywhere:  /usr/bin/python3 tools/make_resources.py [output folder]
Needs only Pillow. The output is the same on every run.
"""

import math
import os
import sys

from PIL import Image, ImageChops, ImageDraw

TRANSPARENT = (0, 0, 0, 0)


def rgb(argb):
    return ((argb >> 16) & 0xff, (argb >> 8) & 0xff, argb & 0xff)


def save(image, folder, name):
    assert image.mode == "RGBA"
    image.save(os.path.join(folder, name), format="PNG", optimize=True)


def clock_angle(dx, dy):
    """Angle in degrees of the offset (dx, dy), with y pointing down:
    0 at 12 o'clock, growing clockwise, in the range -180 to 180."""
    return math.degrees(math.atan2(dx, -dy))


def coverage(px, py, inside, samples):
    """Fraction of the pixel (px, py) for which inside(x, y) holds, taken on
    a samples x samples grid."""
    hits = 0
    step = 1.0 / samples
    for j in range(samples):
        y = py + (j + 0.5) * step
        for i in range(samples):
            if inside(px + (i + 0.5) * step, y):
                hits += 1
    return hits / (samples * samples)


def ring_segment(cx, cy, inner, outer, start, end):
    """A test for points of the ring inner..outer about (cx, cy) that lie
    between the clock angles start and end (degrees)."""

    def inside(x, y):
        dx = x - cx
        dy = y - cy
        r = math.hypot(dx, dy)
        if r < inner or r > outer:
            return False
        a = clock_angle(dx, dy)
        return start <= a <= end

    return inside


def blend(under, over, amount):
    """Puts the colour over on top of under with the given coverage. Both are
    (r, g, b, a) with straight alpha."""
    ua = under[3] / 255.0
    oa = over[3] / 255.0 * amount
    a = oa + ua * (1.0 - oa)
    if a <= 0.0:
        return TRANSPARENT
    channels = []
    for k in range(3):
        c = (over[k] * oa + under[k] * ua * (1.0 - oa)) / a
        channels.append(int(round(c)))
    return (channels[0], channels[1], channels[2], int(round(a * 255.0)))


# ---------------------------------------------------------------------------
# Knob body: 64 frames of 196 x 196
# ---------------------------------------------------------------------------
KNOB_FRAMES = 64
KNOB_BODY_SIZE = 196
DISC_RADIUS = 77.0
TRACK_INNER = 81.0
TRACK_OUTER = 96.0
TRACK_HALF_SPAN = 140.0
POINTER_INNER = 32.0
POINTER_OUTER = 71.0
POINTER_HALF_WIDTH = 3.0
POINTER_FIRST = -140.0
POINTER_LAST = 138.0
DISC_CENTRE_COLOUR = rgb(0xff4a4a4a)
DISC_RIM_COLOUR = rgb(0xff3b3b3b)
TRACK_COLOUR = rgb(0xff3b3b3b)
POINTER_COLOUR = rgb(0xffe8e8e8)


def pointer_angle(frame):
    return POINTER_FIRST + (POINTER_LAST - POINTER_FIRST) * frame / (KNOB_FRAMES - 1)


def knob_body_base():
    """The part of a frame that is the same in all of them: the shaded disc
    and the track ring, open at the bottom."""
    size = KNOB_BODY_SIZE
    c = size / 2.0
    track = ring_segment(c, c, TRACK_INNER, TRACK_OUTER, -TRACK_HALF_SPAN, TRACK_HALF_SPAN)

    def in_disc(x, y):
        return math.hypot(x - c, y - c) <= DISC_RADIUS

    pixels = []
    for py in range(size):
        for px in range(size):
            r = math.hypot(px + 0.5 - c, py + 0.5 - c)
            value = TRANSPARENT
            if r <= DISC_RADIUS + 1.0:
                t = min(1.0, r / DISC_RADIUS)
                shade = tuple(int(round(a + (b - a) * t)) for a, b in zip(DISC_CENTRE_COLOUR, DISC_RIM_COLOUR))
                amount = 1.0 if r < DISC_RADIUS - 1.0 else coverage(px, py, in_disc, 8)
                value = blend(value, shade + (255,), amount)
            elif TRACK_INNER - 1.0 <= r <= TRACK_OUTER + 1.0:
                amount = coverage(px, py, track, 8)
                if amount > 0.0:
                    value = blend(value, TRACK_COLOUR + (255,), amount)
            pixels.append(value)
    image = Image.new("RGBA", (size, size))
    image.putdata(pixels)
    return image


def draw_pointer(frame_image, angle):
    """Draws the light pointer bar, a bar with rounded ends from radius 32 to
    71 along the clock angle given."""
    size = KNOB_BODY_SIZE
    c = size / 2.0
    ux = math.sin(math.radians(angle))
    uy = -math.cos(math.radians(angle))
    start = POINTER_INNER + POINTER_HALF_WIDTH
    end = POINTER_OUTER - POINTER_HALF_WIDTH

    def inside(x, y):
        dx = x - c
        dy = y - c
        along = max(start, min(end, dx * ux + dy * uy))
        return math.hypot(dx - along * ux, dy - along * uy) <= POINTER_HALF_WIDTH

    tips = [(c + ux * POINTER_INNER, c + uy * POINTER_INNER), (c + ux * POINTER_OUTER, c + uy * POINTER_OUTER)]
    x0 = int(math.floor(min(p[0] for p in tips))) - 4
    x1 = int(math.ceil(max(p[0] for p in tips))) + 4
    y0 = int(math.floor(min(p[1] for p in tips))) - 4
    y1 = int(math.ceil(max(p[1] for p in tips))) + 4
    for py in range(y0, y1 + 1):
        for px in range(x0, x1 + 1):
            amount = coverage(px, py, inside, 6)
            if amount > 0.0:
                under = frame_image.getpixel((px, py))
                frame_image.putpixel((px, py), blend(under, POINTER_COLOUR + (255,), amount))


def make_knob_body():
    base = knob_body_base()
    size = KNOB_BODY_SIZE
    strip = Image.new("RGBA", (size, size * KNOB_FRAMES), TRANSPARENT)
    for frame in range(KNOB_FRAMES):
        image = base.copy()
        draw_pointer(image, pointer_angle(frame))
        strip.paste(image, (0, frame * size))
    return strip


# ---------------------------------------------------------------------------
# Value arc: 64 frames of 128 x 128, one colour, drawn as a mask
# ---------------------------------------------------------------------------
ARC_SIZE = 128
ARC_INNER = 55.5
ARC_OUTER = 60.5
ARC_FIRST = -139.0
ARC_LAST = 139.0
ARC_COLOUR = rgb(0xff5fff42)


def arc_end(frame):
    return ARC_FIRST + (ARC_LAST - ARC_FIRST) * frame / (KNOB_FRAMES - 1)


def make_knob_arc():
    size = ARC_SIZE
    c = size / 2.0
    strip = Image.new("RGBA", (size, size * KNOB_FRAMES), TRANSPARENT)
    for frame in range(1, KNOB_FRAMES):
        inside = ring_segment(c, c, ARC_INNER, ARC_OUTER, ARC_FIRST, arc_end(frame))
        for py in range(size):
            for px in range(size):
                r = math.hypot(px + 0.5 - c, py + 0.5 - c)
                if r < ARC_INNER - 1.0 or r > ARC_OUTER + 1.0:
                    continue
                amount = coverage(px, py, inside, 6)
                if amount > 0.0:
                    strip.putpixel((px, frame * size + py), ARC_COLOUR + (int(round(amount * 255.0)),))
    return strip


# ---------------------------------------------------------------------------
# Output meter: 31 frames of 128 x 128; only a band of 18 rows is drawn
# ---------------------------------------------------------------------------
METER_FRAMES = 31
METER_SIZE = 128
METER_BAR_ROWS = (55, 72)
METER_FILL_ROWS = (59, 69)
METER_FILL_FIRST = 3
METER_FILL_LAST = 125
METER_BAR_COLOUR = rgb(0xff3b3b3b)
METER_GREEN = rgb(0xffa4fb44)
METER_ORANGE = rgb(0xfff7a831)
METER_RED = rgb(0xfff34747)


def meter_colour(column):
    if column <= 42 or 46 <= column <= 50:
        return METER_GREEN
    if 43 <= column <= 45 or 51 <= column <= 77 or 80 <= column <= 85:
        return METER_ORANGE
    return METER_RED


def meter_last_column(frame):
    """Last lit column of a frame; frame 0 lights none."""
    span = METER_FILL_LAST - METER_FILL_FIRST
    return int(math.floor(METER_FILL_FIRST + span * frame / (METER_FRAMES - 1) + 0.5))


def make_meter():
    size = METER_SIZE
    strip = Image.new("RGBA", (size, size * METER_FRAMES), TRANSPARENT)
    draw = ImageDraw.Draw(strip)
    for frame in range(METER_FRAMES):
        top = frame * size
        draw.rectangle((0, top + METER_BAR_ROWS[0], size - 1, top + METER_BAR_ROWS[1]), fill=METER_BAR_COLOUR + (255,))
        if frame == 0:
            continue
        for column in range(METER_FILL_FIRST, meter_last_column(frame) + 1):
            draw.line((column, top + METER_FILL_ROWS[0], column, top + METER_FILL_ROWS[1]), fill=meter_colour(column) + (255,))
    return strip


# ---------------------------------------------------------------------------
# Slider thumb: 49 x 154, full width at both ends with a narrow stem between
# ---------------------------------------------------------------------------
THUMB_WIDTH = 49
THUMB_HEIGHT = 154
THUMB_STEM = (19.0, 29.0)  # left and right edges: columns 19 to 28
THUMB_STEM_ROWS = (40.0, 117.0)  # rows 40 to 116
THUMB_COLOUR = rgb(0xffe8e8e8)


def thumb_edges(y):
    """Left and right edges of the thumb at height y (pixel units)."""
    top, bottom = THUMB_STEM_ROWS
    if y < top:
        t = y / top
    elif y > bottom:
        t = (THUMB_HEIGHT - y) / (THUMB_HEIGHT - bottom)
    else:
        t = 1.0
    left = THUMB_STEM[0] * t
    right = THUMB_WIDTH + (THUMB_STEM[1] - THUMB_WIDTH) * t
    return left, right


def make_thumb():
    def inside(x, y):
        left, right = thumb_edges(y)
        return left <= x <= right

    pixels = []
    for py in range(THUMB_HEIGHT):
        for px in range(THUMB_WIDTH):
            amount = coverage(px, py, inside, 8)
            pixels.append(THUMB_COLOUR + (int(round(amount * 255.0)),) if amount > 0.0 else TRANSPARENT)
    image = Image.new("RGBA", (THUMB_WIDTH, THUMB_HEIGHT))
    image.putdata(pixels)
    return image


# ---------------------------------------------------------------------------
# Waveform icon sheets: rows sine, triangle, square, sawtooth
# ---------------------------------------------------------------------------
SUPERSAMPLE = 8


def wave_points(shape, cycles, x0, x1, centre, amplitude):
    """The outline of one waveform as a polyline from x0 to x1; y grows down,
    so a positive value is drawn above the centre line."""
    def at(phase):
        x = x0 + (x1 - x0) * phase / cycles
        return x

    points = []
    if shape == "sine":
        steps = int(cycles * 96)
        for k in range(steps + 1):
            phase = cycles * k / steps
            points.append((at(phase), centre - amplitude * math.sin(2.0 * math.pi * phase)))
    elif shape == "triangle":
        # Corners every quarter cycle: 0, +1, 0, -1, 0 ...
        values = [0.0, 1.0, 0.0, -1.0]
        quarter = 0
        while quarter / 4.0 <= cycles + 1e-9:
            points.append((at(quarter / 4.0), centre - amplitude * values[quarter % 4]))
            quarter += 1
    elif shape == "square":
        # High for the first half of each cycle, low for the second.
        half = 0
        while half / 2.0 < cycles - 1e-9:
            level = 1.0 if half % 2 == 0 else -1.0
            start = half / 2.0
            end = min(cycles, start + 0.5)
            points.append((at(start), centre - amplitude * level))
            points.append((at(end), centre - amplitude * level))
            half += 1
    elif shape == "sawtooth":
        # Rises from the centre line, drops straight down at mid-cycle.
        points.append((at(0.0), centre))
        drop = 0.5
        while drop < cycles - 1e-9:
            points.append((at(drop), centre - amplitude))
            points.append((at(drop), centre + amplitude))
            drop += 1.0
        ramp = (cycles + 0.5) % 1.0
        # Ending exactly at a drop: the ramp has reached its top.
        end_value = 1.0 if ramp < 1e-9 else 2.0 * ramp - 1.0
        points.append((at(cycles), centre - amplitude * end_value))
    else:
        raise ValueError(shape)
    return points


def stroke_mask(width, height, strokes):
    """An alpha mask of round-capped polylines, drawn large and then scaled
    down by area averaging for smooth edges. strokes: (points, thickness)."""
    big = Image.new("L", (width * SUPERSAMPLE, height * SUPERSAMPLE), 0)
    draw = ImageDraw.Draw(big)
    for points, thickness in strokes:
        scaled = [(x * SUPERSAMPLE, y * SUPERSAMPLE) for x, y in points]
        w = int(round(thickness * SUPERSAMPLE))
        draw.line(scaled, fill=255, width=w, joint="curve")
        r = w / 2.0
        for x, y in (scaled[0], scaled[-1]):
            draw.ellipse((x - r, y - r, x + r, y + r), fill=255)
    return big.resize((width, height), Image.BOX)


def colour_with_mask(mask, colour):
    image = Image.new("RGBA", mask.size, colour + (0,))
    image.putalpha(mask)
    # Pixels that the mask leaves out are plain transparent.
    pixels = [p if p[3] > 0 else TRANSPARENT for p in image.getdata()]
    image.putdata(pixels)
    return image


WAVE_ROWS = ("sine", "triangle", "square", "sawtooth")


def make_wave_sheet(width, row_height, cycles, thickness, margin):
    height = row_height * len(WAVE_ROWS)
    strokes = []
    half = thickness / 2.0
    for row, shape in enumerate(WAVE_ROWS):
        centre = row * row_height + row_height / 2.0
        amplitude = row_height / 2.0 - half - margin
        points = wave_points(shape, cycles, half + margin, width - half - margin, centre, amplitude)
        strokes.append((points, thickness))
    return colour_with_mask(stroke_mask(width, height, strokes), (0, 0, 0))


# ---------------------------------------------------------------------------
# Emblem: a ring with a tail, crossed by one cycle of a sine wave
# ---------------------------------------------------------------------------
EMBLEM_COLOUR = rgb(0xffe6af2f)


def make_emblem(size):
    s = float(size)
    centre = s * 0.47
    ring_radius = s * 0.36
    ring_thickness = max(2.0, s * 0.085)
    wave_thickness = max(2.0, s * 0.06)

    tail = [(centre + ring_radius * 0.5, centre + ring_radius * 0.5),
            (centre + ring_radius * 1.05, centre + ring_radius * 1.05)]

    wave = []
    span = ring_radius * 0.72
    for k in range(97):
        t = k / 96.0
        wave.append((centre - span + 2.0 * span * t, centre - ring_radius * 0.4 * math.sin(2.0 * math.pi * t)))

    mask = stroke_mask(size, size, [(tail, ring_thickness), (wave, wave_thickness)])

    # The ring, drawn as one closed outline.
    big = Image.new("L", (size * SUPERSAMPLE, size * SUPERSAMPLE), 0)
    outer = (ring_radius + ring_thickness / 2.0) * SUPERSAMPLE
    c = centre * SUPERSAMPLE
    ImageDraw.Draw(big).ellipse((c - outer, c - outer, c + outer, c + outer), outline=255,
                                width=int(round(ring_thickness * SUPERSAMPLE)))
    ring = big.resize((size, size), Image.BOX)
    mask = ImageChops.lighter(mask, ring)
    return colour_with_mask(mask, EMBLEM_COLOUR)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, os.pardir, "resources")
    os.makedirs(folder, exist_ok=True)

    save(make_wave_sheet(1094, 190, 3.5, 9.0, 12.0), folder, "waves.png")
    save(make_wave_sheet(30, 21, 1.5, 3.0, 1.0), folder, "wavessmall.png")
    save(make_thumb(), folder, "SliderThumb.png")
    save(make_meter(), folder, "Volume.png")
    save(make_knob_body(), folder, "QualeKnob.png")
    save(make_knob_arc(), folder, "QualeKnob2.png")
    save(make_emblem(64), folder, "small.png")
    save(make_emblem(256), folder, "large.png")


if __name__ == "__main__":
    main()
