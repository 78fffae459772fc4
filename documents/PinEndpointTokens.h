#pragma once

#include "engine/NodeProcessor.h"

#include <memory>
#include <string>

namespace Quorvane::Nimbrel::Serialization
{

// The default word of an unnamed pin: "in"/"out", "mod"/"out", "midiIn"/"midiOut", "param"/"out".
[[nodiscard]] std::string pinKindWord (bool outputSide, Loomwork::PinKind kind);

// The text after the "." of a saved cable endpoint that names this pin of the module
// ("inputs.in2.gain", "freq", "hz", "in2", "out"); empty when the pin cannot be named, in which
// case the cable is not saved. Reads only. `inputSide` is true for a cable's destination pin.
[[nodiscard]] std::string pinEndpointToken (const Loomwork::NodeProcessor& processor, bool inputSide, Loomwork::Uuid pinId);
[[nodiscard]] std::string pinEndpointToken (const std::shared_ptr<Loomwork::NodeProcessor>& processor, bool inputSide,
                                            Loomwork::Uuid pinId);

} // namespace Quorvane::Nimbrel::Serialization
