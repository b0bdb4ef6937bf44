#include "PresetManager.h"

#include <climits>
#include <string>

const juce::String PresetManager::s_errorMessage ("Invalid preset");

namespace
{
// C atoi on the line's text, but saturated instead of overflowing: leading
// white space and one sign are accepted, digits are read up to the first
// other character, anything else gives 0.
int parseCount (const juce::String& line)
{
    const auto utf8 = line.toStdString();
    size_t i = 0;

    while (i < utf8.size() && (utf8[i] == ' ' || utf8[i] == '\t' || utf8[i] == '\n' || utf8[i] == '\v'
                               || utf8[i] == '\f' || utf8[i] == '\r'))
        ++i;

    bool negative = false;
    if (i < utf8.size() && (utf8[i] == '+' || utf8[i] == '-'))
        negative = utf8[i++] == '-';

    long long value = 0;
    while (i < utf8.size() && utf8[i] >= '0' && utf8[i] <= '9')
    {
        value = value * 10 + (utf8[i++] - '0');
        if (value > (long long) INT_MAX + 1)
            value = (long long) INT_MAX + 1;
    }

    if (negative)
        value = -value;

    return (int) juce::jlimit ((long long) INT_MIN, (long long) INT_MAX, value);
}
// The list file's text. Its bytes are read as UTF-8 (after an optional byte
// order mark); a byte that does not start a complete, valid sequence stands
// for U+FFFD. The framework's line splitting reads past the end of text that
// is not valid UTF-8, so nothing else may reach it.
juce::String readListText (const juce::File& file)
{
    juce::MemoryBlock data;
    if (! file.loadFileAsData (data))
        return {};

    const auto* bytes = static_cast<const uint8_t*> (data.getData());
    const auto size = data.getSize();
    size_t i = (size >= 3 && bytes[0] == 0xef && bytes[1] == 0xbb && bytes[2] == 0xbf) ? 3 : 0;

    std::string text;
    text.reserve (size);

    while (i < size)
    {
        if (bytes[i] == 0)
            break;

        const auto length = PresetManager::utf8SequenceLength (bytes + i, size - i);

        if (length == 0)
        {
            text += "\xef\xbf\xbd";
            ++i;
        }
        else
        {
            text.append (reinterpret_cast<const char*> (bytes + i), length);
            i += length;
        }
    }

    return juce::String::fromUTF8 (text.data(), (int) text.size());
}
} // namespace

PresetManager::PresetManager()
    : PresetManager (getDefaultFolder())
{
}

PresetManager::PresetManager (const juce::File& presetFolder)
    : m_folder (presetFolder)
{
    load();
}

juce::File PresetManager::getDefaultFolder()
{
    const auto applications = juce::File::getSpecialLocation (juce::File::globalApplicationsDirectory);

   #if JUCE_WINDOWS
    return applications.getChildFile ("Pallimor\\Qualen\\Presets\\");
   #elif JUCE_MAC
    return applications.getChildFile ("Pallimor/Qualen/Presets/");
   #else
    // On Linux the global applications directory is /usr; data belongs in
    // its share folder.
    return applications.getChildFile ("share/Pallimor/Qualen/Presets/");
   #endif
}

void PresetManager::load()
{
    m_names.clear();
    m_count = 0;

    const auto listFile = m_folder.getChildFile ("presets.txt");

    if (! listFile.existsAsFile())
        return;

    m_names.addLines (readListText (listFile));

    if (m_names.isEmpty())
        return;

    m_count = juce::jmin (parseCount (m_names[0]), maxPrograms);
    m_names.remove (0);
}

size_t PresetManager::utf8SequenceLength (const uint8_t* bytes, size_t available) noexcept
{
    if (available == 0)
        return 0;

    const auto lead = bytes[0];
    const size_t length = lead < 0x80 ? 1 : lead < 0xc2 ? 0 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : lead < 0xf5 ? 4 : 0;

    if (length == 0 || length > available)
        return 0;

    for (size_t k = 1; k < length; ++k)
        if ((bytes[k] & 0xc0) != 0x80)
            return 0;

    return length;
}

juce::String PresetManager::getName (int index) const
{
    if (index >= 0 && index < m_count)
        return m_names[index];

    return s_errorMessage;
}

juce::File PresetManager::getPresetFile (int index) const
{
    return m_folder.getChildFile (juce::String (index) + ".preset");
}
