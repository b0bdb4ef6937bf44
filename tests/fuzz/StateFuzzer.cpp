// Feeds arbitrary bytes to the processor as a saved state, the way a host
// hands back whatever it stored (on a thread with a small stack, as some
// hosts restore), then saves, restores the save in a new instance, as the
// host's next session would, and plays a few blocks. Whatever the bytes, the processor must keep every parameter finite
// and in range, write a well-formed blob and play finite audio inside
// -1 … 1. The state text's check is also called directly: the framework's
// XML reader must read whatever text it lets through.

#include "FuzzHelpers.h"

#include "engine/StateText.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

namespace
{
// A folder that never holds presets: the fuzzer must not read the installed
// ones.
const juce::File& emptyPresetFolder()
{
    static const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                         .getNonexistentChildFile ("qualen-fuzz-no-presets", {}, false);
    return folder;
}

uint32_t readLittleEndian32 (const juce::MemoryBlock& block, size_t offset)
{
    const auto* bytes = static_cast<const uint8_t*> (block.getData()) + offset;
    return (uint32_t) bytes[0] | ((uint32_t) bytes[1] << 8) | ((uint32_t) bytes[2] << 16) | ((uint32_t) bytes[3] << 24);
}

// The blob a save writes: magic, length = size - 9, single-line XML with the
// "Parameters" root, for every parameter an element with its "id" and a
// "value" that reads back as the parameter's current value, and a
// terminating zero; nothing else, whatever the restored text held besides.
void checkSavedBlob (const juce::MemoryBlock& blob, QualeAudioProcessor& p)
{
    using fuzzing::check;

    check (blob.getSize() >= 9, "saved blob of " + juce::String ((int) blob.getSize()) + " bytes");
    check (readLittleEndian32 (blob, 0) == 0x21324356u, "saved blob's magic");
    check (readLittleEndian32 (blob, 4) == blob.getSize() - 9, "saved blob's length field");
    check (blob[blob.getSize() - 1] == 0, "saved blob's terminator");

    const auto* text = static_cast<const char*> (blob.getData()) + 8;
    const auto textSize = blob.getSize() - 9;
    check (std::memchr (text, '\n', textSize) == nullptr && std::memchr (text, '\0', textSize) == nullptr,
           "saved text is not one line");

    const auto xml = juce::parseXML (juce::String::fromUTF8 (text, (int) textSize));
    check (xml != nullptr && xml->getTagName() == "Parameters", "saved text's root");
    check (xml->getNumAttributes() == 0 && xml->getNumChildElements() == ParameterIDs::count,
           "saved text holds more than the parameters");

    for (auto* id : ParameterIDs::all)
    {
        // With several elements for one parameter the framework binds the
        // parameter to the last.
        juce::XmlElement* element = nullptr;
        for (auto* child : xml->getChildIterator())
            if (child->getStringAttribute ("id") == id)
                element = child;

        check (element != nullptr, juce::String ("saved state lacks ") + id);
        check (element->hasAttribute ("value"), juce::String ("saved element without value: ") + id);

        // A restored value is written back as the number it read as, or as
        // the parameter's value where that differs.
        const auto written = element->getStringAttribute ("value");
        const auto current = p.m_parameters.getRawParameterValue (id)->load();
        check (juce::approximatelyEqual ((float) juce::var (written), current),
               juce::String ("saved ") + id + " as \"" + written + "\" while it is " + juce::String (current, 9));
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzzing::initialiseFramework();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using fuzzing::check;

    if (size > (size_t) std::numeric_limits<int>::max())
        return -1;

    // The check the restore makes first, called directly: whatever it lets
    // through, the framework's reader reads into an element, also on a small
    // stack.
    const auto text = StateText::textOfBlob (data, (int) size);

    if (StateText::isSafeToParse (text))
    {
        bool parsed = false;
        fuzzing::runOnSmallStack ([&]
                                  { parsed = juce::parseXML (juce::String::fromUTF8 (text.data(), (int) text.size())) != nullptr; });
        check (parsed, "the state check let through text the reader cannot read");
    }

    auto processor = std::make_unique<QualeAudioProcessor> (emptyPresetFolder());
    auto& p = *processor;

    // A program number the restore must leave alone (no file is behind it).
    p.setCurrentProgram (5);

    fuzzing::runOnSmallStack ([&] { p.setStateInformation (data, (int) size); });
    fuzzing::checkParameters (p, "after the restore");
    check (p.getCurrentProgram() == 5, "the restore changed the program number");

    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    checkSavedBlob (saved, p);

    // A new instance restores the same values from the save, and saves the
    // same bytes again. One that refused the save would keep its start-up
    // values.
    {
        QualeAudioProcessor next (emptyPresetFolder());
        next.setStateInformation (saved.getData(), (int) saved.getSize());
        const auto before = fuzzing::allValues (p);
        const auto after = fuzzing::allValues (next);
        check (after == before, "a new instance restored other values from the save:\n  " + fuzzing::describe (before) + "\n  "
                                    + fuzzing::describe (after));

        juce::MemoryBlock savedAgain;
        next.getStateInformation (savedAgain);
        check (savedAgain == saved, "the new instance's save differs from the first");
    }

    fuzzing::renderAndCheck (p);
    return 0;
}
