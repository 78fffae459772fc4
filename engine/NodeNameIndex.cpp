/*
 * Picks node names not yet taken, remembering for each base where its numbering search stopped.
 */
#include "engine/NodeNameIndex.h"

#include "engine/NodeNames.h"

namespace Quorvane::Loomwork
{

std::string NodeNameIndex::uniqueName (std::string base)
{
    base = sanitizeNodeName (std::move (base));

    if (base.empty())
        base = "Node";

    if (! taken.contains (base))
        return base;

    // A reference, so the loop's progress is stored. The returned suffix is tried again next time,
    // and passed over only once added.
    auto& suffix = nextSuffix.try_emplace (base, 1).first->second;

    for (;; ++suffix)
    {
        auto candidate = base + std::to_string (suffix);

        if (! taken.contains (candidate))
            return candidate;
    }
}

void NodeNameIndex::add (const std::string& name)
{
    taken.insert (name);
}

} // namespace Quorvane::Loomwork
