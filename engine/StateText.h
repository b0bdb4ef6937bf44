#pragma once

#include <cstddef>
#include <string_view>

// The check a saved state's XML text passes before the framework's XML reader
// sees it. A host hands back whatever a project file or preset holds, and the
// reader cannot take every text: some make it read past the end of the text,
// recurse until the stack runs out, expand entities without end or loop for
// ever. Rather than naming such texts one by one, the check accepts only the
// XML a state needs, in the form the reader handles safely, and follows the
// reader's own way of reading it, so that both agree on where every piece of
// the text begins and ends:
//
//  - text that is UTF-8 throughout (up to its end or its first zero byte),
//    each character in its shortest form;
//  - a prolog of blanks, comments and processing instructions (the XML
//    declaration is one), then the root element; no document type
//    declaration, so that no named entity but the five predefined ones can
//    be referred to;
//  - no more than maxTextSize bytes;
//  - elements with ASCII names and quoted attribute values, nested no deeper
//    than maxDepth, at most maxElements elements and maxAttributes attributes
//    in all;
//  - text, CDATA sections, comments, and processing instructions followed by
//    markup, inside elements (an instruction followed by text makes the
//    reader start again at the instruction, for ever), with at most
//    maxTextPieces runs of text and CDATA sections in all;
//  - in text and attribute values, references only to the five predefined
//    entities (amp, lt, gt, quot, apos) or complete character references
//    ("&#" decimal digits ";" or "&#x" hexadecimal digits ";") to a
//    character from U+0001 to U+10FFFF other than a surrogate, and at most
//    maxReferencesPerValue of them in one attribute value.
//
// Whatever follows the root element is not read by the reader, so it is not
// checked either, beyond being UTF-8. The check is one pass over the text in
// constant memory and without recursion.
namespace StateText
{
// A saved state is two levels deep: the root and one element per parameter.
constexpr int maxDepth = 16;

// A saved state has one root element and one element with two attributes
// per parameter. The reader and the parameter tree put every distinct name
// into the framework's string pool, one sorted array that grows by
// insertion, and copy each element's attributes one by one; these limits
// keep that work small whatever the text.
constexpr int maxElements = 4096;
constexpr int maxAttributes = 4096;

// Every run of text and every CDATA section inside an element becomes an
// element object of its own, many times the size of a short piece of text.
// A saved state holds none.
constexpr int maxTextPieces = 4096;

// A saved state's text is under 2 KB. The reader copies the whole text
// before it reads it, and what it builds grows with the text.
constexpr size_t maxTextSize = 1024 * 1024;

// The reader appends an attribute value's pieces one at a time to a string
// that copies itself on every append, so each reference costs a pass over
// the value read so far. Saved values never hold one.
constexpr int maxReferencesPerValue = 16;

// The XML text in a state blob as the framework reads it: after the 8-byte
// header, as many bytes as the length field gives and the data holds. Empty
// when the blob is too short or its length field is 0 or negative.
std::string_view textOfBlob (const void* data, int sizeInBytes) noexcept;

// True when the text is of the form above and can be handed to the
// framework's XML reader.
bool isSafeToParse (std::string_view text) noexcept;
} // namespace StateText
