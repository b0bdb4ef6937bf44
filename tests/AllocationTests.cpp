// The audio thread must not touch the heap once it is warm: processBlock,
// with host notes arriving, starting, stealing and releasing voices, makes
// no allocation. The test executable routes the C allocator through
// counters here (the framework's containers allocate with malloc and
// realloc, operator new goes through malloc too); a thread counts only while
// it has switched counting on.

#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define QUALEN_SANITIZED 1
#endif
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUALEN_SANITIZED 1
#endif

// The sanitizers bring allocators of their own; glibc names its own
// entry points, which the counting ones hand on to.
#if defined(__GLIBC__) && ! defined(QUALEN_SANITIZED)
#define QUALEN_COUNTS_ALLOCATIONS 1

namespace
{
thread_local bool t_counting = false;
thread_local long t_allocations = 0;
thread_local size_t t_largest = 0;

inline void noteAllocation (size_t size) noexcept
{
    if (t_counting)
    {
        ++t_allocations;
        t_largest = std::max (t_largest, size);
    }
}
} // namespace

extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
void __libc_free (void*);

void* malloc (size_t size)
{
    noteAllocation (size);
    return __libc_malloc (size);
}

void* calloc (size_t count, size_t size)
{
    noteAllocation (count > 0 && size > SIZE_MAX / count ? SIZE_MAX : count * size);
    return __libc_calloc (count, size);
}

void* realloc (void* block, size_t size)
{
    noteAllocation (size);
    return __libc_realloc (block, size);
}

void* memalign (size_t alignment, size_t size)
{
    noteAllocation (size);
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (size_t alignment, size_t size)
{
    noteAllocation (size);
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** result, size_t alignment, size_t size)
{
    if (alignment == 0 || (alignment & (alignment - 1)) != 0 || alignment % sizeof (void*) != 0)
        return EINVAL;

    noteAllocation (size);
    auto* block = __libc_memalign (alignment, size);
    if (block == nullptr)
        return ENOMEM;

    *result = block;
    return 0;
}

void free (void* block)
{
    __libc_free (block);
}
}
#endif

using namespace testing_helpers;

namespace
{
// Counts the calling thread's allocations while it lives.
struct AllocationCounter
{
    AllocationCounter()
    {
#if QUALEN_COUNTS_ALLOCATIONS
        t_allocations = 0;
        t_largest = 0;
        t_counting = true;
#endif
    }

    ~AllocationCounter() { stop(); }

    long stop()
    {
#if QUALEN_COUNTS_ALLOCATIONS
        t_counting = false;
        return t_allocations;
#else
        return 0;
#endif
    }

    // The size of the largest single block asked for so far.
    size_t largest() const
    {
#if QUALEN_COUNTS_ALLOCATIONS
        return t_largest;
#else
        return 0;
#endif
    }
};
} // namespace

TEST (Allocation, TheCounterSeesTheFrameworksAllocations)
{
#if ! QUALEN_COUNTS_ALLOCATIONS
    GTEST_SKIP() << "allocations are counted only with glibc's allocator";
#else
    // A heap block of the framework (malloc) and a growing array (realloc)
    // both show: the counter would catch them on the audio thread.
    AllocationCounter counter;
    {
        juce::HeapBlock<float> block (1000);
        juce::MidiBuffer midi;
        for (int i = 0; i < 200; ++i)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), i);
        auto text = std::make_unique<juce::String> ("a string long enough to need the heap");
        juce::ignoreUnused (block, text);
    }
    EXPECT_GE (counter.stop(), 3);
#endif
}

TEST (Allocation, ProcessBlockAllocatesNothingOnceWarm)
{
#if ! QUALEN_COUNTS_ALLOCATIONS
    GTEST_SKIP() << "allocations are counted only with glibc's allocator";
#else
    for (auto heavy : { false, true })
    {
        SCOPED_TRACE (heavy ? "heavy settings" : "start-up settings");

        auto p = makeProcessor();
        if (heavy)
        {
            setParameter (*p, ParameterIDs::pulsewidth, -50.0f);
            setParameter (*p, ParameterIDs::bitcrusher, 50.0f);
            setParameter (*p, ParameterIDs::vibratoIntensity, 50.0f);
        }

        Renderer r (*p);
        juce::AudioBuffer<float> buffer (2, r.blockSize);

        // The host's MIDI buffer is the host's: it is filled before the call
        // and keeps its storage from block to block, as hosts keep theirs.
        juce::MidiBuffer hostMidi;
        hostMidi.ensureSize (4096);

        // Each block: two new notes from the host and the release of the two
        // it started two blocks before, at spread-out positions; every fourth
        // block a key of the on-screen keyboard goes down, and up again two
        // blocks later (the keyboard is played from the message thread, so
        // outside the counted call; the block then takes its notes and hands
        // the keyboard's events on into the host's buffer). With the releases
        // still sounding that keeps about 27 voices busy.
        auto fillBlock = [&hostMidi, &p] (int block)
        {
            hostMidi.clear();
            for (int k = 0; k < 2; ++k)
            {
                hostMidi.addEvent (juce::MidiMessage::noteOn (1, 36 + (2 * block + k) % 50, 0.4f + 0.3f * (float) k), (block * 97 + k * 211) % 512);
                if (block >= 2)
                    hostMidi.addEvent (juce::MidiMessage::noteOff (1, 36 + (2 * (block - 2) + k) % 50), (block * 53 + k * 101) % 512);
            }

            if (block % 4 == 0)
                p->m_keyboardState.noteOn (2, 90 + (block / 4) % 10, 0.8f);
            else if (block % 4 == 2)
                p->m_keyboardState.noteOff (2, 90 + (block / 4) % 10, 0.0f);
        };

        auto process = [&]
        {
            const juce::ScopedLock sl (p->getCallbackLock());
            p->processBlock (buffer, hostMidi);
        };

        // Warm-up: the queues grow to what a block of this many notes needs.
        for (int block = 0; block < 20; ++block)
        {
            fillBlock (block);
            process();
        }

        long allocations = 0;
        float quietest = 1.0f;
        int fewestVoices = 32;

        for (int block = 20; block < 420; ++block)
        {
            fillBlock (block);
            {
                AllocationCounter counter;
                process();
                allocations += counter.stop();
            }

            // Notes really play all along.
            quietest = std::min (quietest, buffer.getMagnitude (0, buffer.getNumSamples()));
            int active = 0;
            for (int v = 0; v < p->m_synth.getNumVoices(); ++v)
                active += p->m_synth.getVoice (v)->isVoiceActive() ? 1 : 0;
            fewestVoices = std::min (fewestVoices, active);
        }

        EXPECT_EQ (allocations, 0);
        EXPECT_GT (quietest, 0.05f);
        EXPECT_GE (fewestVoices, 16);

        // The host bypasses the instrument for stretches of 20 blocks while
        // the notes go on: neither the bypassed blocks nor the ones after
        // them allocate.
        long bypassAllocations = 0;

        for (int block = 420; block < 580; ++block)
        {
            fillBlock (block);
            const auto bypassed = (block / 20) % 2 == 1;
            {
                AllocationCounter counter;
                const juce::ScopedLock sl (p->getCallbackLock());

                if (bypassed)
                    p->processBlockBypassed (buffer, hostMidi);
                else
                    p->processBlock (buffer, hostMidi);

                bypassAllocations += counter.stop();
            }

            if (bypassed)
            {
                ASSERT_EQ (buffer.getMagnitude (0, buffer.getNumSamples()), 0.0f) << block;
            }
        }

        EXPECT_EQ (bypassAllocations, 0);
    }
#endif
}

TEST (Allocation, FirstBlockAfterAPrepareTakesABurstOfNotesWithoutAllocating)
{
#if ! QUALEN_COUNTS_ALLOCATIONS
    GTEST_SKIP() << "allocations are counted only with glibc's allocator";
#else
    // A host that starts playback on a chord hands the very first block a
    // burst of notes; the notes wait in the collector for the next block.
    // Three such blocks: on the bypassed path the first two are bypassed and
    // the third, the first after the bypass, is processed.
    for (auto bypassed : { false, true })
    {
        SCOPED_TRACE (bypassed ? "bypassed" : "processed");

        auto p = makeProcessor();
        Renderer r (*p);
        juce::AudioBuffer<float> buffer (2, r.blockSize);

        juce::MidiBuffer hostMidi;
        hostMidi.ensureSize (4096);

        for (int block = 0; block < 3; ++block)
        {
            hostMidi.clear();
            for (int k = 0; k < 16; ++k)
                hostMidi.addEvent (juce::MidiMessage::noteOn (1 + k % 2, 40 + 3 * k + block, 0.8f), k * 31);

            AllocationCounter counter;
            {
                const juce::ScopedLock sl (p->getCallbackLock());

                if (bypassed && block < 2)
                    p->processBlockBypassed (buffer, hostMidi);
                else
                    p->processBlock (buffer, hostMidi);
            }
            EXPECT_EQ (counter.stop(), 0) << "block " << block;
        }
    }
#endif
}

TEST (Allocation, BinaryAttributesInARestoredStateAllocateNothingLarge)
{
#if ! QUALEN_COUNTS_ALLOCATIONS
    GTEST_SKIP() << "allocations are counted only with glibc's allocator";
#else
    // The framework's value tree decodes an attribute named "base64:..." as
    // binary data of the size its value claims, allocated up front. A
    // restore reads only the parameters' ids and values, so such claims,
    // wherever they stand, cost nothing.
    const std::string texts[] = {
        "<Parameters base64:x=\"-1.\"><PARAM id=\"volume\" value=\"-3\"/></Parameters>",
        "<Parameters base64:x=\"2000000000.\"><PARAM id=\"volume\" value=\"-3\"/></Parameters>",
        "<Parameters><PARAM id=\"volume\" value=\"-3\" base64:value=\"2000000000.\"/></Parameters>",
        "<Parameters><PARAM id=\"volume\" value=\"-3\"/><Other base64:a=\"2147483647.\" base64:b=\"4000000000.\"/></Parameters>",
    };

    for (const auto& text : texts)
    {
        SCOPED_TRACE (text);

        auto p = makeProcessor();
        const auto blob = blobFromText (text);

        AllocationCounter counter;
        p->setStateInformation (blob.getData(), (int) blob.getSize());
        EXPECT_LT (counter.largest(), (size_t) 1024 * 1024);
        counter.stop();

        EXPECT_FLOAT_EQ (getParameter (*p, ParameterIDs::volume), -3.0f);
    }
#endif
}
