#pragma once

#include "processors/control/ControlOutputPort.h"
#include "processors/utility/RelaxedAtomic.h"

#include <array>
#include <string_view>

namespace Quorvane::Nimbrel::Processors
{

// One of the fifteen operations of the binary control math module, in the order offered.
struct MathOperation
{
    std::string_view text;
    std::string_view abbreviation;
};

inline constexpr std::array<MathOperation, 15> mathOperations { {
    { "Add", "add" }, { "Subtract", "sub" }, { "Multiply", "mul" }, { "Divide", "div" }, { "Power", "pow" },
    { "Log", "log" }, { "And", "and" }, { "Or", "or" }, { "Xor", "xor" }, { "Equal", "eq" },
    { "Not Equal", "ne" }, { "Greater Than", "gt" }, { "Less Than", "lt" }, { "Greater Or Equal", "ge" },
    { "Less Or Equal", "le" },
} };

// Applies an arithmetic, logic or comparison operation to "in1" and "in2". A pull source: its
// output is computed on demand from the inputs cached at their last change.
class BinaryControlMathProcessor final : public Loomwork::NodeProcessor, public SingleOutputControlSource
{
public:
    static constexpr std::string_view registeredTypeName = "BinaryControlMathProcessor";

    explicit BinaryControlMathProcessor (Loomwork::Graph* owner);

    void onDispatch (Loomwork::Graph* graph, const std::optional<Pin>& pin, std::any& value) override;
    [[nodiscard]] bool allowsMultipleConnections() const override;
    [[nodiscard]] std::string displayName() const override;
    [[nodiscard]] std::string shortName() const override;
    [[nodiscard]] std::string typeName() const override;
    [[nodiscard]] std::optional<std::pair<std::int32_t, std::int32_t>> preferredEditorSize() const override;
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override;
    void createParameters() override;
    void createPins() override;
    void onParameterChanged (Loomwork::Parameter* parameter, std::int32_t origin) override;
    void onParametersChanged (const ParameterChange* changes, std::size_t count) override;

    [[nodiscard]] std::optional<float> readControlOutput (Uuid pinId) const override;

    // The result of operation `code` (Add for a code outside the table) on a and b: exactly 0 or
    // 1 for the logic and comparison operations; for the arithmetic ones a finite value within
    // the control range, with 0 for a guarded division or logarithm and for any result that is
    // not finite.
    [[nodiscard]] static float applyMathOperation (std::int32_t code, float a, float b) noexcept;

    [[nodiscard]] std::int32_t operationCode() const noexcept { return operation.get(); }
private:
    void applyOperationChange();

    Loomwork::Parameter* operationParameter = nullptr;
    Loomwork::Parameter* in1Parameter = nullptr;
    Loomwork::Parameter* in2Parameter = nullptr;
    RelaxedAtomic<float> a { 0.0f }, b { 0.0f };
    RelaxedAtomic<std::int32_t> operation { 0 };
};

} // namespace Quorvane::Nimbrel::Processors
