/*
 * Keeps module names usable as the first part of a "Module.pin" cable text. Proposed names are
 * stripped of dots and white space, then compared with the other names in the graph, and either
 * refused or given a number. A new module gets its id and name before its pins and parameters are
 * declared.
 */
#include "engine/NodeNames.h"

#include "engine/NodeNameIndex.h"
#include "engine/Utf8TextCut.h"

#include <algorithm>

namespace Quorvane::Loomwork
{

namespace
{
    bool isRemovedFromNames (unsigned char c) noexcept
    {
        // Bytes of 128 and above pass, so multi-byte UTF-8 characters survive the byte-by-byte
        // removal.
        const bool control = c < 32 || c == 127;
        const bool whiteSpace = c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
        return control || whiteSpace || c == '.';
    }

    // Walks every node for an exact, case-sensitive match; `ignore` lets a module keep its own
    // name.
    bool isNameTaken (const Graph& graph, const std::string& candidate, const Graph::Node* ignore)
    {
        return std::any_of (graph.nodes.begin(), graph.nodes.end(), [&] (const auto& entry)
        {
            const auto* node = entry.second.get();
            return node != nullptr && node != ignore && node->name == candidate;
        });
    }
} // namespace

std::string sanitizeNodeName (std::string text)
{
    text.erase (std::remove_if (text.begin(), text.end(), [] (char c) { return isRemovedFromNames (static_cast<unsigned char> (c)); }),
                text.end());
    // Names come from patch files too: a name past the cap would cost every frame that draws it.
    return cutUtf8ToBytes (text, maximumNameBytes);
}

std::string makeUniqueNodeName (const NodeProcessor& processor, std::string& base, const Graph::Node* ignore)
{
    base = sanitizeNodeName (std::move (base));

    if (base.empty())
        base = "Node";

    const auto* graph = processor.ownerGraph;
    if (graph == nullptr || ! isNameTaken (*graph, base, ignore))
        return base;

    // With "Osc" and "Osc1" taken, base "Osc" yields "Osc2". The loop ends because a graph holds
    // finitely many names.
    for (std::uint64_t suffix = 1;; ++suffix)
    {
        auto candidate = base + std::to_string (suffix);
        if (! isNameTaken (*graph, candidate, ignore))
            return candidate;
    }
}

bool setUniqueName (NodeProcessor& processor, std::string_view text)
{
    auto cleaned = sanitizeNodeName (std::string (text));
    if (cleaned.empty() || cleaned == processor.name)
        return false;
    if (processor.ownerGraph != nullptr && isNameTaken (*processor.ownerGraph, cleaned, &processor))
        return false;

    // Stored before the callbacks run, so they read the new name.
    processor.name = std::move (cleaned);
    if (processor.appearanceChangedCallback)
        processor.appearanceChangedCallback();
    if (processor.ownerGraph != nullptr)
        processor.ownerGraph->notifyGraphChanged ({ GraphEventKind::pinsChanged });
    return true;
}

void initialiseNewNode (NodeProcessor& processor, NodeNameIndex* names)
{
    if (processor.ownerGraph != nullptr)
        processor.id = processor.ownerGraph->generateUuid();

    auto base = processor.displayName();
    // No `ignore` is needed, since the module is not yet among the graph's nodes.
    processor.name = names != nullptr ? names->uniqueName (base) : makeUniqueNodeName (processor, base);
    processor.declarePinsAndParameters();

    if (processor.pinsChangedCallback)
        processor.pinsChangedCallback();
}

std::optional<std::pair<std::string, std::string>> splitCableEndpoint (std::string_view text)
{
    // Module names hold no dot, so the first one separates: "Osc.in.3" gives "Osc" and "in.3".
    const auto dot = text.find ('.');

    if (dot == std::string_view::npos || dot == 0 || dot + 1 == text.size())
        return std::nullopt;

    return std::pair { std::string (text.substr (0, dot)), std::string (text.substr (dot + 1)) };
}

} // namespace Quorvane::Loomwork
