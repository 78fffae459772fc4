/*
 * Turns the text of one factory patch source into plain structs, line by line. Each line's first
 * word picks a reader; most readers first split the rest into tokens, check their count and form,
 * then append to the result in file order. Parsing ends at the first bad line, and what was read
 * before it stays in the source, so callers must look at the problem text first. Nothing here
 * checks that a named module, pin, page or category exists: names and values are passed on as
 * written.
 */
#include "FactoryPatchSource.h"

namespace Quorvane::Nimbrel::FactoryPatches
{

namespace
{
    // One word of a line. The quoted flag outlives the removed quotes, so later code can tell "5"
    // as text from a bare 5.
    struct SourceToken
    {
        juce::String text;
        bool quoted = false;
    };

    // Splits at blanks outside double quotes; quotes are removed and mark the token as text.
    std::vector<SourceToken> splitSourceLine (const juce::String& line)
    {
        std::vector<SourceToken> tokens;
        SourceToken current;
        bool inQuotes = false;
        bool started = false;

        for (const auto c : line)
        {
            // A quote may open in the middle of a word: name="Two Words" becomes the single token
            // name=Two Words, marked quoted. Setting started here makes "" count as an empty token
            // instead of vanishing.
            if (c == '"')
            {
                inQuotes = ! inQuotes;
                current.quoted = true;
                started = true;
            }
            else if (! inQuotes && juce::CharacterFunctions::isWhitespace (c))
            {
                // The exchange hands over the token and resets both text and quoted flag for the
                // next one. Runs of blanks add no empty tokens, since started is false after the
                // first blank.
                if (started)
                    tokens.push_back (std::exchange (current, {}));
                started = false;
            }
            else
            {
                current.text << juce::String::charToString (c);
                started = true;
            }
        }

        if (started)
            tokens.push_back (current);
        return tokens;
    }

    // "key=value" -> setting; false when there is no "=".
    bool readSetting (const SourceToken& token, SourceSetting& setting)
    {
        // Only the first "=" splits, so a=b=c gives path a and text b=c. An index of 0 means an
        // empty key and is refused too; an empty value, as in key=, is accepted.
        const auto equals = token.text.indexOfChar ('=');
        if (equals <= 0)
            return false;

        setting.path = token.text.substring (0, equals).toStdString();
        setting.text = token.text.substring (equals + 1);
        setting.quoted = token.quoted;
        return true;
    }

    // Holds the result while the lines are read. One reader serves one text, because read() moves
    // the result out at the end.
    class SourceReader
    {
    public:
        explicit SourceReader (const std::string& stem) { result.source.stem = stem; }

        SourceParseResult read (const juce::String& text)
        {
            juce::StringArray lines;
            lines.addLines (text);

            // Blank and comment lines are counted too, so the reported number, starting at 1,
            // matches the file. A filled problem text is what stops the loop.
            for (int i = 0; i < lines.size() && result.problem.empty(); ++i)
                readLine (lines[i].trim(), i + 1);

            // The result is a member, not a local, so without the explicit move it would be
            // copied.
            return std::move (result);
        }

    private:
        SourceParseResult result;

        void fail (int line, const juce::String& message)
        {
            result.problem = result.source.stem + ":" + std::to_string (line) + ": " + message.toStdString();
        }

        void readLine (const juce::String& line, int number)
        {
            if (line.isEmpty() || line.startsWithChar ('#'))
                return;

            // A line of one word, such as "submodule", has no blank: word is then the whole line
            // and rest is empty.
            const auto word = line.upToFirstOccurrenceOf (" ", false, false);
            const auto rest = line.fromFirstOccurrenceOf (" ", false, false).trim();
            auto& source = result.source;

            if (word == "title")
                source.title = rest;
            else if (word == "category")
                source.category = rest;
            else if (word == "description")
                source.description = (source.description + " " + rest).trim();
            else if (word == "tags")
                source.tags.addTokens (rest, ",", "");
            else if (word == "submodule")
                source.isSubmodule = true;
            else if (word == "canvas")
                readCanvas (splitSourceLine (rest), number);
            else if (word == "module" || word == "insert")
                readModule (splitSourceLine (rest), word == "insert", number);
            else if (word == "cable")
                readCable (splitSourceLine (rest), number);
            else if (word == "page")
                readPage (splitSourceLine (rest), number);
            else if (word == "control")
                readControl (splitSourceLine (rest), number);
            else if (word == "variant")
                readVariant (splitSourceLine (rest), number);
            else
                fail (number, "unknown line \"" + word + "\"");

            // "delay, stereo,," is cut at the commas only; trimming and dropping empties leaves
            // "delay" and "stereo". Several tags lines add up.
            source.tags.trim();
            source.tags.removeEmptyStrings();
        }

        void readCanvas (const std::vector<SourceToken>& tokens, int number)
        {
            if (tokens.size() != 2)
                return fail (number, "canvas needs a width and a height");
            result.source.canvasWidth = tokens[0].text.getFloatValue();
            result.source.canvasHeight = tokens[1].text.getFloatValue();
        }

        void readModule (const std::vector<SourceToken>& tokens, bool inserted, int number)
        {
            if (tokens.size() < 2)
                return fail (number, "a module needs a name and a type");

            SourceModule module;
            module.name = tokens[0].text.toStdString();
            module.line = number;
            if (inserted)
            {
                // An insert line has a stem where a module line has its type, so the type is
                // filled in here. Settings may follow in both forms.
                module.type = "SubmoduleProcessor";
                module.insertedSource = tokens[1].text.toStdString();
            }
            else
            {
                module.type = tokens[1].text.toStdString();
            }

            for (std::size_t i = 2; i < tokens.size(); ++i)
            {
                SourceSetting setting;
                if (! readSetting (tokens[i], setting))
                    return fail (number, "\"" + tokens[i].text + "\" is not key=value");
                module.settings.push_back (std::move (setting));
            }

            // Reached only when every setting was readable, so a module is never added half
            // filled.
            result.source.modules.push_back (std::move (module));
        }

        void readCable (const std::vector<SourceToken>& tokens, int number)
        {
            if (tokens.size() < 2)
                return fail (number, "a cable needs a source and a destination");
            // One line can fan out: "A.out B.in C.in" gives two cables, both from A.out and with
            // the same line number.
            for (std::size_t i = 1; i < tokens.size(); ++i)
                result.source.cables.push_back ({ tokens[0].text.toStdString(), tokens[i].text.toStdString(), number });
        }

        void readPage (const std::vector<SourceToken>& tokens, int number)
        {
            if (tokens.size() < 2)
                return fail (number, "a page needs an id and a title");
            result.source.pages.push_back ({ tokens[0].text.toStdString(), tokens[1].text,
                                             tokens.size() > 2 && tokens[2].text == "advanced" });
        }

        void readControl (const std::vector<SourceToken>& tokens, int number)
        {
            if (tokens.empty() || ! tokens[0].text.containsChar ('.'))
                return fail (number, "a control names Module.key");

            SourceControl control;
            // The first dot parts module from key; later dots stay in the key.
            control.module = tokens[0].text.upToFirstOccurrenceOf (".", false, false).toStdString();
            control.key = tokens[0].text.fromFirstOccurrenceOf (".", false, false).toStdString();
            control.line = number;

            for (std::size_t i = 1; i < tokens.size(); ++i)
            {
                // A quoted token is taken as the label even if it starts with page=, so page ids
                // must be written without quotes. Without a page word the control keeps the
                // default "main".
                if (tokens[i].text.startsWith ("page=") && ! tokens[i].quoted)
                    control.page = tokens[i].text.fromFirstOccurrenceOf ("=", false, false).toStdString();
                else
                    control.label = tokens[i].text;
            }

            result.source.controls.push_back (std::move (control));
        }

        void readVariant (const std::vector<SourceToken>& tokens, int number)
        {
            // Requiring quotes on both texts keeps a forgotten description from swallowing the
            // first Module.key=value. At least one value must follow.
            if (tokens.size() < 3 || ! tokens[0].quoted || ! tokens[1].quoted)
                return fail (number, "a variant needs \"Name\" \"Description\" and values");

            SourceVariant variant;
            variant.name = tokens[0].text;
            variant.description = tokens[1].text;
            variant.line = number;

            for (std::size_t i = 2; i < tokens.size(); ++i)
            {
                SourceSetting setting;
                // The dot is looked for in the path alone, so the one in gain=0.5 does not pass
                // for a module name.
                if (! readSetting (tokens[i], setting) || setting.path.find ('.') == std::string::npos)
                    return fail (number, "\"" + tokens[i].text + "\" is not Module.key=value");

                // Echo.group.0.time=5 becomes module Echo with path group.0.time, the same path
                // form a module line uses. The module name must be taken out before the path is
                // overwritten.
                const auto dot = setting.path.find ('.');
                auto moduleName = setting.path.substr (0, dot);
                setting.path = setting.path.substr (dot + 1);
                variant.values.emplace_back (std::move (moduleName), std::move (setting));
            }

            result.source.variants.push_back (std::move (variant));
        }
    };
} // namespace

SourceParseResult parseFactoryPatchSource (const std::string& stem, const juce::String& text)
{
    return SourceReader (stem).read (text);
}

} // namespace Quorvane::Nimbrel::FactoryPatches
