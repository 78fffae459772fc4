#pragma once

#include "engine/NodeProcessor.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Quorvane::Nimbrel::Plugin
{

// One undoable step that sets some parameters of one module: perform posts the new values, undo
// the old ones, each as user edits in one parameter-change batch. Values are in the stored form
// of variants (double, integer, boolean or text). A module that is gone by then is left alone.
// Message thread.
class ParameterValuesAction : public juce::UndoableAction
{
public:
    using KeyedValues = std::vector<std::pair<std::string, juce::var>>;

    ParameterValuesAction (const std::shared_ptr<Loomwork::NodeProcessor>& module, KeyedValues before, KeyedValues after);

    bool perform() override;
    bool undo() override;

    // Posts one stored value to a parameter by the parameter's type.
    static void postStoredValue (Loomwork::NodeProcessor& module, Loomwork::Parameter& parameter, const juce::var& value,
                                 std::int32_t origin);

private:
    bool apply (const KeyedValues& values);

    std::weak_ptr<Loomwork::NodeProcessor> module;
    KeyedValues before;
    KeyedValues after;
};

} // namespace Quorvane::Nimbrel::Plugin
