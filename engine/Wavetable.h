#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

// One stored cycle of a waveform, read with phase distortion, mirroring and
// linear interpolation. Immutable once its generator has returned, so any
// number of voices may read it without locking.
class Wavetable
{
public:
    explicit Wavetable (uint32_t tableSize);
    Wavetable (uint32_t tableSize, const juce::AudioBuffer<float>& samples);

    // phase is in table samples, 0 <= phase < size; exponent 1 reads the
    // cycle undistorted; mirror reads it backwards (negated when
    // invertOnMirror is set).
    float getSample (const float* samples, float phase, float exponent, bool mirror) const noexcept
    {
        return Reader (*this, samples, exponent, mirror).read (phase);
    }

    // Reads one table many times with the same exponent and mirror flag, as a
    // voice does within one block. What stays the same from read to read is
    // worked out once, and each step is done the cheapest way that gives the
    // very same float:
    //  - for a size that is a power of two, phase / size and
    //    phase * (1 / size) are the same number;
    //  - powf (t, 1) returns t itself, so exponent 1 skips the call;
    //  - the index wrap needs no division when the index is below twice the
    //    size (or when the size is a power of two).
    class Reader
    {
    public:
        Reader (const Wavetable& table, const float* samples, float exponent, bool mirror) noexcept
            : m_samples (samples),
              m_size (table.size),
              m_n ((float) table.size),
              m_reciprocal (1.0f / m_n),
              m_exponent (exponent),
              m_powerOfTwo (table.size != 0 && (table.size & (table.size - 1)) == 0),
              m_distort (! juce::exactlyEqual (exponent, 1.0f)),
              m_mirror (mirror),
              m_negate (mirror && table.invertOnMirror)
        {
        }

        // The position in table samples that the phase reads, after the
        // phase distortion: 0 <= x <= size for 0 <= phase < size.
        float position (float phase) const noexcept
        {
            auto t = m_powerOfTwo ? phase * m_reciprocal : phase / m_n;

            if (m_mirror)
                t = 1.0f - t;

            const auto w = m_distort ? powf (t, m_exponent) : t;
            return w * m_n;
        }

        // The linearly interpolated sample at position x; the sample after
        // the last one is the first.
        float sampleAt (float x) const noexcept
        {
            const auto s = interpolate (x);
            return m_negate ? -s : s;
        }

        float read (float phase) const noexcept { return sampleAt (position (phase)); }

        // read() for each of count phases. The reads do not depend on each
        // other, so the processor overlaps them.
        void readAll (const float* phases, float* results, int count) const noexcept
        {
            if (m_powerOfTwo && m_distort)
                m_mirror ? readAllOfPowerOfTwo<true, true> (phases, results, count)
                         : readAllOfPowerOfTwo<true, false> (phases, results, count);
            else if (m_powerOfTwo)
                m_mirror ? readAllOfPowerOfTwo<false, true> (phases, results, count)
                         : readAllOfPowerOfTwo<false, false> (phases, results, count);
            else
                for (int k = 0; k < count; ++k)
                    results[k] = read (phases[k]);
        }

    private:
        // read() for a size that is a power of two, with the distortion and
        // mirror flags fixed, so the loop carries no tests.
        template <bool distort, bool mirror>
        void readAllOfPowerOfTwo (const float* phases, float* results, int count) const noexcept
        {
            // First the distorted positions w alone, so that one powf call
            // follows the other with nothing in between to wait for.
            for (int k = 0; k < count; ++k)
            {
                auto t = phases[k] * m_reciprocal;

                if constexpr (mirror)
                    t = 1.0f - t;

                if constexpr (distort)
                    results[k] = powf (t, m_exponent);
                else
                    results[k] = t;
            }

            interpolateAllOfPowerOfTwo (results, count);

            if (m_negate)
                for (int k = 0; k < count; ++k)
                    results[k] = -results[k];
        }

        float interpolate (float x) const noexcept
        {
            const auto whole = std::trunc (x);
            const auto i0 = wrap ((uint32_t) (int64_t) whole);
            const auto i1 = wrap ((uint32_t) (int64_t) (x + 1.0f));
            const auto frac = x - whole;

            return (1.0f - frac) * m_samples[i0] + frac * m_samples[i1];
        }

        // Steps 4 to 7 for each w in place. The positions, indices and
        // fractions go four at a time: for |x| < 2^30 the truncation toward
        // zero is the integer conversion with the sign of x put back (-0 for
        // -1 < x <= -0), and the indices wrap with the mask. Only the two
        // table look-ups go one by one. Runs with a position outside that
        // range (or NaN) read one by one.
        void interpolateAllOfPowerOfTwo (float* values, int count) const noexcept
        {
            constexpr int chunk = 64;
            constexpr uint32_t magnitudeBits = 0x7fffffffu;
            constexpr uint32_t limitBits = 0x4e800000u; // 2^30
            const auto mask = (int32_t) (m_size - 1);

            int32_t lower[chunk], upper[chunk];
            float fractions[chunk], first[chunk], second[chunk];

            for (int start = 0; start < count; start += chunk)
            {
                const auto length = count - start < chunk ? count - start : chunk;
                auto* w = values + start;
                uint32_t outside = 0;

                // The range test works on the bits, so that the loop has no
                // branch: a position outside it (or NaN) becomes 0 here and
                // sends the run down the one-by-one way.
                for (int k = 0; k < length; ++k)
                {
                    const auto x = w[k] * m_n;
                    const auto bits = toBits (x);
                    const auto keep = 0u - (uint32_t) ((bits & magnitudeBits) < limitBits);
                    outside |= ~keep;

                    const auto safe = fromBits (bits & keep);
                    const auto whole = (int32_t) safe;
                    lower[k] = whole & mask;
                    upper[k] = (int32_t) (safe + 1.0f) & mask;
                    fractions[k] = safe - std::copysign ((float) whole, safe);
                }

                if (outside != 0)
                {
                    for (int k = 0; k < length; ++k)
                        w[k] = interpolate (w[k] * m_n);

                    continue;
                }

                for (int k = 0; k < length; ++k)
                {
                    first[k] = m_samples[lower[k]];
                    second[k] = m_samples[upper[k]];
                }

                for (int k = 0; k < length; ++k)
                    w[k] = (1.0f - fractions[k]) * first[k] + fractions[k] * second[k];
            }
        }

        static uint32_t toBits (float f) noexcept
        {
            uint32_t b;
            std::memcpy (&b, &f, sizeof (b));
            return b;
        }

        static float fromBits (uint32_t b) noexcept
        {
            float f;
            std::memcpy (&f, &b, sizeof (f));
            return f;
        }

        uint32_t wrap (uint32_t index) const noexcept
        {
            if (m_powerOfTwo)
                return index & (m_size - 1);

            if ((uint64_t) index < 2 * (uint64_t) m_size)
                return index >= m_size ? index - m_size : index;

            return index % m_size;
        }

        const float* m_samples;
        uint32_t m_size;
        float m_n;
        float m_reciprocal;
        float m_exponent;
        bool m_powerOfTwo;
        bool m_distort;
        bool m_mirror;
        bool m_negate;
    };

    uint32_t size;
    juce::AudioBuffer<float> buffer;
    bool invertOnMirror = false;
};

std::shared_ptr<Wavetable> createSinWavetable (int size);
std::shared_ptr<Wavetable> createTriangleWavetable (int size);
std::shared_ptr<Wavetable> createSawtoothWavetable (int size);
std::shared_ptr<Wavetable> createSquareWavetable (int size);

// The generator of a shape code (0 square, 1 sawtooth, 2 triangle, 3 sine).
std::shared_ptr<Wavetable> createWavetableForShape (int shape, int size);
