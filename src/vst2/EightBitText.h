#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <vector>

/** Text as it crosses to and from the host and the state chunk: one byte per character,
    the byte being the character's code (0 to 255), never UTF-8. */
namespace EightBitText
{
/** The text of length bytes, each byte becoming the character with the same code. */
inline juce::String fromBytes (const unsigned char* bytes, std::size_t length)
{
    std::vector<juce::juce_wchar> characters (bytes, bytes + length);
    characters.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (characters.data()));
}

/** The byte that stands for the character at index. */
inline unsigned char byteAt (const juce::String& text, int index)
{
    return (unsigned char) (text[index] & 0xff);
}
} // namespace EightBitText
