#include "PresetManager.h"

#include <climits>
#include <string>
#include <vector>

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
// The text of a list saved as UTF-16 (the byte order mark already taken
// off): pairs of surrogates are joined, and a surrogate without its partner
// stands for U+FFFD, as does a last byte without its pair. A zero ends the
// text. The code points are gathered first and made into a string once:
// appending to a juce::String one character at a time finds its end and
// grows it on every append, which takes seconds for a list of a megabyte.
juce::String decodeUtf16 (const uint8_t* bytes, size_t size, bool bigEndian)
{
    const auto unitAt = [&] (size_t i)
    {
        return bigEndian ? (uint32_t) ((bytes[i] << 8) | bytes[i + 1])
                         : (uint32_t) (bytes[i] | (bytes[i + 1] << 8));
    };

    std::vector<juce::juce_wchar> codePoints;
    codePoints.reserve (size / 2 + 1);

    const auto toString = [&codePoints]
    {
        const auto* start = codePoints.data();
        return juce::String (juce::CharPointer_UTF32 (start), juce::CharPointer_UTF32 (start + codePoints.size()));
    };

    size_t i = 0;

    for (; i + 1 < size; i += 2)
    {
        auto unit = unitAt (i);

        if (unit == 0)
            return toString();

        if (unit >= 0xd800 && unit < 0xdc00 && i + 3 < size)
        {
            const auto low = unitAt (i + 2);

            if (low >= 0xdc00 && low < 0xe000)
            {
                codePoints.push_back ((juce::juce_wchar) (0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00)));
                i += 2;
                continue;
            }
        }

        codePoints.push_back ((juce::juce_wchar) (unit >= 0xd800 && unit < 0xe000 ? 0xfffd : unit));
    }

    if (i < size)
        codePoints.push_back ((juce::juce_wchar) 0xfffd);

    return toString();
}

// The text of a list saved as UTF-8 (the byte order mark, if any, already
// taken off). A byte that does not start a complete, valid sequence stands
// for U+FFFD: the framework's line splitting reads past the end of text that
// is not valid UTF-8, so nothing else may reach it. A zero ends the text.
juce::String decodeUtf8 (const uint8_t* bytes, size_t size)
{
    std::string text;
    text.reserve (size);

    for (size_t i = 0; i < size && bytes[i] != 0;)
    {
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

// The list file's text, decoded as the framework's file loader would read
// it: UTF-16 in either byte order after its byte order mark, otherwise UTF-8
// with or without one.
juce::String readListText (const juce::File& file)
{
    juce::MemoryBlock data;
    if (! file.loadFileAsData (data))
        return {};

    const auto* bytes = static_cast<const uint8_t*> (data.getData());
    const auto size = data.getSize();

    if (size >= 2 && bytes[0] == 0xff && bytes[1] == 0xfe)
        return decodeUtf16 (bytes + 2, size - 2, false);

    if (size >= 2 && bytes[0] == 0xfe && bytes[1] == 0xff)
        return decodeUtf16 (bytes + 2, size - 2, true);

    if (size >= 3 && bytes[0] == 0xef && bytes[1] == 0xbb && bytes[2] == 0xbf)
        return decodeUtf8 (bytes + 3, size - 3);

    return decodeUtf8 (bytes, size);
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

    // The framework decodes a longer form than a character needs to the
    // character it spells, so three bytes beyond ASCII could stand for a
    // '<', a line break or a zero. Those forms are not UTF-8, nor are
    // surrogates or code points beyond U+10FFFF.
    if (length > 2)
    {
        const auto second = bytes[1];

        if ((lead == 0xe0 && second < 0xa0) || (lead == 0xed && second >= 0xa0) || (lead == 0xf0 && second < 0x90)
            || (lead == 0xf4 && second >= 0x90))
            return 0;
    }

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
