#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace Quorvane::Loomwork
{

// The names taken in one graph while a reader fills it, so that making thousands of equal saved
// names unique costs one hash look-up each instead of a walk over the graph per candidate. Names
// are only ever added: the graph being filled is private to its reader.
class NodeNameIndex
{
public:
    // The cleaned base ("Node" when nothing is left) or, when taken, base1, base2, ...: the name
    // `makeUniqueNodeName` would give in a graph holding exactly the added names. Not recorded.
    [[nodiscard]] std::string uniqueName (std::string base);

    void add (const std::string& name);

private:
    std::unordered_set<std::string> taken;
    std::unordered_map<std::string, std::uint64_t> nextSuffix;   // base -> every smaller suffix is taken
};

} // namespace Quorvane::Loomwork
