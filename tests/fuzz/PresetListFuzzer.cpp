// Writes arbitrary text as the factory preset list and builds a preset
// manager and a processor on it, then asks for the programs as a host does.
// Whatever the list holds, a host must be offered 1 … 1000 programs, names
// must come back for any number, and loading a program must restore exactly
// that program's file, or nothing when it has none.

#include "FuzzHelpers.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace
{
// The preset folder the fuzzer writes the list into. Program 1 has a real
// program file; no other program has one.
struct PresetFolder
{
    PresetFolder()
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getNonexistentChildFile ("qualen-fuzz-presets", {}, false);
        fuzzing::check (folder.createDirectory().wasOk(), "cannot create " + folder.getFullPathName());

        // Program 1: a state saved from a processor whose sound was changed.
        QualeAudioProcessor source (folder);
        const std::pair<const char*, float> changes[] = {
            { ParameterIDs::volume, -20.0f },       { ParameterIDs::attack, 0.3f },
            { ParameterIDs::oscShapeSquare, 0.0f }, { ParameterIDs::oscShapeSaw, 1.0f },
            { ParameterIDs::pulsewidth, 42.0f },    { ParameterIDs::monophonic, 1.0f },
        };
        for (const auto& [id, value] : changes)
        {
            auto* parameter = source.m_parameters.getParameter (id);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }

        juce::MemoryBlock blob;
        source.getStateInformation (blob);
        fuzzing::check (folder.getChildFile ("1.preset").replaceWithData (blob.getData(), blob.getSize()), "cannot write 1.preset");
        programOne = fuzzing::allValues (source);
    }

    juce::File folder;
    fuzzing::Values programOne;
};

PresetFolder* presets = nullptr;

void removePresetFolder()
{
    if (presets != nullptr)
        presets->folder.deleteRecursively();
}

// Names are single lines of the list.
void checkName (const juce::String& name, int index, int count)
{
    using fuzzing::check;

    if (index < 0 || index >= count)
        check (name == "Invalid preset", "program " + juce::String (index) + " of " + juce::String (count) + " is named \"" + name + "\"");

    check (! name.containsAnyOf ("\r\n"), "program " + juce::String (index) + "'s name holds a line break");
}

// value + step, held inside the int range: the count may be as low as
// INT_MIN, and the numbers around it must not overflow.
int offsetSaturated (int value, int step)
{
    return (int) juce::jlimit ((juce::int64) INT_MIN, (juce::int64) INT_MAX, (juce::int64) value + step);
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzzing::initialiseFramework();
    presets = new PresetFolder();
    std::atexit (removePresetFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using fuzzing::check;

    const auto listFile = presets->folder.getChildFile ("presets.txt");
    check (listFile.replaceWithData (data, size), "cannot write the list file");

    // The preset manager on its own.
    const PresetManager manager (presets->folder);
    const auto count = manager.getCount();
    check (count <= PresetManager::maxPrograms, "count " + juce::String (count) + " above the cap");

    // The processor, as a host meets it.
    auto processor = std::make_unique<QualeAudioProcessor> (presets->folder);
    auto& p = *processor;

    check (p.m_presetManager.getCount() == count, "the processor read another count");

    const auto numPrograms = p.getNumPrograms();
    check (numPrograms >= 1 && numPrograms <= 1000, "getNumPrograms gave " + juce::String (numPrograms));
    check (p.getCurrentProgram() == 0, "a new processor is not at program 0");

    for (const auto index : { INT_MIN, -2, -1, 0, 1, 2, numPrograms - 1, numPrograms, offsetSaturated (count, -1), count,
                              offsetSaturated (count, 1), 999, 1000, INT_MAX })
    {
        checkName (p.getProgramName (index), index, count);
        check (manager.getName (index) == p.getProgramName (index), "the manager and the processor disagree on program " + juce::String (index));
    }

    // Every name the host may list.
    for (int index = 0; index < numPrograms; ++index)
        checkName (p.getProgramName (index), index, count);

    // A program without a file changes only the program number; program 1
    // restores its file exactly.
    fuzzing::checkParameters (p, "after construction");
    const auto startValues = fuzzing::allValues (p);

    for (const auto program : { numPrograms - 1, 0, numPrograms, -1 })
    {
        if (program == 1)
            continue;

        p.setCurrentProgram (program);
        check (p.getCurrentProgram() == program, "setCurrentProgram (" + juce::String (program) + ") not kept");
        check (fuzzing::allValues (p) == startValues, "program " + juce::String (program) + " without a file changed values");
    }

    p.setCurrentProgram (1);
    check (p.getCurrentProgram() == 1, "setCurrentProgram (1) not kept");
    check (fuzzing::allValues (p) == presets->programOne,
           "program 1 did not restore its file:\n  " + fuzzing::describe (fuzzing::allValues (p)) + "\n  "
               + fuzzing::describe (presets->programOne));
    fuzzing::checkParameters (p, "after loading program 1");
    return 0;
}
