// Writes the fuzzers' seed inputs into a folder:
//   state/    saved states taken from real processors, and a few small blobs
//             in the same layout;
//   presets/  preset list files with the edge cases the state tests cover.
//
//   QualenFuzzSeeds <folder>

#include "FuzzHelpers.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace
{
void write (const juce::File& file, const void* data, size_t size)
{
    fuzzing::check (file.getParentDirectory().createDirectory().wasOk() && file.replaceWithData (data, size),
                    "cannot write " + file.getFullPathName());
}

void writeText (const juce::File& file, const std::string& text)
{
    write (file, text.data(), text.size());
}

juce::MemoryBlock saveState (QualeAudioProcessor& p)
{
    juce::MemoryBlock blob;
    p.getStateInformation (blob);
    return blob;
}

// XML text in the saved-state layout.
juce::MemoryBlock blobFromText (const std::string& text)
{
    juce::MemoryBlock blob (8 + text.size() + 1, true);
    const uint32_t length = (uint32_t) text.size();
    auto* bytes = static_cast<uint8_t*> (blob.getData());
    std::memcpy (bytes, "VC2!", 4);
    for (int i = 0; i < 4; ++i)
        bytes[4 + i] = (uint8_t) (length >> (8 * i));
    std::memcpy (bytes + 8, text.data(), text.size());
    return blob;
}

void setParameter (QualeAudioProcessor& p, const char* id, float value)
{
    auto* parameter = p.m_parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }

    fuzzing::initialiseFramework();

    const auto out = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    const auto noPresets = juce::File::getSpecialLocation (juce::File::tempDirectory)
                               .getNonexistentChildFile ("qualen-seeds-no-presets", {}, false);

    {
        QualeAudioProcessor p (noPresets);
        const auto blob = saveState (p);
        write (out.getChildFile ("state/startup.state"), blob.getData(), blob.getSize());
    }

    {
        // Every parameter away from its start-up value, and the second
        // shape of each group chosen.
        namespace ids = ParameterIDs;
        QualeAudioProcessor p (noPresets);
        setParameter (p, ids::bitcrusher, 37.0f);
        setParameter (p, ids::attack, 0.02f);
        setParameter (p, ids::decay, 0.5f);
        setParameter (p, ids::sustain, 60.0f);
        setParameter (p, ids::release, 0.25f);
        setParameter (p, ids::oscShapeSquare, 0.0f);
        setParameter (p, ids::oscShapeSaw, 1.0f);
        setParameter (p, ids::lfoShapeTriangle, 0.0f);
        setParameter (p, ids::lfoShapeSine, 1.0f);
        setParameter (p, ids::monophonic, 1.0f);
        setParameter (p, ids::disableVelocity, 1.0f);
        setParameter (p, ids::volume, 6.0f);
        setParameter (p, ids::vibratoIntensity, 100.0f);
        setParameter (p, ids::vibratoFreq, 100.0f);
        setParameter (p, ids::pulsewidth, -100.0f);
        const auto blob = saveState (p);
        write (out.getChildFile ("state/changed.state"), blob.getData(), blob.getSize());
    }

    // Deep nesting inside an element, longer than libFuzzer's default input
    // length, so that mutations start from a depth that a small stack feels.
    std::string nested = "<Parameters><PARAM id=\"volume\" value=\"-3\">";
    for (int i = 0; i < 1500; ++i)
        nested += "<a>";
    for (int i = 0; i < 1500; ++i)
        nested += "</a>";
    nested += "</PARAM></Parameters>";

    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";

    const std::pair<const char*, std::string> smallStates[] = {
        { "one-element.state", "<Parameters><PARAM id=\"volume\" value=\"-3\"/></Parameters>" },
        { "no-value.state", "<parameters><PARAM id=\"attack\"/><PARAM id=\"oscShapeSine\" value=\"1\"/></parameters>" },
        // A document type with an entity, used in a value and in the content.
        { "doctype-entity.state",
          declaration + "<!DOCTYPE Parameters [<!ENTITY e \"-3\">]><Parameters><PARAM id=\"volume\" value=\"&e;\"/>&e;</Parameters>" },
        // An entity that refers to another, and one that expands into
        // markup with an instruction in it.
        { "doctype-entities.state",
          declaration
              + "<!DOCTYPE Parameters [<!ENTITY e \"&xf;\"><!ENTITY f \"-3\">"
                "<!ENTITY m \"&lt;a&gt;&lt;&#63;p&#63;&gt;&lt;b/&gt;t&lt;/a&gt;\">]>"
                "<Parameters><PARAM id=\"volume\" value=\"&e;\"/>&m;</Parameters>" },
        // References, a CDATA section, a comment and an instruction.
        { "references.state",
          declaration + "<Parameters><PARAM id=\"vol&#117;me\" value=\"&#x2D;3\"/>&lt;&gt;&amp;&quot;&apos;<![CDATA[<x>]]><!--c--><?p?>"
                        "<PARAM id='attack' value='1'/></Parameters>" },
        { "nested.state", nested },
        // Several elements naming one parameter, the last without a value,
        // and an element repeating its id.
        { "repeated-elements.state",
          declaration + "<Parameters><PARAM id=\"volume\" value=\"-3.0\"/><PARAM id=\"attack\" value=\"2\" id=\"volume\"/>"
                        "<PARAM id=\"decay\" value=\"1\"/><PARAM id=\"decay\"/><PARAM id=\"volume\" value=\"-20.0\"/></Parameters>" },
        // Binary data whose size the value claims: -1 and two gigabytes.
        { "binary-attribute.state", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Parameters base64:x=\"-1.\"/>" },
        { "binary-value.state", "<Parameters><PARAM id=\"volume\" value=\"-3\" base64:value=\"2000000000.\"/></Parameters>" },
        // What the framework's writer spells as references: letters beyond
        // ASCII, line breaks, tabs and markup characters, in attributes the
        // instrument does not write.
        { "spelled-differently.state",
          "<Parameters note=\"\xd0\x96\xd0\x96\xd0\x96\xd0\x96\xd0\x96\xd0\x96\xd0\x96\xd0\x96\xd0\x96\">"
          "<PARAM id=\"volume\" value=\"-3\" a=\"\n\t\n\t\n\t\n\t\" b='\"\"\"\"&gt;&gt;>>'/><Other c=\"\xc3\xa9\"/></Parameters>" },
        // Text and CDATA sections in turn.
        { "text-pieces.state", "<Parameters><PARAM id=\"volume\" value=\"-3\"/>t<![CDATA[c]]>t<![CDATA[c]]>t</Parameters>" },
    };
    for (const auto& [name, text] : smallStates)
    {
        const auto blob = blobFromText (text);
        write (out.getChildFile ("state").getChildFile (name), blob.getData(), blob.getSize());
    }

    const std::pair<const char*, std::string> lists[] = {
        { "three.txt", "3\nWarm\nBright\nDark" },
        { "solo.txt", "2\nSolo" },
        { "spaces-and-letters.txt", "  5abc\nA\n" },
        { "one-empty-name.txt", "1\n" },
        { "carriage-returns.txt", "2\rWarm\rBright\r" },
        { "crlf.txt", "2\r\nWarm\r\nBright\r\n" },
        { "zero.txt", "0\nWarm" },
        { "negative.txt", "-4\nWarm" },
        { "beyond-int.txt", "99999999999999999999\nA" },
        { "below-int.txt", "-4666666666666666\nWarm" },
        { "word.txt", "Warm\nBright" },
    };
    for (const auto& [name, text] : lists)
        writeText (out.getChildFile ("presets").getChildFile (name), text);

    return 0;
}
