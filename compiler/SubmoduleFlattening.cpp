#include "compiler/SubmoduleFlattening.h"

std::string Quorvane::Nimbrel::Compiler::endpointKey (const Uuid& node, const Uuid& pin)
{
    return idText (node) + "/" + idText (pin);
}
