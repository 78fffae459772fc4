/*
 * Looks up a pin id from a text, going from the most specific meaning to the loosest.
 * `resolvePinByName` asks the processor for a variable-group endpoint, then on the input side for
 * a parameter key, then for a pin's own name, and only then reads the text as a kind word with an
 * optional number. The first hit wins, so a pin actually named "in2" hides the second audio input.
 * A null processor, an empty text or no match gives an empty optional; nothing is changed.
 */
#include "engine/NodeNames.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace Quorvane::Loomwork
{

namespace
{
    struct KindWord
    {
        PinKind kind;
        std::string_view inputWord;
        std::string_view outputWord;
    };

    // The order in which the kind words are tried when a pin text names no pin directly.
    constexpr std::array<KindWord, 4> defaultKindWords {{
        { PinKind::audio,      "in",     "out" },
        { PinKind::modulation, "mod",    "out" },
        { PinKind::midi,       "midiIn", "midiOut" },
        { PinKind::parameter,  "param",  "out" },
    }};

    // "in" gives 0, "in3" gives 2; "in0", "in-1", "in3x" and digit runs beyond 32 bits give none.
    std::optional<std::int32_t> parseKindWordOrdinal (std::string_view text, std::string_view word) noexcept
    {
        if (text == word)
            return 0;

        if (! text.starts_with (word) || text.size() == word.size())
            return std::nullopt;

        const auto digits = text.substr (word.size());
        if (! std::all_of (digits.begin(), digits.end(), [] (char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;

        // Stays 0 when the digits overflow, but `error` is set then and the text is refused.
        std::int32_t number = 0;
        const auto* end = digits.data() + digits.size();
        const auto [stop, error] = std::from_chars (digits.data(), end, number);

        if (error != std::errc() || stop != end || number < 1)
            return std::nullopt;

        // The text counts from 1 and the caller from 0, so "in" and "in1" name the same pin.
        return number - 1;
    }

    std::optional<Uuid> findNamedPin (const std::unordered_map<Uuid, Graph::Pin>& pins, std::string_view text)
    {
        // Names should be unique on a side; should two pins share one, the lower index wins.
        const Graph::Pin* best = nullptr;

        // An unordered map has no dependable order, so the index comparison, not the order of
        // iteration, picks between pins of equal name.
        for (const auto& [pinId, pin] : pins)
            if (! pin.name.empty() && pin.name == text && (best == nullptr || pin.index < best->index))
                best = &pin;

        return best != nullptr ? std::optional<Uuid> (best->id) : std::nullopt;
    }

    std::optional<Uuid> findParameterPin (const NodeProcessor& processor, std::string_view key)
    {
        const auto* parameter = processor.findParameter (key);
        // A parameter without a pin counts as not found, which lets the caller go on to the pins'
        // own names.
        if (parameter == nullptr || parameter->pinId.is_nil())
            return std::nullopt;
        return parameter->pinId;
    }
} // namespace

std::optional<Uuid> findDefaultNamedPin (const std::shared_ptr<NodeProcessor>& processor, bool inputSide,
                                         PinKind kind, std::string_view kindWord, std::string_view pinText)
{
    if (processor == nullptr)
        return std::nullopt;

    const auto ordinal = parseKindWordOrdinal (pinText, kindWord);
    if (! ordinal.has_value())
        return std::nullopt;

    const auto& groupOrder = inputSide ? processor->inputGroupOrder : processor->outputGroupOrder;
    const auto& groups = inputSide ? processor->inputGroups : processor->outputGroups;
    const auto& pins = inputSide ? processor->inputs : processor->outputs;

    // Counts pins of the wanted kind across all groups and does not restart per group. With two
    // audio pins in each of two groups, "in3" (ordinal 2) passes both pins of the first group and
    // returns the first pin of the second.
    std::int32_t seen = 0;

    for (const auto& groupId : groupOrder)
    {
        const auto group = groups.find (groupId);
        if (group == groups.end())
            continue;

        for (const auto& pinId : group->second.pinIds)
        {
            const auto pin = pins.find (pinId);
            // A listed id without a pin, or a pin of another kind, is skipped before `seen` moves,
            // so it uses up no number.
            if (pin == pins.end() || pin->second.kind != kind)
                continue;

            if (seen++ == *ordinal)
                return pinId;
        }
    }

    return std::nullopt;
}

std::optional<Uuid> resolvePinByName (const std::shared_ptr<NodeProcessor>& processor, bool inputSide, std::string_view pinText)
{
    if (processor == nullptr || pinText.empty())
        return std::nullopt;

    // "smod" is accepted as another word for "mod".
    if (inputSide && pinText == "smod")
        pinText = "mod";

    if (auto pin = processor->resolveVariableGroupEndpoint (pinText))
        return pin;

    if (inputSide)
        if (auto pin = findParameterPin (*processor, pinText))
            return pin;

    if (auto pin = findNamedPin (inputSide ? processor->inputs : processor->outputs, pinText))
        return pin;

    // Three output kinds share "out", and each word starts its own count. With one audio and two
    // modulation outputs, "out" gives the audio pin, while "out2" finds no second audio pin and
    // gives the second modulation pin.
    for (const auto& word : defaultKindWords)
        if (auto pin = findDefaultNamedPin (processor, inputSide, word.kind, inputSide ? word.inputWord : word.outputWord, pinText))
            return pin;

    return std::nullopt;
}

} // namespace Quorvane::Loomwork
