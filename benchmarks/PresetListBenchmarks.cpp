// Time taken to read the factory preset list, which the plug-in does while
// the host creates an instance: a PresetManager made on a folder holding a
// large presets.txt, saved as UTF-8 and as UTF-16 (as some editors save
// "Unicode" text). The two encodings should take times of the same order,
// and ten times the names should take about ten times as long.
//
// The argument is the number of names in the list. Each benchmark reports,
// besides the time per read, the rate at which the list is read
// (bytes_per_second) and, as its label, the list file's size. The size is a
// label rather than a counter: the CSV output takes its counter columns from
// the first benchmark it reports and stops at any counter that is not among
// them, and no other benchmark in the program has a file size.

#include "engine/PresetManager.h"

#include <benchmark/benchmark.h>

#include <juce_core/juce_core.h>

#include <cstdint>
#include <iterator>
#include <string>

namespace
{
enum class Encoding
{
    utf8,
    utf16
};

// The name on line index of the list: a few kinds of name, some with letters
// outside ASCII and one with a character outside the Basic Multilingual Plane
// (a surrogate pair in UTF-16).
juce::String nameOfLine (int index)
{
    static const char* const stems[] = { "Warm Pad",
                                         "Kl\xc3\xa4nge",
                                         "Glass Bell \xf0\x9d\x84\x9e",
                                         "Bright Lead",
                                         "D\xc3\xbcster Bass" };

    return juce::String::fromUTF8 (stems[index % (int) std::size (stems)]) + " "
           + juce::String (index).paddedLeft ('0', 6);
}

// The list file's bytes: the count, then one name a line.
juce::MemoryBlock makeListFile (int numNames, Encoding encoding)
{
    std::string utf8 = "1000\n";

    for (int i = 0; i < numNames; ++i)
        utf8 += nameOfLine (i).toStdString() + "\n";

    juce::MemoryBlock bytes;

    if (encoding == Encoding::utf8)
    {
        bytes.append (utf8.data(), utf8.size());
        return bytes;
    }

    // Little-endian UTF-16 after its byte order mark, from the framework's
    // own UTF-16 encoder.
    const auto text = juce::String::fromUTF8 (utf8.data(), (int) utf8.size());
    const auto utf16 = text.toUTF16();
    const auto numUnits = (utf16.sizeInBytes() - sizeof (*utf16.getAddress())) / sizeof (*utf16.getAddress());

    bytes.setSize (2 + numUnits * 2);
    auto* out = static_cast<uint8_t*> (bytes.getData());
    *out++ = 0xff;
    *out++ = 0xfe;

    for (size_t i = 0; i < numUnits; ++i)
    {
        const auto unit = (uint16_t) utf16.getAddress()[i];
        *out++ = (uint8_t) (unit & 0xff);
        *out++ = (uint8_t) (unit >> 8);
    }

    return bytes;
}

// A temporary preset folder holding a list file, removed with this.
struct ListFolder
{
    explicit ListFolder (const juce::MemoryBlock& listFile)
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getNonexistentChildFile ("qualen-benchmark-presets", "", false))
    {
        folder.createDirectory();
        written = folder.getChildFile ("presets.txt").replaceWithData (listFile.getData(), listFile.getSize());
    }

    ~ListFolder() { folder.deleteRecursively(); }

    juce::File folder;
    bool written = false;
};

void readPresetList (benchmark::State& state, Encoding encoding)
{
    const auto numNames = (int) state.range (0);
    const auto listFile = makeListFile (numNames, encoding);
    const ListFolder presets (listFile);

    if (! presets.written)
    {
        state.SkipWithError ("could not write the list file");
        return;
    }

    // Every name must come back as it was written, whichever the encoding.
    {
        const PresetManager manager (presets.folder);

        for (const auto index : { 0, 2, PresetManager::maxPrograms - 1 })
        {
            if (manager.getCount() != PresetManager::maxPrograms || manager.getName (index) != nameOfLine (index))
            {
                state.SkipWithError ("the list was not read back as written");
                return;
            }
        }
    }

    for (auto _ : state)
    {
        PresetManager manager (presets.folder);
        benchmark::DoNotOptimize (manager);
    }

    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) listFile.getSize());
    state.SetLabel ((juce::String ((double) listFile.getSize() / 1.0e6, 2) + " MB file").toStdString());
}
} // namespace

BENCHMARK_CAPTURE (readPresetList, utf8, Encoding::utf8)->Arg (15000)->Arg (150000)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (readPresetList, utf16, Encoding::utf16)->Arg (15000)->Arg (150000)->Unit (benchmark::kMillisecond);
