#pragma once

#include "engine/GraphTypes.h"
#include "engine/SharedValue.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Quorvane::Loomwork
{

enum class ParameterType : std::int32_t
{
    floatValue = 0,
    integerValue = 1,
    toggleValue = 2,
    textValue = 3,
    choiceValue = 4
};

struct ChoiceOption
{
    std::int32_t value = 0;
    std::string label;

    friend bool operator== (const ChoiceOption&, const ChoiceOption&) = default;
};

// What a module declares; `addParameter` builds the stored `Parameter` from it.
struct ParameterDescriptor
{
    std::string key;
    std::string displayName;
    std::string unit;
    ParameterType type = ParameterType::floatValue;
    float floatMinimum = 0.0f, floatMaximum = 1.0f, floatDefault = 0.0f;
    std::int32_t intMinimum = 0, intMaximum = 1, intDefault = 0;
    bool boolDefault = false;
    std::string textDefault;
    std::string choiceTypeName;
    std::vector<ChoiceOption> options;
    bool createPin = false;
    Uuid pinGroupId;   // nil: the built-in input group
};

// One setting of a module. The value is kept in a float view (`value`) for every type and in the
// typed view of its type. Every setter clamps, rounds or snaps, and returns whether it changed
// the stored value.
//
// Control, MIDI and host deliveries set values on the audio thread while the message thread
// reads and edits them, so each value (and the range, which an Automation module's deliveries
// move) is one shared word. A value and its typed view are two words: a reader may see one
// updated before the other. The other members belong to the message thread.
struct Parameter
{
    SharedValue<float> minimum = 0.0f;
    SharedValue<float> maximum = 1.0f;
    std::string displayName;
    std::string unit;
    SharedValue<float> value = 0.0f;
    ParameterType type = ParameterType::floatValue;
    std::int32_t intMinimum = 0;
    std::int32_t intMaximum = 1;
    SharedValue<std::int32_t> intValue = 0;
    SharedValue<bool> boolValue = false;
    std::string textValue;
    std::string choiceTypeName;
    std::vector<ChoiceOption> options;
    bool hasPin = false;
    bool visible = true;
    bool saveable = true;
    std::uint8_t requiredSourceClass = 0;
    Uuid pinId;
    bool isGroupInstance = false;
    std::string groupName;
    std::int32_t groupIndex = -1;

    static Parameter fromDescriptor (ParameterDescriptor&& descriptor);

    bool setFloatValue (float x);
    bool setIntValue (std::int32_t n);
    bool setBoolValue (bool b);
    bool setChoiceValue (std::int32_t n);
    bool selectChoiceValue (std::int32_t n);

    // Float range [lo, hi] with the ends in either order.
    [[nodiscard]] float lowerBound() const noexcept;
    [[nodiscard]] float upperBound() const noexcept;

private:
    [[nodiscard]] float constrainFloat (float x) const noexcept;
};

// Rounds half away from zero and saturates into the 32-bit range; NaN gives the lowest value.
[[nodiscard]] std::int32_t roundToInt32 (float x) noexcept;

} // namespace Quorvane::Loomwork
