#include "StateText.h"

#include "PresetManager.h"

#include <cstdint>
#include <initializer_list>

namespace
{
bool isBlank (char c) noexcept
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The characters the reader takes into a name. It also takes letters and
// digits beyond ASCII, as the C library's locale sees them; a name that
// reaches such a character is refused, so that the check never has to guess
// where the reader ends it.
bool isNameChar (char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
           || c == ':' || c == '.';
}

bool isDecimalDigit (char c) noexcept
{
    return c >= '0' && c <= '9';
}

int hexDigitValue (char c) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

char toLowerAscii (char c) noexcept
{
    return c >= 'A' && c <= 'Z' ? (char) (c - 'A' + 'a') : c;
}

// True when the bytes, up to their end or their first zero byte, are UTF-8.
bool isWellFormedUtf8 (std::string_view text) noexcept
{
    const auto* bytes = reinterpret_cast<const uint8_t*> (text.data());

    for (size_t i = 0; i < text.size() && bytes[i] != 0;)
    {
        const auto length = PresetManager::utf8SequenceLength (bytes + i, text.size() - i);

        if (length == 0)
            return false;

        i += length;
    }

    return true;
}

// Reads the text the way the framework's reader does, refusing wherever the
// reader would go wrong, fail, or take a lenient path of its own.
class Checker
{
public:
    explicit Checker (std::string_view textToCheck) noexcept
        : text (textToCheck)
    {
    }

    bool check() noexcept
    {
        // The prolog, up to the root element.
        if (! skipBlanks (nullptr) || text[pos] != '<' || startsWith ("<!"))
            return false;

        bool empty = false;

        if (! readStartTag (empty))
            return false;

        for (int depth = empty ? 0 : 1; depth > 0;)
        {
            bool skippedInstruction = false;

            // The text ends before the root element does.
            if (! skipBlanks (&skippedInstruction))
                return false;

            if (text[pos] != '<')
            {
                // Text after an instruction: the reader would go back to the
                // instruction and read it again, for ever.
                if (skippedInstruction || ! readText() || ++textPieces > StateText::maxTextPieces)
                    return false;

                continue;
            }

            if (startsWith ("</"))
            {
                // The reader closes the current element at the next '>',
                // whatever the name.
                if (! skipPast (">", 2))
                    return false;

                --depth;
            }
            else if (startsWith ("<![CDATA["))
            {
                if (! skipPast ("]]>", 9) || ++textPieces > StateText::maxTextPieces)
                    return false;
            }
            else if (startsWith ("<!"))
            {
                return false;
            }
            else
            {
                if (! readStartTag (empty))
                    return false;

                if (! empty && ++depth > StateText::maxDepth)
                    return false;
            }
        }

        // The reader stops after the root element.
        return true;
    }

private:
    bool atEnd() const noexcept { return pos >= text.size(); }

    bool startsWith (std::string_view s) const noexcept { return text.compare (pos, s.size(), s) == 0; }

    // Moves past the first terminator that starts at least `from` bytes on,
    // as the reader does with comments, instructions, CDATA sections and
    // close tags. False when the text has none.
    bool skipPast (std::string_view terminator, size_t from) noexcept
    {
        const auto end = text.find (terminator, pos + from);

        if (end == std::string_view::npos)
            return false;

        pos = end + terminator.size();
        return true;
    }

    // Blanks, comments and processing instructions, which the reader skips
    // between pieces of markup. False when the text ends before anything
    // else, or inside a comment or an instruction.
    bool skipBlanks (bool* skippedInstruction) noexcept
    {
        for (;;)
        {
            while (! atEnd() && isBlank (text[pos]))
                ++pos;

            if (atEnd())
                return false;

            if (startsWith ("<!--"))
            {
                if (! skipPast ("-->", 4))
                    return false;
            }
            else if (startsWith ("<?"))
            {
                if (! skipPast ("?>", 2))
                    return false;

                if (skippedInstruction != nullptr)
                    *skippedInstruction = true;
            }
            else
            {
                return true;
            }
        }
    }

    bool readName() noexcept
    {
        const auto start = pos;

        while (! atEnd() && isNameChar (text[pos]))
            ++pos;

        return pos > start && ! atEnd() && (unsigned char) text[pos] < 0x80;
    }

    // A start tag with its attributes, from its '<' up to and including its
    // '>' or "/>".
    bool readStartTag (bool& empty) noexcept
    {
        ++pos;

        if (! readName() || ++elements > StateText::maxElements)
            return false;

        for (;;)
        {
            if (! skipBlanks (nullptr))
                return false;

            if (startsWith ("/>"))
            {
                pos += 2;
                empty = true;
                return true;
            }

            if (text[pos] == '>')
            {
                ++pos;
                empty = false;
                return true;
            }

            if (! readName() || ++attributes > StateText::maxAttributes)
                return false;

            if (! skipBlanks (nullptr) || text[pos] != '=')
                return false;

            ++pos;

            if (! skipBlanks (nullptr) || ! readQuotedValue())
                return false;
        }
    }

    bool readQuotedValue() noexcept
    {
        const auto quote = text[pos];

        if (quote != '"' && quote != '\'')
            return false;

        ++pos;
        int references = 0;

        while (! atEnd())
        {
            const auto c = text[pos];

            if (c == quote)
            {
                ++pos;
                return true;
            }

            if (c == '&')
            {
                if (++references > StateText::maxReferencesPerValue || ! readReference())
                    return false;
            }
            else
            {
                ++pos;
            }
        }

        return false;
    }

    // A run of text inside an element, up to the next markup that is not a
    // comment.
    bool readText() noexcept
    {
        while (! atEnd())
        {
            if (startsWith ("<!--"))
            {
                if (! skipPast ("-->", 4))
                    return false;
            }
            else if (text[pos] == '<')
            {
                return true;
            }
            else if (text[pos] == '&')
            {
                if (! readReference())
                    return false;
            }
            else
            {
                ++pos;
            }
        }

        return false;
    }

    // A reference, from its '&' up to and including its ';'. The reader
    // takes the entity names in any letter case, and at most 8 hexadecimal
    // or 12 decimal digits.
    bool readReference() noexcept
    {
        ++pos;

        for (std::string_view name : { "amp;", "lt;", "gt;", "quot;", "apos;" })
        {
            if (text.size() - pos < name.size())
                continue;

            bool matches = true;

            for (size_t i = 0; i < name.size() && matches; ++i)
                matches = toLowerAscii (text[pos + i]) == name[i];

            if (matches)
            {
                pos += name.size();
                return true;
            }
        }

        if (atEnd() || text[pos] != '#')
            return false;

        ++pos;
        const auto hex = ! atEnd() && (text[pos] == 'x' || text[pos] == 'X');

        if (hex)
            ++pos;

        const size_t maxDigits = hex ? 8 : 12;
        const uint64_t base = hex ? 16 : 10;
        uint64_t code = 0;
        size_t digits = 0;

        for (; ! atEnd() && text[pos] != ';'; ++pos, ++digits)
        {
            const auto value = hex ? hexDigitValue (text[pos]) : (isDecimalDigit (text[pos]) ? text[pos] - '0' : -1);

            if (value < 0 || digits == maxDigits)
                return false;

            code = code * base + (uint64_t) value;
        }

        if (atEnd() || digits == 0)
            return false;

        ++pos;
        return code != 0 && code <= 0x10ffff && (code < 0xd800 || code > 0xdfff);
    }

    std::string_view text;
    size_t pos = 0;
    int elements = 0;
    int attributes = 0;
    int textPieces = 0;
};
} // namespace

namespace StateText
{
std::string_view textOfBlob (const void* data, int sizeInBytes) noexcept
{
    if (data == nullptr || sizeInBytes <= 8)
        return {};

    const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

    return { static_cast<const char*> (data) + 8, (size_t) juce::jlimit (0, sizeInBytes - 8, length) };
}

bool isSafeToParse (std::string_view text) noexcept
{
    // The reader stops at the first zero byte.
    const auto read = text.substr (0, text.find ('\0'));

    if (read.size() > maxTextSize || ! isWellFormedUtf8 (read))
        return false;

    return Checker (read).check();
}
} // namespace StateText
