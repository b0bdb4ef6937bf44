/*
 * Fills one-cycle tables of four shapes, each sampled at size evenly spaced points across one
 * cycle. Sawtooth, square and sine negate when read mirrored; the triangle reads the same
 * backwards and does not. An unknown shape code gives an empty pointer.
 */
#include "Wavetable.h"

#include "ParameterIDs.h"

#include <cmath>

Wavetable::Wavetable (uint32_t tableSize)
    : size (tableSize),
      buffer (1, (int) tableSize)
{
    buffer.clear();
}

Wavetable::Wavetable (uint32_t tableSize, const juce::AudioBuffer<float>& samples)
    : size (tableSize),
      buffer (samples)
{
}

std::shared_ptr<Wavetable> createSawtoothWavetable (int size)
{
    auto table = std::make_shared<Wavetable> ((uint32_t) size);
    table->invertOnMirror = true;

    auto* samples = table->buffer.getWritePointer (0);
    for (int i = 0; i < size; ++i)
        samples[i] = ((float) i / (float) size) * 2.0f - 1.0f;

    return table;
}

std::shared_ptr<Wavetable> createSquareWavetable (int size)
{
    auto saw = createSawtoothWavetable (size);
    // Copies the ramp, then rewrites the copy in place.
    auto table = std::make_shared<Wavetable> (saw->size, saw->buffer);
    saw.reset();
    table->invertOnMirror = true;

    auto* samples = table->buffer.getWritePointer (0);
    for (int i = 0; i < size; ++i)
        samples[i] = 2.0f * std::floor (samples[i]) + 1.0f;

    return table;
}

std::shared_ptr<Wavetable> createTriangleWavetable (int size)
{
    auto table = std::make_shared<Wavetable> ((uint32_t) size);
    table->invertOnMirror = false;

    auto* samples = table->buffer.getWritePointer (0);
    for (int i = 0; i < size; ++i)
        samples[i] = std::abs (((float) i / (float) size) * 2.0f - 1.0f) * 2.0f - 1.0f;

    return table;
}

std::shared_ptr<Wavetable> createSinWavetable (int size)
{
    auto table = std::make_shared<Wavetable> ((uint32_t) size);
    table->invertOnMirror = true;

    auto* samples = table->buffer.getWritePointer (0);
    for (int i = 0; i < size; ++i)
        samples[i] = sinf (((float) i * 6.2831855f) / (float) size);

    return table;
}

std::shared_ptr<Wavetable> createWavetableForShape (int shape, int size)
{
    switch (shape)
    {
        case WaveShape::square:   return createSquareWavetable (size);
        case WaveShape::sawtooth: return createSawtoothWavetable (size);
        case WaveShape::triangle: return createTriangleWavetable (size);
        case WaveShape::sine:     return createSinWavetable (size);
        default:                  break;
    }

    return {};
}
