#pragma once

#include "engine/NodeProcessor.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Quorvane::Nimbrel::Processors
{

// Where a port module stands on the boundary of a submodule's inner graph. Even kinds are input
// ports (the signal enters through the port module's output pin), odd kinds output ports (it
// leaves through the port module's input pin).
enum class SubmodulePortKind : std::int32_t
{
    audioInput = 0,
    audioOutput = 1,
    modulationInput = 2,
    modulationOutput = 3,
    parameterInput = 4,
    parameterOutput = 5
};

[[nodiscard]] constexpr bool isInputPort (SubmodulePortKind kind) noexcept
{
    return kind == SubmodulePortKind::audioInput || kind == SubmodulePortKind::modulationInput
        || kind == SubmodulePortKind::parameterInput;
}

[[nodiscard]] constexpr Loomwork::PinKind pinKindOf (SubmodulePortKind kind) noexcept
{
    switch (kind)
    {
        case SubmodulePortKind::audioInput:
        case SubmodulePortKind::audioOutput:      return Loomwork::PinKind::audio;
        case SubmodulePortKind::modulationInput:
        case SubmodulePortKind::modulationOutput: return Loomwork::PinKind::modulation;
        default:                                  return Loomwork::PinKind::parameter;
    }
}

// A port module inside a submodule's inner graph. It processes nothing: before compiling, the
// flattening joins the outer cables at the submodule's external pin straight to the cables at
// this module's pin.
class SubmodulePortProcessor : public Loomwork::NodeProcessor
{
public:
    SubmodulePortProcessor (Loomwork::Graph* owner, SubmodulePortKind kind);

    [[nodiscard]] SubmodulePortKind portKind() const noexcept { return kind; }

    void onDispatch (Loomwork::Graph* graph, const std::optional<Pin>& pin, std::any& value) override;
    [[nodiscard]] std::string displayName() const override;
    [[nodiscard]] std::string shortName() const override;
    [[nodiscard]] bool isDeletable() const override;
    void createPins() override;

protected:
    // Finishes a clone made by a concrete class: identity, pins, then the source's name and muting.
    std::shared_ptr<Loomwork::NodeProcessor> finishClone (std::shared_ptr<SubmodulePortProcessor> copy) const;

private:
    const SubmodulePortKind kind;
};

// The six concrete port modules, one class per kind.
template <SubmodulePortKind Kind>
class SubmodulePortModule final : public SubmodulePortProcessor
{
public:
    explicit SubmodulePortModule (Loomwork::Graph* owner) : SubmodulePortProcessor (owner, Kind) {}

    [[nodiscard]] std::string typeName() const override;

    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override
    {
        return finishClone (std::make_shared<SubmodulePortModule> (ownerGraph));
    }
};

using SubmoduleAudioInputProcessor = SubmodulePortModule<SubmodulePortKind::audioInput>;
using SubmoduleAudioOutputProcessor = SubmodulePortModule<SubmodulePortKind::audioOutput>;
using SubmoduleModulationInputProcessor = SubmodulePortModule<SubmodulePortKind::modulationInput>;
using SubmoduleModulationOutputProcessor = SubmodulePortModule<SubmodulePortKind::modulationOutput>;
using SubmoduleParameterInputProcessor = SubmodulePortModule<SubmodulePortKind::parameterInput>;
using SubmoduleParameterOutputProcessor = SubmodulePortModule<SubmodulePortKind::parameterOutput>;

template <> std::string SubmoduleAudioInputProcessor::typeName() const;
template <> std::string SubmoduleAudioOutputProcessor::typeName() const;
template <> std::string SubmoduleModulationInputProcessor::typeName() const;
template <> std::string SubmoduleModulationOutputProcessor::typeName() const;
template <> std::string SubmoduleParameterInputProcessor::typeName() const;
template <> std::string SubmoduleParameterOutputProcessor::typeName() const;

} // namespace Quorvane::Nimbrel::Processors
