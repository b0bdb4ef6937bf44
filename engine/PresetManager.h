#pragma once

#include <juce_core/juce_core.h>

// The factory preset list: the number of programs and their names, read once
// from the list file in the preset folder. The folder is read-only.
class PresetManager
{
public:
    // Reads the list from the installed preset folder.
    PresetManager();

    // Reads the list from another folder (used by tests).
    explicit PresetManager (const juce::File& presetFolder);

    void load();

    // The name of program index, or s_errorMessage when index is not a
    // program of the list.
    juce::String getName (int index) const;

    // The number of programs the list file states (0 without a list; it may
    // be 0 or negative), never more than maxPrograms.
    int getCount() const noexcept { return m_count; }

    const juce::File& getFolder() const noexcept { return m_folder; }

    // The file holding program index's state.
    juce::File getPresetFile (int index) const;

    // Where the installed factory presets live: below the global
    // applications directory.
    static juce::File getDefaultFolder();

    // The length of the well-formed UTF-8 sequence that starts at bytes, or 0
    // when none does there: a character in its shortest form, not a
    // surrogate, at most U+10FFFF. Saved states and a list file without a UTF-16
    // byte order mark are read as UTF-8, and the framework's text readers run
    // past the end of text that is not, so both are checked with this before
    // the framework sees them.
    static size_t utf8SequenceLength (const uint8_t* bytes, size_t available) noexcept;

    // A corrupt list file must not make a host list millions of programs:
    // a larger count is taken as this many.
    static constexpr int maxPrograms = 1000;

    static const juce::String s_errorMessage;

private:
    juce::File m_folder;
    juce::StringArray m_names;
    int m_count = 0;
};
