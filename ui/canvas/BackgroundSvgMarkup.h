#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Quorvane::Nimbrel::UI
{

// An SVG's markup as the rasteriser's XML reader reads it, written again in the plainest spelling
// that reader reads the same way, so that a search of the text finds what the reader will see:
// comments and processing instructions go, a CDATA section's contents become text, references
// are resolved, the document type (whose external identifiers name files) goes, and attribute
// values are quoted alike. What remains spells every character as itself but the markup
// characters, written `&lt;`, `&gt;`, `&amp;` and `&quot;`. Tabs and line ends inside attribute
// values are kept as they were: the reader reads each as a space, so the search sees them
// where the reader sees a space, never the other way round.
//
// Refused, for the search could not see through them or the reader would need what they declare:
// an internal subset of the document type (entity and default declarations), a reference to any
// entity but the five the language predefines, a character reference that spells an ASCII
// character other than those five (a letter of a URL's scheme, or a tab or line feed that a
// URL's parser drops), and a style sheet linked by an `xml-stylesheet` instruction. Markup that
// cannot be read (a construct left open, a tag that is not one) is refused as damaged.
//
// Counted on the way: the elements, and what the style sheets' selectors cost to match (in the
// text of every element whose local name is "style", whatever its prefix): their simple selectors
// (types, '*', classes, ids, attribute tests, pseudo-classes) and combinators, not their
// declarations.
//
// One pass over the text; any thread; no state.

enum class SvgMarkupRefusal
{
    none,
    hidesReferences,
    damaged
};

struct PlainSvgMarkup
{
    std::string text;   // the document plainly spelt, when `refusal` is none
    SvgMarkupRefusal refusal = SvgMarkupRefusal::none;
    std::int64_t elements = 0;
    std::int64_t styleSelectorParts = 0;
};

// `text` is UTF-8 with no byte-order mark.
[[nodiscard]] PlainSvgMarkup spellSvgMarkupPlainly (std::string_view text);

} // namespace Quorvane::Nimbrel::UI
