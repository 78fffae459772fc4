#include "ui/canvas/BackgroundSvgMarkup.h"

namespace Quorvane::Nimbrel::UI
{

namespace
{
    constexpr std::string_view commentOpen = "<!--", commentClose = "-->";
    constexpr std::string_view characterSectionOpen = "<![CDATA[", characterSectionClose = "]]>";
    constexpr std::string_view documentTypeOpen = "<!DOCTYPE";
    constexpr std::string_view instructionOpen = "<?", instructionClose = "?>";
    // The longest reference read: "&#x10FFFF;" and the predefined entities' names are far shorter.
    constexpr std::size_t longestReference = 16;
    constexpr long highestCodePoint = 0x10FFFF;

    char lowerAsciiLetter (char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char> (c - 'A' + 'a') : c; }

    bool equalsIgnoringCase (std::string_view a, std::string_view b) noexcept
    {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (lowerAsciiLetter (a[i]) != lowerAsciiLetter (b[i]))
                return false;
        return true;
    }

    bool isMarkupSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    bool isNameStart (char c) noexcept
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || static_cast<unsigned char> (c) >= 0x80;
    }

    bool isNamePart (char c) noexcept { return isNameStart (c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

    // The name without its namespace prefix.
    std::string_view localName (std::string_view name) noexcept
    {
        const auto colon = name.rfind (':');
        return colon == std::string_view::npos ? name : name.substr (colon + 1);
    }

    bool isStyleElement (std::string_view name) noexcept { return equalsIgnoringCase (localName (name), "style"); }

    bool isMarkupCharacter (long c) noexcept { return c == '"' || c == '&' || c == '\'' || c == '<' || c == '>'; }

    void appendUtf8 (std::string& into, long c)
    {
        // The lead byte's marker and the count of continuation bytes, by the code point's size.
        const int continuations = c < 0x80 ? 0 : c < 0x800 ? 1 : c < 0x10000 ? 2 : 3;
        constexpr long leadMarkers[] = { 0x00, 0xC0, 0xE0, 0xF0 };
        into += static_cast<char> (leadMarkers[continuations] | (c >> (6 * continuations)));
        for (int i = continuations - 1; i >= 0; --i)
            into += static_cast<char> (0x80 | ((c >> (6 * i)) & 0x3F));
    }

    // What a style sheet's selectors cost to match, counted character by character as the sheet's
    // text arrives: each simple selector (a type, '*', a class, an id, an attribute test, a
    // pseudo-class) and each combinator but the descendant one, whose two sides are counted
    // already. The CSS reader matches every element against every selector, part by part, so one
    // selector of many attribute tests costs as much as that many selectors.
    //
    // Declaration blocks are no selectors: a sheet's colours, numbers and properties are not
    // counted, so that a long sheet of plain rules is not taken for a costly one. Comments and
    // strings are followed as the reader reads them (the SVG was refused if it held a backslash,
    // so nothing is escaped), so that a brace inside one cannot hide the selectors after it. An
    // attribute test's '[' is counted wherever it stands but in a comment, declarations included:
    // a sheet has no other use for one.
    class StyleSelectorCostCounter
    {
    public:
        // A new style element's text begins.
        void startSheet() noexcept { *this = {}; }

        // The next character of the sheet; adds what it costs to `parts`.
        void take (char c, std::int64_t& parts) noexcept
        {
            const char before = previous;
            previous = c;
            if (inComment)
            {
                inComment = ! (before == '*' && c == '/');
                if (! inComment)
                    previous = ' ';   // "/**/" ends there: its '*' opens nothing after it
                return;
            }
            if (quote != '\0')
            {
                if (c == quote || c == '\n' || c == '\r' || c == '\f')
                    quote = '\0';
                else if (c == '[')
                    ++parts;
                return;
            }
            if (before == '/' && c == '*')
            {
                inComment = true;
                previous = ' ';   // "/*/" does not end it
                return;
            }
            if (c == '"' || c == '\'')
            {
                quote = c;
                return;
            }
            if (c == '[')
                ++parts;
            if (declarationDepth > 0)
            {
                declarationDepth += c == '{' ? 1 : c == '}' ? -1 : 0;
                if (declarationDepth == 0)
                    startPrelude();
                return;
            }
            takeRuleCharacter (c, before, parts);
        }

    private:
        bool inComment = false;
        char quote = '\0';            // the quote of the string read, or none
        char previous = ' ';
        int declarationDepth = 0;     // inside a rule's declarations (and the blocks they nest)
        bool preludeStarted = false, preludeIsAtRule = false;

        static bool isNameCharacter (char c) noexcept
        {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'
                || static_cast<unsigned char> (c) >= 0x80;
        }

        void startPrelude() noexcept
        {
            preludeStarted = false;
            preludeIsAtRule = false;
        }

        // A character of a rule's prelude (its selectors) or of the blocks around rules.
        void takeRuleCharacter (char c, char before, std::int64_t& parts) noexcept
        {
            // (A '/' may open a comment before an at-rule's '@'.)
            if (! preludeStarted && ! isMarkupSpace (c) && c != '/')
            {
                preludeStarted = true;
                preludeIsAtRule = c == '@';
            }
            if (c == '{')
            {
                // An at-rule's block holds rules, counted like the sheet's; any other holds declarations.
                if (! preludeIsAtRule)
                    declarationDepth = 1;
                startPrelude();
            }
            else if (c == '}' || c == ';')
            {
                startPrelude();
            }
            else if (c == '*' || c == '.' || c == '#' || c == ':' || c == '>' || c == '+' || c == '~')
                ++parts;
            else if (isNameCharacter (c) && ! (c >= '0' && c <= '9') && ! isNameCharacter (before) && before != '.' && before != '#'
                     && before != ':' && before != '[' && before != '@')
                ++parts;   // a name that follows none of those is a type selector
        }
    };

    // Reads the markup once from the front, writing the plain spelling as it goes; stops at the
    // first refusal.
    class PlainMarkupWriter
    {
    public:
        explicit PlainMarkupWriter (std::string_view markup) : in (markup) { out.text.reserve (markup.size()); }

        PlainSvgMarkup write()
        {
            while (at < in.size() && out.refusal == SvgMarkupRefusal::none)
            {
                if (in[at] == '<')
                    readMarkup();
                else if (in[at] == '&')
                    readTextReference();
                else
                    appendText (in[at++]);
            }
            if (out.refusal != SvgMarkupRefusal::none)
                out.text.clear();
            return std::move (out);
        }

    private:
        std::string_view in;
        std::size_t at = 0;
        PlainSvgMarkup out;
        int openStyleElements = 0;
        StyleSelectorCostCounter styleCost;
        bool documentTypeRead = false, elementRead = false;

        void refuse (SvgMarkupRefusal why) noexcept
        {
            if (out.refusal == SvgMarkupRefusal::none)
                out.refusal = why;
        }

        bool startsHere (std::string_view what) const noexcept { return in.substr (at, what.size()) == what; }

        // Moves past the next `close`, returning what lay before it; refuses when there is none.
        std::string_view readUpTo (std::string_view close)
        {
            const auto end = in.find (close, at);
            if (end == std::string_view::npos)
            {
                refuse (SvgMarkupRefusal::damaged);
                at = in.size();
                return {};
            }
            const auto inside = in.substr (at, end - at);
            at = end + close.size();
            return inside;
        }

        std::string_view readName()
        {
            const auto start = at;
            if (at < in.size() && isNameStart (in[at]))
                while (at < in.size() && isNamePart (in[at]))
                    ++at;
            if (at == start)
                refuse (SvgMarkupRefusal::damaged);
            return in.substr (start, at - start);
        }

        bool skipSpaces() noexcept
        {
            const auto start = at;
            while (at < in.size() && isMarkupSpace (in[at]))
                ++at;
            return at > start;
        }

        // Character data, wherever it came from (text, a CDATA section, a reference).
        void appendText (char c)
        {
            if (openStyleElements > 0)
                styleCost.take (c, out.styleSelectorParts);
            if (c == '<')
                out.text += "&lt;";
            else if (c == '>')
                out.text += "&gt;";   // so that no "]]>" is made
            else if (c == '&')
                out.text += "&amp;";
            else
                out.text += c;
        }

        void appendAttributeCharacter (char c)
        {
            if (c == '<')
                out.text += "&lt;";
            else if (c == '&')
                out.text += "&amp;";
            else if (c == '"')
                out.text += "&quot;";
            else
                out.text += c;
        }

        // The reference at '&': its character, UTF-8 encoded into `into`, or a refusal.
        void readReference (std::string& into)
        {
            const auto semicolon = in.find (';', at);
            if (semicolon == std::string_view::npos || semicolon - at > longestReference)
            {
                refuse (SvgMarkupRefusal::damaged);
                return;
            }
            const auto name = in.substr (at + 1, semicolon - at - 1);
            at = semicolon + 1;
            if (name.empty() || name[0] != '#')
            {
                const char predefined = name == "amp" ? '&' : name == "lt" ? '<' : name == "gt" ? '>' : name == "quot" ? '"' : name == "apos" ? '\'' : '\0';
                if (predefined == '\0')
                    refuse (SvgMarkupRefusal::hidesReferences);   // an entity only a declaration could give
                else
                    into += predefined;
                return;
            }
            const bool hex = name.size() > 1 && name[1] == 'x';
            const auto digits = name.substr (hex ? 2 : 1);
            long value = 0;
            for (const char c : digits)
            {
                const int digit = c >= '0' && c <= '9' ? c - '0' : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10 : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
                if (digit < 0 || value > highestCodePoint)
                {
                    refuse (SvgMarkupRefusal::damaged);
                    return;
                }
                value = value * (hex ? 16 : 10) + digit;
            }
            if (digits.empty() || value == 0 || value > highestCodePoint || (value >= 0xD800 && value <= 0xDFFF) || value == 0xFFFE || value == 0xFFFF)
                refuse (SvgMarkupRefusal::damaged);
            else if (value < 0x80 && ! isMarkupCharacter (value))
                refuse (SvgMarkupRefusal::hidesReferences);
            else
                appendUtf8 (into, value);
        }

        void readTextReference()
        {
            std::string character;
            readReference (character);
            for (const char c : character)
                appendText (c);
        }

        void readMarkup()
        {
            if (startsHere (commentOpen))
            {
                at += commentOpen.size();
                readUpTo (commentClose);
            }
            else if (startsHere (characterSectionOpen))
            {
                at += characterSectionOpen.size();
                for (const char c : readUpTo (characterSectionClose))
                    appendText (c);
            }
            else if (equalsIgnoringCase (in.substr (at, documentTypeOpen.size()), documentTypeOpen))
                readDocumentType();
            else if (startsHere (instructionOpen))
                readInstruction();
            else if (startsHere ("</"))
                readEndTag();
            else
                readStartTag();
        }

        // Dropped: the reader needs none of it. An internal subset could declare entities and
        // defaults, so it refuses the SVG, and so does a second document type.
        void readDocumentType()
        {
            if (documentTypeRead || elementRead)
            {
                refuse (SvgMarkupRefusal::hidesReferences);
                return;
            }
            documentTypeRead = true;
            for (at += documentTypeOpen.size(); at < in.size(); ++at)
            {
                const char c = in[at];
                if (c == '>')
                {
                    ++at;
                    return;
                }
                if (c == '[')
                {
                    refuse (SvgMarkupRefusal::hidesReferences);
                    return;
                }
                if (c == '"' || c == '\'')
                {
                    const auto close = in.find (c, at + 1);
                    if (close == std::string_view::npos)
                        break;
                    at = close;
                }
            }
            refuse (SvgMarkupRefusal::damaged);
        }

        // Dropped, but for a linked style sheet, which refuses the SVG. The XML declaration stands
        // first or nowhere.
        void readInstruction()
        {
            const bool first = at == 0;
            at += instructionOpen.size();
            const auto target = readName();
            readUpTo (instructionClose);
            if (equalsIgnoringCase (target, "xml-stylesheet"))
                refuse (SvgMarkupRefusal::hidesReferences);
            else if (equalsIgnoringCase (target, "xml") && ! first)
                refuse (SvgMarkupRefusal::damaged);
        }

        void readEndTag()
        {
            at += 2;
            const auto name = readName();
            skipSpaces();
            if (at >= in.size() || in[at] != '>')
            {
                refuse (SvgMarkupRefusal::damaged);
                return;
            }
            ++at;
            if (isStyleElement (name) && openStyleElements > 0)
                --openStyleElements;
            out.text.append ("</").append (name) += '>';
        }

        void readStartTag()
        {
            ++at;
            const auto name = readName();
            if (out.refusal != SvgMarkupRefusal::none)
                return;
            out.text.append ("<").append (name);
            ++out.elements;
            elementRead = true;
            for (;;)
            {
                const bool spaced = skipSpaces();
                if (at >= in.size())
                    break;
                if (in[at] == '>' || (in[at] == '/' && at + 1 < in.size() && in[at + 1] == '>'))
                {
                    const bool empty = in[at] == '/';
                    out.text += empty ? "/>" : ">";
                    at += empty ? 2 : 1;
                    if (! empty && isStyleElement (name))
                    {
                        ++openStyleElements;
                        styleCost.startSheet();
                    }
                    return;
                }
                if (! spaced || ! readAttribute())
                    break;
            }
            refuse (SvgMarkupRefusal::damaged);
        }

        // name="value" or name='value', written with double quotes and its references resolved.
        bool readAttribute()
        {
            const auto name = readName();
            skipSpaces();
            if (out.refusal != SvgMarkupRefusal::none || at >= in.size() || in[at] != '=')
                return false;
            ++at;
            skipSpaces();
            if (at >= in.size() || (in[at] != '"' && in[at] != '\''))
                return false;
            const char quote = in[at++];
            out.text.append (" ").append (name).append ("=\"");
            std::string character;
            for (; at < in.size() && in[at] != quote; character.clear())
            {
                if (in[at] == '<')
                    return false;
                if (in[at] != '&')
                {
                    appendAttributeCharacter (in[at++]);
                    continue;
                }
                readReference (character);
                if (out.refusal != SvgMarkupRefusal::none)
                    return false;
                for (const char c : character)
                    appendAttributeCharacter (c);
            }
            if (at >= in.size())
                return false;
            ++at;
            out.text += '"';
            return true;
        }
    };
} // namespace

PlainSvgMarkup spellSvgMarkupPlainly (std::string_view text)
{
    return PlainMarkupWriter (text).write();
}

} // namespace Quorvane::Nimbrel::UI
