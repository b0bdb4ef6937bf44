/*
 * Tests how the processor saves and restores its state, how a state's text is checked before the
 * framework's XML reader sees it, and how factory presets are listed and loaded from a folder. The
 * helpers put every parameter away from its defaults, save through getStateInformation, restore
 * through setStateInformation, and then compare the whole parameter map, rendered audio and a
 * second save byte for byte. Restores of hostile blobs run on a small-stack thread with a
 * deadline, so a hang ends the run under the case's name. The blob these tests take apart is a
 * four-byte magic, a little-endian 32-bit text length, the text, then one zero byte. The preset
 * tests write a list file and numbered preset blobs into a temporary folder and build a processor
 * over it.
 */
#include "TestHelpers.h"

#include "engine/StateText.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace testing_helpers;

namespace
{
namespace ids = ParameterIDs;

using Values = std::map<std::string, float>;

// Reads each parameter in its own units, keyed by id. A std::map keeps the keys sorted, so two
// processors compare with one equality whatever the order of ids::all, and that equality compares
// the floats exactly.
Values allValues (QualeAudioProcessor& p)
{
    Values values;
    for (auto* id : ids::all)
        values[id] = getParameter (p, id);
    return values;
}

// Puts every parameter away from its start-up value and its declared
// default, so a restore that misses one shows.
void setNonDefaultValues (QualeAudioProcessor& p)
{
    // The values avoid whole steps where they can, so a restore that reads them back rounded or
    // normalised shows as a mismatch.
    setParameter (p, ids::bitcrusher, 37.0f);
    setParameter (p, ids::attack, 0.02f);
    setParameter (p, ids::decay, 0.5f);
    setParameter (p, ids::sustain, 60.0f);
    setParameter (p, ids::release, 0.25f);
    // The shapes are separate switches: this turns square off and saw on, so both must come back
    // from the state.
    setParameter (p, ids::oscShapeSquare, 0.0f);
    setParameter (p, ids::oscShapeSaw, 1.0f);
    setParameter (p, ids::lfoShapeTriangle, 0.0f);
    setParameter (p, ids::lfoShapeSine, 1.0f);
    setParameter (p, ids::monophonic, 1.0f);
    setParameter (p, ids::disableVelocity, 1.0f);
    // Fractional values in the parameter's units; BlobFollowsTheLayout checks that the text stores
    // -6.3 and -35.2 themselves, not a 0..1 position.
    setParameter (p, ids::volume, -6.3f);
    setParameter (p, ids::vibratoIntensity, 40.0f);
    setParameter (p, ids::vibratoFreq, 7.5f);
    setParameter (p, ids::pulsewidth, -35.2f);
}

// A fresh block on every call, so equal saves mean equal bytes. Whether getStateInformation
// replaces or appends is checked separately, with a block that is prefilled.
juce::MemoryBlock saveState (QualeAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

void restoreState (QualeAudioProcessor& p, const juce::MemoryBlock& block)
{
    // The size is narrowed to int, as the processor's interface takes it; the largest blob here is
    // about 64 MB, well inside that range.
    p.setStateInformation (block.getData(), (int) block.getSize());
}

// Restores on a thread with a 256 KB stack, as hosts that restore on worker
// threads may. A restore that has not returned by the deadline ends the whole
// run at once, naming the case, rather than leaving it to hang until the test
// runner gives up.
void restoreOnSmallStack (QualeAudioProcessor& p, const juce::MemoryBlock& block, const char* caseName)
{
    // The thread holds references, not copies: the processor and blob are the caller's and outlive
    // it because this function either waits for the thread to end or ends the process.
    struct Restorer final : juce::Thread
    {
        // juce::Thread's second argument is the stack size in bytes, 256 * 1024 = 262,144. A
        // reader that recursed once per nesting level would run out of it on the 50,000-level
        // case.
        Restorer (QualeAudioProcessor& processorToRestore, const juce::MemoryBlock& blobToRestore)
            : juce::Thread ("state restore", 256 * 1024),
              processor (processorToRestore),
              blob (blobToRestore)
        {
        }

        // The restore itself runs only on this thread; the test thread just waits.
        void run() override { restoreState (processor, blob); }

        QualeAudioProcessor& processor;
        const juce::MemoryBlock& blob;
    };

    // 15,000 ms, printed below as deadlineMs / 1000 = 15 s.
    constexpr int deadlineMs = 15000;

    Restorer restorer (p, block);
    // ASSERT_TRUE in a void helper returns from this helper only; the caller then goes on to check
    // a processor that was never restored, so the failure also shows in its comparisons.
    ASSERT_TRUE (restorer.startThread());

    // False means the thread is still inside the restore. Returning would destroy restorer, and
    // with it the references the running thread uses, so the process is ended instead.
    if (! restorer.waitForThreadToExit (deadlineMs))
    {
        std::fprintf (stderr, "\n*** the restore of \"%s\" has not returned after %d s\n", caseName, deadlineMs / 1000);
        // Flushed by hand because _Exit below does not flush stdio buffers.
        std::fflush (stderr);
        // std::_Exit runs no destructors and no exit handlers, so nothing waits on the stuck
        // thread; exit code 1 makes the runner report a failure.
        std::_Exit (1);
    }
}

// Assembles the four bytes least significant first, whatever the host's byte order. The magic's
// bytes therefore read as 0x21324356, the number BlobFollowsTheLayout compares with. The caller
// keeps offset + 4 within the block.
uint32_t readLittleEndian32 (const juce::MemoryBlock& block, size_t offset)
{
    const auto* bytes = static_cast<const uint8_t*> (block.getData()) + offset;
    return (uint32_t) bytes[0] | ((uint32_t) bytes[1] << 8) | ((uint32_t) bytes[2] << 16) | ((uint32_t) bytes[3] << 24);
}

// Writes the low byte first, the inverse of readLittleEndian32: 0x80000000 becomes bytes 00 00 00
// 80, which sets only the top bit of the last one.
void writeLittleEndian32 (juce::MemoryBlock& block, size_t offset, uint32_t value)
{
    auto* bytes = static_cast<uint8_t*> (block.getData()) + offset;
    for (int i = 0; i < 4; ++i)
        bytes[i] = (uint8_t) (value >> (8 * i));
}

std::string textOf (const juce::MemoryBlock& blob)
{
    // Takes as many bytes after the 8-byte header as the length field claims, so the trailing zero
    // is left out. Used on blobs whose length matches their data, such as the processor's own
    // saves.
    return std::string (static_cast<const char*> (blob.getData()) + 8, readLittleEndian32 (blob, 4));
}

std::string replaceAll (std::string text, const std::string& from, const std::string& to)
{
    // Each search resumes after the inserted text, so a replacement that contains what it replaces
    // is not replaced again. "?> <Parameters" becomes "?> <?tool version=\"1\"?> <Parameters",
    // which ends in the searched text; resuming at pos + to.size() steps past it and the loop
    // ends.
    for (auto pos = text.find (from); pos != std::string::npos; pos = text.find (from, pos + to.size()))
        text.replace (pos, from.size(), to);
    return text;
}

std::string repeated (const std::string& piece, size_t times)
{
    std::string text;
    // One allocation up front; the million-reference and 50,000-level cases would otherwise grow
    // the string many times. Zero times gives an empty string.
    text.reserve (piece.size() * times);
    for (size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

float declaredDefault (QualeAudioProcessor& p, const char* id)
{
    // The id must name an existing parameter; the pointer is used without a check.
    auto* parameter = p.m_parameters.getParameter (id);
    // getDefaultValue is normalised to 0..1; convertFrom0to1 maps it back into the parameter's
    // units, which is what getParameter reports and what an element without a value restores to.
    return parameter->convertFrom0to1 (parameter->getDefaultValue());
}

// A folder below the temporary directory, removed with everything in it.
struct TemporaryFolder
{
    // EXPECT rather than ASSERT, since a constructor cannot return from the test; a failure is
    // recorded and the case goes on with a folder that may be missing.
    TemporaryFolder() { EXPECT_TRUE (temporary.getFile().createDirectory().wasOk()); }

    // Names a file in the folder without creating it.
    juce::File file (const juce::String& name) const { return temporary.getFile().getChildFile (name); }
    juce::File folder() const { return temporary.getFile(); }

    juce::TemporaryFile temporary;
};

void writeText (const juce::File& file, const std::string& text)
{
    // replaceWithData writes the bytes as given, with no encoding or line-end change; the UTF-16,
    // byte-order-mark and carriage-return list cases depend on that.
    ASSERT_TRUE (file.replaceWithData (text.data(), text.size()));
}

void writeBlob (const juce::File& file, const juce::MemoryBlock& blob)
{
    // A preset file holds exactly the bytes a save produced, so loading a program goes through the
    // same blob format as a host's restore.
    ASSERT_TRUE (file.replaceWithData (blob.getData(), blob.getSize()));
}

// Plays one note and returns channel 0 of what follows, rendered in
// one-sample blocks so the note starts on the same sample however long the
// host takes between blocks. With such blocks the note-on must reach the
// next block within 32 samples' time, or the message collector drops it as
// stale, so a few silent blocks first keep a slow first block (an
// instrumented build's, say) from losing it.
std::vector<float> playNote (QualeAudioProcessor& p, int numSamples)
{
    // A fresh renderer on each call, so the source and the restored processor are rendered from
    // the same starting point. 32 samples at 48 kHz is about 0.67 ms, the time within which the
    // note-on must arrive.
    Renderer renderer (p, 48000.0, 1);
    // The silent warm-up; any slowness of the first blocks falls here, before the note is queued.
    renderer.render (64);
    juce::MidiBuffer midi;
    // Channel 1, middle C, velocity 0.8, at sample 0 of the block below.
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 0);
    renderer.block (midi);
    // The note's first numSamples samples, channel 0 only.
    return renderer.render (numSamples);
}

// Counts every voice that reports itself active, including one still in its release, so a value of
// 0 means each voice has ended.
int activeVoices (QualeAudioProcessor& p)
{
    int count = 0;
    for (int i = 0; i < p.m_synth.getNumVoices(); ++i)
        count += p.m_synth.getVoice (i)->isVoiceActive() ? 1 : 0;
    return count;
}
} // namespace

//==============================================================================
TEST (SavedState, RoundTripRestoresEveryParameterAndTheSoundButNotTheProgram)
{
    auto source = makeProcessor();
    setNonDefaultValues (*source);
    const auto saved = allValues (*source);
    const auto blob = saveState (*source);

    // The restore must leave the current program alone: the blob holds parameters only, so the 3
    // set here must survive it.
    auto restored = makeProcessor();
    restored->setCurrentProgram (3);
    restoreState (*restored, blob);

    EXPECT_EQ (allValues (*restored), saved);
    EXPECT_EQ (restored->getCurrentProgram(), 3);

    // The restored values reach the engine, not just the parameter objects.
    const auto expected = playNote (*source, 4800);
    // 4800 samples at 48 kHz is 0.1 s, long enough for the envelope and vibrato settings to shape
    // the note.
    const auto actual = playNote (*restored, 4800);
    // Rules out a pass where both renders are silent and so equal.
    ASSERT_GT (rms (expected), 0.01f);
    // Vector equality compares each sample exactly, so any engine setting the restore failed to
    // pass on shows as a difference.
    EXPECT_EQ (actual, expected);

    // Saving the restored processor gives the same blob back.
    EXPECT_EQ (saveState (*restored), blob);
}

TEST (SavedState, SaveAfterARestoreThatLackedAnElementStillHoldsThatValue)
{
    // A restore without an element keeps the parameter's value; a save after
    // it must still write that value, or the next restore would fall back to
    // the declared default.
    auto p = makeProcessor();
    // Two values away from their defaults, so falling back to a default would show.
    setParameter (*p, ids::volume, -9.0f);
    setParameter (*p, ids::vibratoFreq, 33.0f);
    // The returned blob is dropped; only the save's effect on the processor matters, since the
    // restore below must not undo what it set up.
    saveState (*p); // a host saves now and then
    // A text naming attack alone; volume and vibratoFreq have no element in it and must keep -9
    // and 33.
    restoreState (*p, blobFromText ("<Parameters><PARAM id=\"attack\" value=\"0.5\"/></Parameters>"));
    ASSERT_FLOAT_EQ (getParameter (*p, ids::volume), -9.0f);

    const auto blob = saveState (*p);
    // The saved text is read back as XML to check each element on its own.
    const auto xml = juce::parseXML (juce::String (textOf (blob)));
    ASSERT_NE (xml, nullptr);
    // An element without a value would restore its parameter to the declared default in the next
    // instance, losing the -9 dB kept here.
    for (auto* element : xml->getChildIterator())
        EXPECT_TRUE (element->hasAttribute ("value")) << element->getStringAttribute ("id");

    auto next = makeProcessor();
    // A new instance starts from its own defaults, so only what the blob holds can make it match
    // p.
    restoreState (*next, blob);
    EXPECT_EQ (allValues (*next), allValues (*p));

    // An element without a value stands for the declared default; a save
    // writes that value even when the parameter already held it.
    setParameter (*p, ids::oscShapeSine, 0.0f);
    // As above, a save in between, whose blob is not needed.
    saveState (*p);
    // An element with an id but no value attribute; the unknown other attribute plays no part. The
    // restore takes the declared default, which here equals what the switch already holds.
    restoreState (*p, blobFromText ("<Parameters><PARAM id=\"oscShapeSine\" other=\"2\"/></Parameters>"));
    const auto again = juce::parseXML (juce::String (textOf (saveState (*p))));
    ASSERT_NE (again, nullptr);
    auto* element = again->getChildByAttribute ("id", ids::oscShapeSine);
    ASSERT_NE (element, nullptr);
    ASSERT_TRUE (element->hasAttribute ("value"));
    // The fallback of -1.0 matches neither switch position, so a missing or unreadable value fails
    // here instead of passing as 0.
    EXPECT_EQ (element->getDoubleAttribute ("value", -1.0), 0.0);
}

TEST (SavedState, EveryParameterReadsBackExactlyWhatTheStateHolds)
{
    // A host nudges each parameter to a normalised value that still rounds
    // to its saved value, restores, and expects the saved value back; a
    // note held meanwhile keeps sounding, since no value really changed.
    auto p = makeProcessor();
    setNonDefaultValues (*p);
    // Triangle off too, so the shapes include switches both off and on.
    setParameter (*p, ids::oscShapeTriangle, 0.0f); // some switches off, some on
    const auto blob = saveState (*p);
    const auto saved = allValues (*p);

    Renderer r (*p);
    // A held note; the checks at the end show whether the restore disturbed it.
    r.noteOn (60);
    r.block();
    ASSERT_EQ (activeVoices (*p), 1);

    std::map<std::string, float> expected;

    for (auto* id : ids::all)
    {
        auto* parameter = p->m_parameters.getParameter (id);
        // The normalised value before the nudge, the exact value the restore must put back.
        expected[id] = parameter->getValue();

        const auto isSwitch = dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr;
        const auto step = parameter->getNormalisableRange().interval;
        // For a switch, 0.57 or 0.43 stays on the same side of 0.5 and reads as the same position.
        // For a number, 0.4 of a step rounds back to the saved value: with a step of 1, 37 becomes
        // 37.4 and snaps to 37. With no step (interval 0) the nudge adds nothing.
        const auto nudged = isSwitch ? (saved.at (id) > 0.5f ? 0.57f : 0.43f)
                                     : parameter->convertTo0to1 (saved.at (id) + 0.4f * step);

        parameter->setValueNotifyingHost (nudged);
        // Exact equality: the nudge must not change the value in the parameter's units, only its
        // normalised position.
        ASSERT_EQ (getParameter (*p, id), saved.at (id)) << id;
        if (isSwitch) // a stepped number reads back snapped already
        {
            // Proves the nudge took effect, so the restore below has something to undo.
            ASSERT_NE (parameter->getValue(), expected[id]) << id;
        }
    }

    // Each parameter already reads its saved value; the restore must still write it.
    restoreState (*p, blob);

    for (auto* id : ids::all)
        EXPECT_EQ (p->m_parameters.getParameter (id)->getValue(), expected[id]) << id;

    EXPECT_EQ (allValues (*p), saved);
    // No value really changed, so nothing may stop the voice: a program that changes the envelope
    // stops sounding notes, as the last test shows.
    EXPECT_EQ (activeVoices (*p), 1);
    // Peak magnitude of channel 0 over the first 512 samples of the next block: the note still
    // sounds.
    EXPECT_GT (r.block().getMagnitude (0, 0, 512), 0.0f);
}

TEST (SavedState, BlobFollowsTheLayout)
{
    auto p = makeProcessor();
    setNonDefaultValues (*p);

    // Whatever the block held before is replaced.
    juce::MemoryBlock blob (20000, false);
    // 20,000 bytes of 0xab: a save that appended to, or wrote into, the block's old contents would
    // leave them in the blob.
    blob.fillWith (0xab);
    // The same call a host makes, with a block that is not empty.
    p->getStateInformation (blob);

    // At least 9 bytes: the 8-byte header and the trailing zero.
    ASSERT_GE (blob.getSize(), 9u);
    EXPECT_EQ (std::memcmp (blob.getData(), "VC2!", 4), 0);
    // The magic read as the little-endian length field is read, so both are decoded the same way.
    EXPECT_EQ (readLittleEndian32 (blob, 0), 0x21324356u);
    // Length = size - 9: a blob of 509 bytes holds 500 bytes of text.
    EXPECT_EQ (readLittleEndian32 (blob, 4), blob.getSize() - 9);
    EXPECT_EQ (blob[blob.getSize() - 1], 0);
    // Equal to a save into an empty block, so the old contents were replaced.
    EXPECT_EQ (blob, saveState (*p));

    const auto text = textOf (blob);
    EXPECT_EQ (text.find ('\0'), std::string::npos);
    // The whole text on one line; several restore cases edit it by replacing "?> <Parameters",
    // which relies on the single space after the declaration.
    EXPECT_EQ (text.find ('\n'), std::string::npos);
    // rfind at position 0 tests for a prefix: the declaration, one space, then the root.
    EXPECT_EQ (text.rfind ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters", 0), 0u) << text;

    const auto xml = juce::parseXML (juce::String::fromUTF8 (text.data(), (int) text.size()));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Parameters");
    // Exactly one element per parameter.
    ASSERT_EQ (xml->getNumChildElements(), ids::count);

    std::map<std::string, double> written;
    for (auto* element : xml->getChildIterator())
    {
        EXPECT_EQ (element->getTagName(), "PARAM");
        ASSERT_TRUE (element->hasAttribute ("value"));
        // Keyed by id, so two elements naming one parameter would collapse into one entry; the
        // size check after the loop catches that.
        written[element->getStringAttribute ("id").toStdString()] = element->getDoubleAttribute ("value");
    }

    // Each value in the parameter's own units, not normalised.
    ASSERT_EQ (written.size(), (size_t) ids::count);
    // EXPECT_FLOAT_EQ allows a few units in the last place, since the text holds a double that is
    // narrowed back to float here.
    for (auto* id : ids::all)
        EXPECT_FLOAT_EQ ((float) written.at (id), getParameter (*p, id)) << id;
    EXPECT_FLOAT_EQ ((float) written.at (ids::volume), -6.3f);
    EXPECT_FLOAT_EQ ((float) written.at (ids::pulsewidth), -35.2f);
}

TEST (SavedState, RestoreFailuresAndPartialBlobs)
{
    auto target = makeProcessor();
    // These four settings are the target's state; cases that restore the whole of goodBlob expect
    // targetValues, and the processor each case starts from differs in each of them.
    setParameter (*target, ids::volume, -3.0f);
    setParameter (*target, ids::attack, 1.5f);
    setParameter (*target, ids::oscShapeSquare, 0.0f);
    setParameter (*target, ids::oscShapeSine, 1.0f);
    const auto goodBlob = saveState (*target);
    // The good text is the base that the text-editing cases change one thing in.
    const auto goodText = textOf (goodBlob);
    const auto targetValues = allValues (*target);

    // The blob is taken by value, so goodBlob itself is never changed.
    auto withLength = [] (juce::MemoryBlock blob, uint32_t length)
    {
        writeLittleEndian32 (blob, 4, length);
        return blob;
    };

    // Copies the first size bytes; size must not exceed the blob's.
    auto truncated = [] (const juce::MemoryBlock& blob, size_t size)
    {
        return juce::MemoryBlock (blob.getData(), size);
    };

    auto wrongMagic = goodBlob;
    // Only the fourth byte of the magic changes, so the rest of the blob is a good state.
    static_cast<char*> (wrongMagic.getData())[3] = '?';

    struct Case
    {
        std::string name;
        juce::MemoryBlock blob;
        // Empty means every value stays as setNonDefaultValues left it: the blob was refused or
        // held nothing that applies.
        Values changes; // expected values that differ from before the restore
    };

    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

    // Nested as deep as a state may be: the root, one element, then inner
    // elements up to the given depth.
    const auto nestedTo = [] (size_t depth)
    {
        // The depth counts the root and the PARAM element, so depth - 2 inner levels: depth 5
        // gives the root, PARAM and three <a>. The depth must be at least 2.
        return blobFromText ("<Parameters><PARAM id=\"volume\" value=\"-3\">" + repeated ("<a>", depth - 2) + repeated ("</a>", depth - 2)
                             + "</PARAM></Parameters>");
    };

    std::string distinctNames = "<Parameters><PARAM id=\"volume\" value=\"-3\"/>";
    // With the root and the volume element this makes maxElements + 2 elements, all of different
    // names.
    for (int i = 0; i < StateText::maxElements; ++i)
        distinctNames += "<e" + std::to_string (i) + "/>";
    distinctNames += "</Parameters>";

    // Text and CDATA sections in turn, each piece an object of its own.
    const auto textPieces = [] (size_t count)
    {
        std::string text = "<Parameters><PARAM id=\"volume\" value=\"-3\"/>";
        // "t" is 1 byte and "<![CDATA[c]]>" is 13, 7 bytes a piece on average; so 64 * 1024 * 1024
        // / 7 = 9,586,980 pieces make about 64 MB of text.
        for (size_t i = 0; i < count; ++i)
            text += i % 2 == 0 ? "t" : "<![CDATA[c]]>";
        return blobFromText (text + "</Parameters>");
    };

    // What a save writes differently from how the text spelled it, or adds.
    const std::string letters = repeated ("\xd0\x96", 18); // 18 Cyrillic letters, raw
    std::string manyElements = "<Parameters><PARAM id=\"volume\" value=\"-3\"/>";
    // With the root and the volume element this makes exactly maxElements elements: the root, one
    // PARAM and maxElements - 2 empty <e/>, the most the check allows.
    for (int i = 2; i < StateText::maxElements; ++i)
        manyElements += "<e/>";
    manyElements += "</Parameters>";
    std::string manyAttributes = "<Parameters";
    // The root gets maxAttributes - 1 attributes; the PARAM element's id makes maxAttributes. That
    // element has no value, so volume goes to its declared default.
    for (int i = 1; i < StateText::maxAttributes; ++i)
        manyAttributes += " a" + std::to_string (i) + "=\"\"";
    manyAttributes += "><PARAM id=\"volume\"/></Parameters>";

    // The cases run in groups: blobs refused whole, which leave every value alone (empty changes);
    // blobs restored whole (targetValues); and texts restored in part, listing only what they
    // change. The forged length of 0x80000000 has its top bit set and so reads as negative once
    // taken as a signed 32-bit number.
    std::vector<Case> cases = {
        { "empty", {}, {} },
        { "shorter than the header", truncated (goodBlob, 8), {} },
        { "wrong magic", wrongMagic, {} },
        { "zero length", withLength (goodBlob, 0), {} },
        { "negative length", withLength (goodBlob, 0x80000000u), {} },
        { "unparseable XML", blobFromText ("<Parameters><PARAM id=\"volume\" value="), {} },
        { "other root", blobFromText (replaceAll (goodText, "Parameters", "Settings")), {} },
        { "root with another name in lower case", blobFromText (replaceAll (goodText, "Parameters", "settings")), {} },
        { "length beyond the data, text cut short", withLength (truncated (goodBlob, goodBlob.getSize() / 2), 1000000u), {} },
        { "lower-case root", blobFromText (replaceAll (goodText, "Parameters", "parameters")), targetValues },
        { "length beyond the data, whole text present", withLength (goodBlob, (uint32_t) goodBlob.getSize() + 100), targetValues },
        { "element without value", blobFromText ("<Parameters><PARAM id=\"volume\"/></Parameters>"), { { ids::volume, declaredDefault (*target, ids::volume) } } },
        { "missing elements", blobFromText ("<Parameters><PARAM id=\"volume\" value=\"-3\"/></Parameters>"), { { ids::volume, -3.0f } } },
        { "value not a number", blobFromText ("<Parameters><PARAM id=\"attack\" value=\"nan\"/><PARAM id=\"volume\" value=\"-3\"/></Parameters>"),
          { { ids::volume, -3.0f } } },
        { "repeated attribute", blobFromText ("<Parameters><PARAM id=\"volume\" value=\"-3\" value=\"-9\"/></Parameters>"), { { ids::volume, -9.0f } } },
        // Several elements naming one parameter: the last one counts, as the
        // parameter tree counts it; the tree writes changes into that one.
        { "two elements naming one parameter",
          blobFromText (declaration + " <Parameters><PARAM id=\"volume\" value=\"-3.0\"/><PARAM id=\"volume\" value=\"-20.0\"/></Parameters>"),
          { { ids::volume, -20.0f } } },
        { "three elements naming one parameter, another parameter between",
          blobFromText ("<Parameters><PARAM id=\"volume\" value=\"-3\"/><PARAM id=\"attack\" value=\"2.5\"/><PARAM id=\"volume\" value=\"-9\"/>"
                        "<Other/><PARAM id=\"volume\" value=\"-20\"/></Parameters>"),
          { { ids::volume, -20.0f }, { ids::attack, 2.5f } } },
        { "the last element naming a parameter has no value",
          blobFromText ("<Parameters><PARAM id=\"volume\" value=\"-3\"/><PARAM id=\"volume\"/></Parameters>"),
          { { ids::volume, declaredDefault (*target, ids::volume) } } },
        { "the last element naming a parameter has a value that is not a number",
          blobFromText ("<Parameters><PARAM id=\"volume\" value=\"-3\"/><PARAM id=\"volume\" value=\"nan\"/></Parameters>"), {} },
        { "an element repeating its id attribute counts under the last",
          blobFromText ("<Parameters><PARAM id=\"volume\" value=\"-3\"/><PARAM id=\"attack\" value=\"-20\" id=\"volume\"/>"
                        "<PARAM id=\"volume\" id=\"attack\" value=\"2.5\"/></Parameters>"),
          { { ids::volume, -20.0f }, { ids::attack, 2.5f } } },
        // Text the framework's XML reader would read past the end of, or
        // never return from.
        { "text that is not UTF-8", blobFromText ("<Parameters>\xff" "abc<PARAM id=\"volume\" value=\"-3\"/></Parameters>"), {} },
        { "UTF-8 sequence cut short at the end", juce::MemoryBlock ("VC2!\x38\0\0\0<r>\xff", 12), {} },
        { "processing instruction inside an element", blobFromText ("<Parameters><?p?>t</Parameters>"), {} },
        { "instruction after text, then blanks, a comment and text",
          blobFromText ("<Parameters><PARAM id=\"volume\" value=\"-3\"/>t<?p?> <!--c--> u</Parameters>"), {} },
        // Prologs and instructions the reader handles: the state is restored.
        { "line break before the declaration", blobFromText ("\n" + goodText), targetValues },
        { "blanks before the declaration", blobFromText ("  \t " + goodText), targetValues },
        { "instruction between the declaration and the root",
          blobFromText (replaceAll (goodText, "?> <Parameters", "?> <?tool version=\"1\"?> <Parameters")), targetValues },
        { "instruction inside the root before an element",
          blobFromText (replaceAll (goodText, "<Parameters>", "<Parameters><?tool a?>\n<!--c-->")), targetValues },
        // Texts that took the reader down: endless entity expansion, an
        // entity that expands into an instruction followed by text, and
        // nesting deep enough to overflow the stack.
        { "entity that expands itself without end",
          blobFromText (declaration + "<!DOCTYPE Parameters [<!ENTITY e \"&xe;\">]>" + "<Parameters>&e;</Parameters>"), {} },
        { "entity expanding into an instruction followed by text",
          blobFromText (declaration + "<!DOCTYPE Parameters [<!ENTITY e \"&lt;a&gt;&lt;&#63;p&#63;&gt;t&lt;/a&gt;\">]>"
                        + "<Parameters>&e;</Parameters>"),
          {} },
        { "50,000 nested elements", blobFromText (declaration + "<Parameters>" + repeated ("<a>", 50000) + "</Parameters>"), {} },
        { "5,000 nested elements", blobFromText (declaration + "<Parameters>" + repeated ("<a>", 5000) + "</Parameters>"), {} },
        { "5,000 nested elements, all closed",
          blobFromText (declaration + "<Parameters>" + repeated ("<a>", 5000) + repeated ("</a>", 5000) + "</Parameters>"), {} },
        // One rule each of what a state may hold.
        { "document type without entities", blobFromText (replaceAll (goodText, "?> <Parameters", "?> <!DOCTYPE Parameters> <Parameters")), {} },
        { "named entity other than the five", blobFromText ("<Parameters><PARAM id=\"volume\" value=\"&minus;3\"/></Parameters>"), {} },
        { "character reference without its semicolon", blobFromText ("<Parameters><PARAM id=\"volume\" value=\"&#45 3\"/></Parameters>"), {} },
        { "nested one level deeper than allowed", nestedTo ((size_t) StateText::maxDepth + 1), {} },
        { "instruction followed by text, its bracket in a longer form",
          blobFromText ("<Parameters><PARAM id=\"volume\" value=\"-3\"/>\xe0\x80\xbc?p?>t</Parameters>"), {} },
        { "space between the bracket and the name", blobFromText ("< Parameters><PARAM id=\"volume\" value=\"-3\"/></Parameters>"), {} },
        { "a million references in one value",
          blobFromText ("<Parameters><PARAM id=\"volume\" value=\"" + repeated ("&amp;", 1000000) + "\"/></Parameters>"), {} },
        { "more elements than allowed, of distinct names", blobFromText (distinctNames), {} },
        // Attributes named "base64:...", which the framework's value tree
        // would decode as binary data of the size their value claims (here
        // (size_t) -1 and 2,000,000,000 bytes): the restore reads only the
        // parameters' ids and values, so they restore like any other.
        { "binary attribute on the root, with a parameter",
          blobFromText (declaration + "<Parameters base64:note=\"aGk=\"><PARAM id=\"volume\" value=\"-3.0\"/></Parameters>"),
          { { ids::volume, -3.0f } } },
        { "binary attributes claiming huge sizes on the root, a parameter's element and another element",
          blobFromText (declaration + "<Parameters base64:x=\"-1.\" base64:y=\"2000000000.\"><PARAM id=\"volume\" value=\"-3\" base64:value=\"2000000000.\"/>"
                        "<Other base64:z=\"4000000000.\"/><PARAM id=\"attack\" value=\"2.5\"><a><b base64:c=\"-1.\"/></a></PARAM></Parameters>"),
          { { ids::volume, -3.0f }, { ids::attack, 2.5f } } },
        // Texts whose restore takes memory out of all proportion to them.
        { "64 MB of text and CDATA sections in turn", textPieces (64 * 1024 * 1024 / 7), {} },
        { "one run of text or CDATA section more than allowed", textPieces ((size_t) StateText::maxTextPieces + 1), {} },
        // Texts whose save, were it to keep what they hold beyond the
        // parameters, a new instance would refuse.
        { "letters beyond ASCII in an attribute of the root",
          blobFromText ("<Parameters note=\"" + letters + "\"><PARAM id=\"volume\" value=\"-3\"/></Parameters>"), { { ids::volume, -3.0f } } },
        { "letters beyond ASCII in an attribute of a parameter's element",
          blobFromText ("<Parameters><PARAM id=\"volume\" value=\"-3\" note=\"" + letters + "\"/></Parameters>"), { { ids::volume, -3.0f } } },
        { "line breaks, tabs and markup characters in an element of another name",
          blobFromText ("<Parameters><PARAM id=\"volume\" value=\"-3\"/><Other a=\"" + repeated ("\n\t", 9) + "\" b='" + repeated ("\"", 17)
                        + "' c=\"" + repeated ("&gt;<>", 8) + "\"/></Parameters>"),
          { { ids::volume, -3.0f } } },
        { "a value that reads as a number, followed by control characters",
          blobFromText ("<Parameters><PARAM id=\"volume\" value=\"-3" + repeated ("\x11", 17) + "\"/></Parameters>"), { { ids::volume, -3.0f } } },
        { "as many elements as allowed, with parameters missing", blobFromText (manyElements), { { ids::volume, -3.0f } } },
        { "as many attributes as allowed, with values and parameters missing", blobFromText (manyAttributes),
          { { ids::volume, declaredDefault (*target, ids::volume) } } },
        // What a state may hold is restored.
        { "references in names and values",
          blobFromText ("<Parameters><PARAM id=\"vol&#117;me\" value=\"&#45;3\"/><PARAM id='attack' value='&#x31;.5'/></Parameters>"),
          { { ids::volume, -3.0f }, { ids::attack, targetValues.at (ids::attack) } } },
        { "the five entities in any letter case, a comment and a CDATA section in the root",
          blobFromText ("<Parameters>&lt;&GT;&amp;&Quot;&apos;<!--c--><![CDATA[<x>&]]><PARAM id=\"volume\" value=\"-3\"/></Parameters>"),
          { { ids::volume, -3.0f } } },
        { "nested as deep as allowed", nestedTo ((size_t) StateText::maxDepth), { { ids::volume, -3.0f } } },
        { "anything after the root element", blobFromText (goodText + "<?p?>t &bogus; <"), targetValues },
    };

    // A hexadecimal reference cut off at the very end of the text made the
    // reader step past it, wherever the text ended in its allocation.
    for (size_t filler = 0; filler < 64; ++filler)
        cases.push_back ({ "reference cut off at the end after " + std::to_string (filler) + " characters",
                           blobFromText (declaration + "<Parameters>" + std::string (filler, 'a') + "&#x"),
                           {} });

    // Every case starts from a fresh processor that differs from the target state in each
    // parameter set above.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        auto p = makeProcessor();
        setNonDefaultValues (*p);
        // Program 2 must survive every restore, refused or not.
        p->setCurrentProgram (2);
        auto expected = allValues (*p);
        // The case's changes overlay the values before the restore; anything not listed must stay
        // as it was.
        for (const auto& [id, value] : c.changes)
            expected[id] = value;

        // On the small stack with the deadline, since some of these texts made the reader recurse
        // without bound or never return.
        restoreOnSmallStack (*p, c.blob, c.name.c_str());

        EXPECT_EQ (allValues (*p), expected);
        EXPECT_EQ (p->getCurrentProgram(), 2);

        // A save after the restore holds the parameters and nothing else, and
        // a new instance restores the same values from it.
        const auto saved = saveState (*p);
        // Whatever the blob held beyond the parameters, such as base64 attributes, Other elements
        // or note attributes, must not reach a save.
        const auto xml = juce::parseXML (juce::String (textOf (saved)));
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getTagName(), "Parameters");
        // No attribute on the root, so a root attribute from the blob was not kept.
        EXPECT_EQ (xml->getNumAttributes(), 0);
        // One element per parameter and nothing more.
        EXPECT_EQ (xml->getNumChildElements(), ids::count);

        auto next = makeProcessor();
        // A new instance must accept the save; a save that carried forward what the blob held
        // could be refused there, as the cases above with letters or markup in attributes test.
        restoreState (*next, saved);
        EXPECT_EQ (allValues (*next), expected);
        // Saving again gives the same bytes, so the save is stable over a round trip.
        EXPECT_EQ (saveState (*next), saved);
    }
}

TEST (SavedState, EarlierSavesHoldingAStaleElementRestoreTheirLiveValues)
{
    // The parameter tree binds a parameter to the last element that names
    // it and writes later changes into that one alone. So a state that once
    // held two elements for a parameter was saved by the earlier release
    // with the stale one first: these are such saves, as it wrote them.
    struct Case
    {
        const char* name;
        std::string text;
        Values repeated; // the values of the parameters named more than once
    };

    // Values as a float becomes a double when written, such as -7.299999237060547; the restore
    // must read them back to the same floats.
    const Case cases[] = {
        { "two volume elements, volume then set to -20 dB",
          R"(<?xml version="1.0" encoding="UTF-8"?> <Parameters><PARAM id="bitcrusher" value="0"/><PARAM id="attack" value="0.01"/>)"
          R"(<PARAM id="decay" value="1"/><PARAM id="sustain" value="100"/><PARAM id="release" value="0.1"/><PARAM id="oscShapeSine" value="0"/>)"
          R"(<PARAM id="oscShapeTriangle" value="0"/><PARAM id="oscShapeSquare" value="1"/><PARAM id="oscShapeSaw" value="0"/>)"
          R"(<PARAM id="lfoShapeSine" value="0"/><PARAM id="lfoShapeTriangle" value="1"/><PARAM id="lfoShapeSquare" value="0"/>)"
          R"(<PARAM id="lfoShapeSaw" value="0"/><PARAM id="monophonic" value="0"/><PARAM id="disableVelocity" value="0"/>)"
          R"(<PARAM id="volume" value="-3"/><PARAM id="volume" value="-20.0"/><PARAM id="vibratoIntensity" value="0"/>)"
          R"(<PARAM id="vibratoFreq" value="15"/><PARAM id="pulsewidth" value="0"/></Parameters>)",
          { { ids::volume, -20.0f } } },
        { "two switches with stale values",
          R"(<?xml version="1.0" encoding="UTF-8"?> <Parameters><PARAM id="monophonic" value="1"/><PARAM id="monophonic" value="0.0"/>)"
          R"(<PARAM id="oscShapeSine" value="0"/><PARAM id="oscShapeSine" value="1.0"/><PARAM id="bitcrusher" value="12.5"/>)"
          R"(<PARAM id="attack" value="0.3330000042915344"/><PARAM id="decay" value="2.5"/><PARAM id="sustain" value="42.0"/>)"
          R"(<PARAM id="release" value="0.7770000100135803"/><PARAM id="oscShapeTriangle" value="1.0"/><PARAM id="oscShapeSquare" value="0.0"/>)"
          R"(<PARAM id="oscShapeSaw" value="1.0"/><PARAM id="lfoShapeSine" value="1.0"/><PARAM id="lfoShapeTriangle" value="0.0"/>)"
          R"(<PARAM id="lfoShapeSquare" value="1.0"/><PARAM id="lfoShapeSaw" value="1.0"/><PARAM id="disableVelocity" value="1.0"/>)"
          R"(<PARAM id="volume" value="-7.299999237060547"/><PARAM id="vibratoIntensity" value="33.29999923706055"/>)"
          R"(<PARAM id="vibratoFreq" value="22.19999885559082"/><PARAM id="pulsewidth" value="-41.70000076293945"/></Parameters>)",
          { { ids::monophonic, 0.0f }, { ids::oscShapeSine, 1.0f } } },
        { "three vibrato frequencies, the middle one the default written for an element without a value",
          R"(<?xml version="1.0" encoding="UTF-8"?> <Parameters><PARAM id="bitcrusher" value="1e1"/><PARAM id="vibratoIntensity" value="95.6199951171875"/>)"
          R"(<PARAM id="vibratoFreq" value="6.618351099432612"/><PARAM id="vibratoFreq" value="4.0"/><PARAM id="vibratoFreq" value="24"/>)"
          R"(<PARAM id="attack" value="0.3330000042915344"/><PARAM id="decay" value="2.5"/><PARAM id="sustain" value="42.0"/>)"
          R"(<PARAM id="release" value="0.7770000100135803"/><PARAM id="oscShapeSine" value="1.0"/><PARAM id="oscShapeTriangle" value="1.0"/>)"
          R"(<PARAM id="oscShapeSquare" value="0.0"/><PARAM id="oscShapeSaw" value="1.0"/><PARAM id="lfoShapeSine" value="1.0"/>)"
          R"(<PARAM id="lfoShapeTriangle" value="0.0"/><PARAM id="lfoShapeSquare" value="1.0"/><PARAM id="lfoShapeSaw" value="1.0"/>)"
          R"(<PARAM id="monophonic" value="0.0"/><PARAM id="disableVelocity" value="1.0"/><PARAM id="volume" value="-7.299999237060547"/>)"
          R"(<PARAM id="pulsewidth" value="-39.0"/></Parameters>)",
          { { ids::vibratoFreq, 24.0f } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        auto p = makeProcessor();
        // Non-default values first, so each value the text sets shows.
        setNonDefaultValues (*p);
        restoreState (*p, blobFromText (c.text));

        // Every other parameter has one element, whose value it takes.
        const auto xml = juce::parseXML (juce::String (c.text));
        ASSERT_NE (xml, nullptr);

        for (auto* id : ids::all)
        {
            // A parameter named more than once must take the value its case lists, the last
            // element's.
            if (const auto found = c.repeated.find (id); found != c.repeated.end())
            {
                EXPECT_FLOAT_EQ (getParameter (*p, id), found->second) << id;
                continue;
            }

            // getChildByAttribute returns the first element with that id; for a parameter named
            // once that is its only element.
            auto* element = xml->getChildByAttribute ("id", id);
            ASSERT_NE (element, nullptr) << id;
            // The element's double narrowed to float, compared within a few units in the last
            // place.
            EXPECT_FLOAT_EQ (getParameter (*p, id), (float) element->getDoubleAttribute ("value")) << id;
        }

        // The save holds one element per parameter, with the live value.
        auto next = makeProcessor();
        // One save-restore later, each parameter named more than once has collapsed into one
        // element holding the live value.
        restoreState (*next, saveState (*p));
        EXPECT_EQ (allValues (*next), allValues (*p));
    }
}

//==============================================================================
TEST (StateTextCheck, AcceptsOnlyTheFormAStateNeeds)
{
    // Opens and closes depth levels of <a>; the outermost is the root, so nested(maxDepth) is
    // exactly the deepest allowed.
    const auto nested = [] (int depth) { return repeated ("<a>", (size_t) depth) + repeated ("</a>", (size_t) depth); };
    // One <a> holding count <b/>, so count + 1 elements in all: children(maxElements - 1) has
    // exactly maxElements.
    const auto children = [] (int count) { return "<a>" + repeated ("<b/>", (size_t) count) + "</a>"; };
    // All the attributes on one element, each with an empty value.
    const auto attributes = [] (int count) { return "<a" + repeated (" b=\"\"", (size_t) count) + "/>"; };
    // Count entity references in one attribute value.
    const auto references = [] (int count) { return "<a b=\"" + repeated ("&lt;", (size_t) count) + "\"/>"; };
    const auto pieces = [] (int count)
    {
        std::string text = "<a>";
        // Alternates a one-byte text run and a CDATA section, count pieces in all.
        for (int i = 0; i < count; ++i)
            text += i % 2 == 0 ? "t" : "<![CDATA[c]]>";
        return text + "</a>";
    };

    auto p = makeProcessor();
    setNonDefaultValues (*p);
    // A real save must pass the check, or no state could ever be restored.
    const auto savedText = textOf (saveState (*p));

    struct Case
    {
        const char* name;
        std::string text;
        bool accepted;
    };

    // The length cases add up the tags: "<a>" and "</a>" are 7 bytes, so maxTextSize - 7 letters
    // give exactly maxTextSize bytes and maxTextSize - 6 give one more. The text is counted only
    // up to a zero byte, so what follows one neither counts nor is read.
    const Case cases[] = {
        { "a saved state", savedText, true },
        // Prolog and root.
        { "empty", "", false },
        { "nothing before a zero byte", std::string ("\0<a/>", 5), false },
        { "empty root", "<a/>", true },
        { "blanks, comments and instructions before the root", " \n<!--c--><?xml version=\"1.0\"?>\t<?p x?><a></a>", true },
        { "document type", "<!DOCTYPE a><a/>", false },
        { "document type in lower case", "<!doctype a><a/>", false },
        { "text before the root", "t<a/>", false },
        { "unterminated instruction", "<?p <a/>", false },
        { "unterminated comment", "<!-- <a/>", false },
        { "root never closed", "<a><b/>", false },
        { "start tag never closed", "<a b=\"1\"", false },
        { "close tag without its bracket", "<a></a", false },
        { "close tag of another name, which the reader takes", "<a><b></c></a>", true },
        // Names and attributes.
        { "names of every character the reader takes", "<a-b.c:d_1 E2=\"1\"/>", true },
        { "space before the name", "< a/>", false },
        { "element name running into a letter beyond ASCII", "<a\xc3\xa9/>", false },
        { "attribute name running into a letter beyond ASCII", "<a b\xc3\xa9=\"1\"/>", false },
        { "attributes in either quotes, blanks around the sign", "<a b = \"1\" c='2'/>", true },
        { "attribute without a value", "<a b/>", false },
        { "unquoted value", "<a b=1/>", false },
        { "value never closed", "<a b=\"1/>", false },
        { "text beyond ASCII in a value and in the content", "<a b=\"\xc3\xa9\">\xe2\x82\xac\xe0\xa0\x80\xf0\x9d\x84\x9e</a>", true },
        // The reader decodes a longer form than needed to what it spells.
        { "'<' in a longer form, hiding an instruction followed by text", "<a>\xe0\x80\xbc?p?>t</a>", false },
        { "zero in a longer form", "<a>\xe0\x80\x80</a>", false },
        { "'<' in the longest form", "<a>\xf0\x80\x80\xbc</a>", false },
        { "surrogate", "<a>\xed\xa0\x80</a>", false },
        { "beyond U+10FFFF", "<a>\xf4\x90\x80\x80</a>", false },
        // References.
        { "the five entities in any letter case", "<a b=\"&amp;&LT;&gt;&Quot;&apos;\">&AMP;</a>", true },
        { "another named entity", "<a>&e;</a>", false },
        { "entity without its semicolon", "<a b=\"&amp\"/>", false },
        { "largest character", "<a>&#x10FFFF;</a>", true },
        { "beyond the largest character", "<a>&#x110000;</a>", false },
        { "first surrogate", "<a>&#xD800;</a>", false },
        { "last surrogate", "<a>&#57343;</a>", false },
        { "first character after the surrogates", "<a>&#xE000;</a>", true },
        { "character 0", "<a>&#0;</a>", false },
        { "no digits", "<a>&#x;&#;</a>", false },
        { "decimal reference with a letter", "<a>&#4a;</a>", false },
        { "eight hexadecimal digits", "<a>&#X0000002D;</a>", true },
        { "nine hexadecimal digits", "<a>&#x00000002D;</a>", false },
        { "twelve decimal digits", "<a>&#000000000045;</a>", true },
        { "thirteen decimal digits", "<a>&#0000000000045;</a>", false },
        { "reference cut off at the end", "<a>&#x", false },
        { "as many references in a value as allowed", references (StateText::maxReferencesPerValue), true },
        { "one reference more", references (StateText::maxReferencesPerValue + 1), false },
        // Content.
        { "text, a comment, a CDATA section and an instruction before markup", "<a>t<!--c-->u<![CDATA[<&]]><?p?> <!--c--> <b/></a>", true },
        { "instruction followed by text", "<a><?p?>t</a>", false },
        { "instruction followed by blanks, a comment and text", "<a><b/>t<?p?> <!--c--> u</a>", false },
        { "instruction followed by blanks and the close tag", "<a><?p?> </a>", true },
        { "unterminated CDATA section", "<a><![CDATA[x</a>", false },
        { "other declaration in the content", "<a><!ENTITY e \"x\"></a>", false },
        { "unterminated comment in text", "<a>t<!--</a>", false },
        // Limits.
        { "nested as deep as allowed", nested (StateText::maxDepth), true },
        { "one level deeper", nested (StateText::maxDepth + 1), false },
        { "as many elements as allowed", children (StateText::maxElements - 1), true },
        { "one element more", children (StateText::maxElements), false },
        { "as many attributes as allowed", attributes (StateText::maxAttributes), true },
        { "one attribute more", attributes (StateText::maxAttributes + 1), false },
        { "as many runs of text and CDATA sections as allowed", pieces (StateText::maxTextPieces), true },
        { "one run of text or CDATA section more", pieces (StateText::maxTextPieces + 1), false },
        { "comments inside a run of text", "<a>" + repeated ("t<!--c-->", (size_t) StateText::maxTextPieces + 1) + "</a>", true },
        { "as long as allowed", "<a>" + std::string (StateText::maxTextSize - 7, 't') + "</a>", true },
        { "one byte longer", "<a>" + std::string (StateText::maxTextSize - 6, 't') + "</a>", false },
        { "longer, but only after a zero byte", std::string ("<a/>\0", 5) + std::string (StateText::maxTextSize, 't'), true },
        // Binary data, whose size the value claims.
        { "attributes whose names begin with base64:", "<a base64:b=\"-1.\"><b c=\"1\"><d base64:e=\"2000000000.\"/></b></a>", true },
        // What follows the root.
        { "anything after the root", "<a/>t &e; <?p?>u <!--", true },
        { "bytes that are not UTF-8 after the root", "<a/>\xff", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The std::string passes every byte, zero bytes included, so the check sees the same bytes
        // the blob holds; "nothing before a zero byte" is refused because the text ends at once.
        EXPECT_EQ (StateText::isSafeToParse (c.text), c.accepted);

        // Whatever the check lets through, the reader reads into an element.
        if (c.accepted)
        {
            // Accepted text must also read into an element, so the check accepts nothing the
            // reader would refuse.
            EXPECT_NE (juce::parseXML (juce::String::fromUTF8 (c.text.data(), (int) c.text.size())), nullptr);
        }
    }
}

TEST (StateTextCheck, TakesTheTextAsTheFrameworkReadsItFromABlob)
{
    // Magic, then the length least significant byte first, as writeLittleEndian32 lays it out.
    const auto header = [] (uint32_t length)
    {
        std::string bytes ("VC2!", 4);
        for (int i = 0; i < 4; ++i)
            bytes += (char) (length >> (8 * i));
        return bytes;
    };

    struct Case
    {
        const char* name;
        std::string blob;
        std::string text;
    };

    // The text is the shorter of the claimed length and the bytes present: 2 of "<a/>" give "<a";
    // a claim of 1000 over 4 bytes gives the 4. A length of 0, or one with the top bit set, gives
    // nothing.
    const Case cases[] = {
        { "whole text", header (4) + "<a/>" + '\0', "<a/>" },
        { "length shorter than the data", header (2) + "<a/>" + '\0', "<a" },
        { "length beyond the data", header (1000) + "<a/>", "<a/>" },
        { "length 0", header (0) + "<a/>", "" },
        { "negative length", header (0x80000000u) + "<a/>", "" },
        { "header alone", header (4), "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The blob passes as pointer and int size, as setStateInformation receives it.
        EXPECT_EQ (StateText::textOfBlob (c.blob.data(), (int) c.blob.size()), c.text);
    }

    // A null pointer gives an empty text whatever size comes with it.
    EXPECT_EQ (StateText::textOfBlob (nullptr, 100), "");
}

//==============================================================================
TEST (FactoryPresets, ListFileEdgeCases)
{
    // The name returned for any program index outside the list, such as -1 or the count itself.
    const auto invalid = PresetManager::s_errorMessage;
    ASSERT_EQ (invalid, "Invalid preset");

    struct Case
    {
        const char* name;
        std::optional<std::string> listFile; // none: no list file at all
        bool directoryInstead;
        // What the preset manager parsed, capped at maxPrograms but not raised: "-4" stays -4 and
        // a count below int's range becomes INT_MIN.
        int count;
        // What getNumPrograms reports, never below 1: a missing, empty or unusable list still
        // gives one program, named invalid.
        int numPrograms;
        // Index to expected name; an index from 0 below count without a name line reads as an
        // empty name.
        std::map<int, juce::String> names;
    };

    // Text as UTF-16 bytes after a byte order mark.
    const auto utf16 = [] (std::u16string_view text, bool bigEndian)
    {
        // The byte order mark's two bytes come first, in the order they show which byte of each
        // unit follows.
        std::string bytes = bigEndian ? "\xfe\xff" : "\xff\xfe";

        for (auto unit : text)
        {
            // Each UTF-16 code unit is split into its two bytes; a character outside the first
            // plane is already two units in a u"" literal.
            const auto high = (char) (unit >> 8), low = (char) (unit & 0xff);
            bytes += bigEndian ? high : low;
            bytes += bigEndian ? low : high;
        }

        return bytes;
    };

    const auto klaenge = juce::String::fromUTF8 ("Kl\xc3\xa4nge");

    // The count is read from the first line, after leading blanks and an optional sign, and stops
    // at the first non-digit: "  5abc" gives 5. The following lines name programs in order, so
    // "1\nA\nB\n" has one program and B is ignored.
    const Case cases[] = {
        { "three named programs", "3\nWarm\nBright\nDark", false, 3, 3, { { -1, invalid }, { 0, "Warm" }, { 1, "Bright" }, { 2, "Dark" }, { 3, invalid } } },
        { "fewer names than programs", "2\nSolo", false, 2, 2, { { 0, "Solo" }, { 1, "" }, { 2, invalid } } },
        { "more names than programs", "1\nA\nB\n", false, 1, 1, { { 0, "A" }, { 1, invalid } } },
        { "white space and letters around the count", "  5abc\nA\n", false, 5, 5, { { 0, "A" }, { 4, "" }, { 5, invalid } } },
        { "count with a sign", "\t+2\nA\nB", false, 2, 2, { { 1, "B" } } },
        { "one program, line break after the count", "1\n", false, 1, 1, { { 0, "" }, { 1, invalid } } },
        { "carriage returns", "2\rWarm\rBright\r", false, 2, 2, { { 0, "Warm" }, { 1, "Bright" } } },
        { "carriage returns and line feeds", "2\r\nWarm\r\nBright\r\n", false, 2, 2, { { 0, "Warm" }, { 1, "Bright" } } },
        { "empty name lines stay in place", "3\n\nMiddle\n", false, 3, 3, { { 0, "" }, { 1, "Middle" }, { 2, "" } } },
        { "missing file", std::nullopt, false, 0, 1, { { 0, invalid } } },
        { "directory in its place", std::nullopt, true, 0, 1, { { 0, invalid } } },
        { "empty file", "", false, 0, 1, { { 0, invalid } } },
        { "count is a word", "Warm\nBright", false, 0, 1, { { 0, invalid } } },
        { "zero programs", "0\nWarm", false, 0, 1, { { 0, invalid } } },
        { "negative count", "-4\nWarm", false, -4, 1, { { 0, invalid }, { -1, invalid } } },
        { "count beyond int", "99999999999999999999\nA", false, PresetManager::maxPrograms, PresetManager::maxPrograms,
          { { 0, "A" }, { 999, "" }, { 1000, invalid } } },
        { "count just above the cap", "1001\n", false, PresetManager::maxPrograms, PresetManager::maxPrograms, { { 1000, invalid } } },
        { "largest int", "2147483647\n", false, PresetManager::maxPrograms, PresetManager::maxPrograms, { { 0, "" } } },
        { "negative count beyond int", "-99999999999999999999\nA", false, INT_MIN, 1, { { 0, invalid } } },
        // Names that are not valid UTF-8 must never be read past their end.
        { "name cut short in a UTF-8 sequence", std::string ("2\nWarm\nCaf\xc3", 12), false, 2, 2,
          { { 0, "Warm" }, { 1, juce::String::fromUTF8 ("Caf\xef\xbf\xbd") } } },
        { "stray bytes in a name", std::string ("1\n\xff" "Dark\xe9", 9), false, 1, 1,
          { { 0, juce::String::fromUTF8 ("\xef\xbf\xbd" "Dark\xef\xbf\xbd") } } },
        // A line break in a longer form than it needs must not split a
        // name: each of its bytes stands for U+FFFD.
        { "line break in a longer form", std::string ("1\nA\xe0\x80\x8a" "B", 7), false, 1, 1,
          { { 0, juce::String::fromUTF8 ("A\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" "B") } } },
        { "byte order mark before the count", std::string ("\xef\xbb\xbf" "1\nWarm", 9), false, 1, 1, { { 0, "Warm" } } },
        // Lists saved as UTF-16, as some editors save "Unicode" text.
        { "UTF-16, little-endian", utf16 (u"2\r\nKl\u00e4nge\r\nWarm \U0001d11e\r\n", false), false, 2, 2,
          { { 0, klaenge }, { 1, juce::String::fromUTF8 ("Warm \xf0\x9d\x84\x9e") } } },
        { "UTF-16, big-endian", utf16 (u"2\nKl\u00e4nge\nWarm", true), false, 2, 2, { { 0, klaenge }, { 1, "Warm" } } },
        { "UTF-16 with a lone surrogate and an odd last byte", utf16 (u"1\nA\xd800", false) + "B", false, 1, 1,
          { { 0, juce::String::fromUTF8 ("A\xef\xbf\xbd\xef\xbf\xbd") } } },
    };

    // The cap the clamp cases rely on: with a count of 1000, index 999 is the last valid one and
    // 1000 is invalid.
    EXPECT_EQ (PresetManager::maxPrograms, 1000);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // A fresh folder for each case, so no list file carries over.
        TemporaryFolder folder;
        const auto listFile = folder.file ("presets.txt");
        if (c.listFile.has_value())
            writeText (listFile, *c.listFile);
        if (c.directoryInstead)
        {
            // A directory named like the list file must read as no list.
            ASSERT_TRUE (listFile.createDirectory().wasOk());
        }

        // The list is read from this folder when the processor is made.
        auto p = makeProcessor (folder.folder());
        EXPECT_EQ (p->m_presetManager.getCount(), c.count);
        EXPECT_EQ (p->getNumPrograms(), c.numPrograms);
        for (const auto& [index, name] : c.names)
            EXPECT_EQ (p->getProgramName (index), name) << "program " << index;
    }
}

TEST (FactoryPresets, MissingProgramFileChangesOnlyTheProgramNumber)
{
    TemporaryFolder folder;
    writeText (folder.file ("presets.txt"), "3\nWarm\nBright\nDark\n");
    // 8.preset is a directory and no 7.preset exists, so neither program can load.
    ASSERT_TRUE (folder.file ("8.preset").createDirectory().wasOk());

    auto p = makeProcessor (folder.folder());
    setNonDefaultValues (*p);
    const auto before = allValues (*p);

    // 7 and 8 lie beyond the three listed programs and -1 below them; each sets the program number
    // yet leaves every value untouched.
    for (const auto program : { 7, 8, -1 })
    {
        p->setCurrentProgram (program);
        EXPECT_EQ (p->getCurrentProgram(), program);
        EXPECT_EQ (allValues (*p), before) << "program " << program;
    }

    p->changeProgramName (0, "Renamed");
    // Renaming does not change a factory program's name.
    EXPECT_EQ (p->getProgramName (0), "Warm");
}

TEST (FactoryPresets, ProgramsLoadFromTheirFiles)
{
    // Counts the restores, to show a program load goes through the same
    // overridable restore a host uses.
    struct CountingProcessor : QualeAudioProcessor
    {
        using QualeAudioProcessor::QualeAudioProcessor;

        // Counts every call, then defers, so the restore still takes place.
        void setStateInformation (const void* data, int size) override
        {
            ++restores;
            QualeAudioProcessor::setStateInformation (data, size);
        }

        int restores = 0;
    };

    TemporaryFolder folder;
    // Carriage return and line feed line ends, which the list reader takes like bare line feeds.
    writeText (folder.file ("presets.txt"), "3\r\nWarm\r\nBright\r\nDark\r\n");

    std::vector<Values> programValues;
    for (int program = 0; program < 3; ++program)
    {
        auto source = makeProcessor();
        // Each program differs: volume -20, -19 and -18 dB, pulse width 0, 10 and 20, and sine for
        // program 1 where the others use triangle.
        setParameter (*source, ids::volume, -20.0f + (float) program);
        setParameter (*source, ids::pulsewidth, 10.0f * (float) program);
        setParameter (*source, ids::oscShapeSquare, 0.0f);
        setParameter (*source, program == 1 ? ids::oscShapeSine : ids::oscShapeTriangle, 1.0f);
        programValues.push_back (allValues (*source));
        // Files are named by program index: 0.preset, 1.preset and 2.preset.
        writeBlob (folder.file (juce::String (program) + ".preset"), saveState (*source));
    }

    CountingProcessor p (folder.folder());
    // A new processor starts at program 0.
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getNumPrograms(), 3);
    EXPECT_EQ (p.getProgramName (1), "Bright");

    // The list was read when the processor was made; later changes to the
    // folder are not seen.
    ASSERT_TRUE (folder.file ("presets.txt").deleteFile());
    // The count still comes from the list read at construction.
    EXPECT_EQ (p.getNumPrograms(), 3);
    EXPECT_EQ (p.getProgramName (2), "Dark");

    // Program 0 last: it was current at the start, so this shows a load takes place even for the
    // program first in use.
    for (const auto program : { 1, 2, 0 })
    {
        SCOPED_TRACE (program);
        const auto restoresBefore = p.restores;
        p.setCurrentProgram (program);
        // Exactly one restore per program change, through the overridable setStateInformation.
        EXPECT_EQ (p.restores, restoresBefore + 1);
        EXPECT_EQ (p.getCurrentProgram(), program);
        // The whole parameter map matches what was saved for that program.
        EXPECT_EQ (allValues (p), programValues[(size_t) program]);
    }

    // Program 0 chose triangle, and the oscillator shape the engine reads followed it.
    EXPECT_EQ (p.m_oscShape.load(), WaveShape::triangle);
}

TEST (FactoryPresets, ProgramChangingTheEnvelopeSilencesSoundingNotes)
{
    struct Case
    {
        const char* name;
        const char* id;
        float value;
        bool silences;
    };

    // Changing attack or sustain must stop sounding notes; a program that changes only the volume
    // must leave them sounding.
    const Case cases[] = {
        { "attack", ids::attack, 0.5f, true },
        { "sustain", ids::sustain, 40.0f, true },
        { "volume only", ids::volume, -6.0f, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        TemporaryFolder folder;
        writeText (folder.file ("presets.txt"), "1\nChanged\n");
        {
            auto source = makeProcessor();
            // Only this parameter differs from a new processor's, so the loaded program changes
            // just it.
            setParameter (*source, c.id, c.value);
            writeBlob (folder.file ("0.preset"), saveState (*source));
        }

        auto p = makeProcessor (folder.folder());
        Renderer renderer (*p);
        renderer.noteOn (60);
        renderer.noteOn (64);
        // Both notes sound before the program change.
        ASSERT_GT (rms (renderer.render (4)), 0.01f);
        ASSERT_EQ (activeVoices (*p), 2);

        p->setCurrentProgram (0);
        // The program loaded, so only its effect on the voices remains to be checked.
        ASSERT_FLOAT_EQ (getParameter (*p, c.id), c.value);

        const auto after = renderer.render (4);
        if (c.silences)
        {
            // Exact silence: no voice may carry on into its release.
            EXPECT_EQ (peak (after), 0.0f);
            EXPECT_EQ (activeVoices (*p), 0);
        }
        else
        {
            // With only the volume changed the notes go on, at the new level.
            EXPECT_GT (rms (after), 0.01f);
            EXPECT_EQ (activeVoices (*p), 2);
        }
    }
}
