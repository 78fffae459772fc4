#pragma once

#include "documents/GraphLoadReport.h"
#include "documents/PatchDocument.h"

#include <string>

namespace Quorvane::Nimbrel::Serialization
{

// A load cleans saved module names (and makes clashing ones unique); the patch's variant entries
// and front-panel items name modules by those saved names. Renames every reference to a module
// whose name was only cleaned, so that variants keep applying and controls keep their modules,
// and the next save writes the new names. A reference whose saved name was made unique cannot
// tell which module it meant: it is left as it was and reported in `report` (kind
// referenceNotFollowed). `rootScope` is the label the graph reader gave the root graph.
void followModuleRenames (PatchDocument& document, GraphLoadReport& report, const std::string& rootScope);

} // namespace Quorvane::Nimbrel::Serialization
