#include "StateBlock.h"

#include <charconv>
#include <cstring>

namespace CorvaneZAV
{
namespace StateBlock
{
const char* const tagName = "QELZAV610SETTINGS";
const char* const versionText = "1.0.2";

namespace
{
    // The tag is compared letter by letter without regard to the case of
    // ASCII letters; unlike strcasecmp this does not depend on the process
    // locale (a Turkish locale, for one, folds 'I' differently).
    bool equalsIgnoringAsciiCase (const char* a, const char* b) noexcept
    {
        auto lower = [] (unsigned char c) { return (c >= 'A' && c <= 'Z') ? (unsigned char) (c - 'A' + 'a') : c; };

        for (;; ++a, ++b)
        {
            const auto ca = lower ((unsigned char) *a);
            const auto cb = lower ((unsigned char) *b);

            if (ca != cb)
                return false;

            if (ca == 0)
                return true;
        }
    }

    // The framework's XML parser descends recursively into nested elements,
    // expands the entities of a document type declaration recursively and
    // without limit, loops for ever on a processing instruction inside an
    // element that text follows, and steps past the end of the text on a
    // numeric character reference that the text ends inside of: a text of a
    // dozen bytes ("<S a=\"\"><??>/", "<S>&#x3"), a self-referencing entity
    // or a few thousand nested elements hang the host, read outside the
    // text or overflow the thread's stack. A block of this plug-in holds
    // exactly one element with digits for values: no entity, no reference
    // and no processing instruction. So a text that declares entities, has a
    // numeric character reference, has a processing instruction after its
    // first element's start, or opens more markup than any block could, is
    // not parsed at all.
    constexpr int maxMarkupOpenings = 100;

    bool isSafeToParse (const char* text, size_t length) noexcept
    {
        static constexpr char entityDeclaration[] = "<!entity";
        constexpr size_t declarationLength = sizeof (entityDeclaration) - 1;
        int openings = 0;
        bool insideElement = false;

        for (size_t i = 0; i < length; ++i)
        {
            if (text[i] == '&' && i + 1 < length && text[i + 1] == '#')
                return false;

            if (text[i] != '<')
                continue;

            if (++openings > maxMarkupOpenings)
                return false;

            const auto next = i + 1 < length ? text[i + 1] : 0;

            if (next == '?' && insideElement)
                return false;

            insideElement = insideElement || (next != '?' && next != '!');

            if (length - i >= declarationLength)
            {
                const std::string candidate (text + i, declarationLength);

                if (equalsIgnoringAsciiCase (candidate.c_str(), entityDeclaration))
                    return false;
            }
        }

        return true;
    }

    // The framework's conversion of a text to a double (leading white space
    // skipped, an optional sign, digits with an optional point and exponent,
    // 0 for a text that is no number; independent of the locale), except that
    // its exponent is accumulated in an int that overflows after nine
    // digits. Any exponent beyond eight digits already means infinity or
    // zero, so a longer one is given to it as 99999999, with the same result
    // and without the overflow.
    double readValue (const juce::String& text)
    {
        const auto* start = text.toRawUTF8();
        const auto* e = start;

        while (*e != 0 && *e != 'e' && *e != 'E')
            ++e;

        if (*e != 0)
        {
            const auto* digits = e + 1;

            if (*digits == '+' || *digits == '-')
                ++digits;

            while (*digits == '0')
                ++digits;

            const auto* end = digits;

            while (*end >= '0' && *end <= '9')
                ++end;

            if (end - digits > 8)
                return (juce::String (juce::CharPointer_UTF8 (start), juce::CharPointer_UTF8 (digits))
                          + "99999999" + juce::String (juce::CharPointer_UTF8 (end))).getDoubleValue();
        }

        return text.getDoubleValue();
    }

    // The legacy parameter operations are deprecated in the framework but are
    // the interface this processor offers its hosts.
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    int numParameters (juce::AudioProcessor& p)                  { return p.getNumParameters(); }
    float parameterValue (juce::AudioProcessor& p, int i)         { return p.getParameter (i); }
    void setParameterValue (juce::AudioProcessor& p, int i, float v) { p.setParameter (i, v); }
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE
}

juce::String formatValue (double value)
{
    // std::to_chars with a precision is printf's %.20g in the "C" locale:
    // general notation, trailing zeros and a bare point dropped.
    char text[64];
    const auto result = std::to_chars (text, text + sizeof (text), value, std::chars_format::general, 20);
    jassert (result.ec == std::errc());
    return juce::String (text, (size_t) (result.ptr - text));
}

void write (juce::AudioProcessor& processor, const ShortNameFunction& shortName,
            juce::MemoryBlock& destination)
{
    juce::XmlElement xml (tagName);
    xml.setAttribute ("Version", versionText);

    for (int i = 0; i < numParameters (processor); ++i)
        xml.setAttribute (shortName (i), formatValue ((double) parameterValue (processor, i)));

    {
        juce::MemoryOutputStream out (destination, false);
        out.writeInt ((int) magic);
        out.writeInt (0);
        xml.writeTo (out, juce::XmlElement::TextFormat().singleLine().withoutHeader());
        out.writeByte (0);
    }

    // The stream has trimmed the block to what it wrote; now fill in L.
    const auto length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) (destination.getSize() - 9));
    std::memcpy (static_cast<char*> (destination.getData()) + 4, &length, sizeof (length));
}

bool read (juce::AudioProcessor& processor, const ShortNameFunction& shortName,
           const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes < 9)
        return false;

    const auto* bytes = static_cast<const char*> (data);

    if (juce::ByteOrder::littleEndianInt (bytes) != magic)
        return false;

    const auto length = (juce::int32) juce::ByteOrder::littleEndianInt (bytes + 4);

    if (length <= 0)
        return false;

    // The text is at most L bytes, cut to the data present and at the first
    // zero byte: a missing final zero or an L beyond the data does not matter.
    const auto* text = bytes + 8;
    auto textLength = (size_t) juce::jmin (sizeInBytes - 8, (int) length);

    if (const auto* zero = static_cast<const char*> (std::memchr (text, 0, textLength)))
        textLength = (size_t) (zero - text);

    // The framework's parser steps over a multi-byte character by its lead
    // byte alone, so a broken sequence at the end of the text would take it
    // past the end: only well-formed UTF-8 is parsed.
    if (textLength == 0
         || ! juce::CharPointer_UTF8::isValidString (text, (int) textLength)
         || ! isSafeToParse (text, textLength))
        return false;

    const auto xml = juce::XmlDocument::parse (juce::String::fromUTF8 (text, (int) textLength));

    if (xml == nullptr || ! equalsIgnoringAsciiCase (xml->getTagName().toRawUTF8(), tagName))
        return false;

    for (int i = 0; i < numParameters (processor); ++i)
    {
        const auto inForce = (double) parameterValue (processor, i);
        const auto name = shortName (i);

        // The first attribute of that exact name, in document order.
        const auto value = xml->hasAttribute (name) ? readValue (xml->getStringAttribute (name))
                                                    : inForce;

        setParameterValue (processor, i, (float) value);
    }

    return true;
}
}
}
