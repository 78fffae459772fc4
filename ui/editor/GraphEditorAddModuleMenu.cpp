#include "ui/editor/GraphEditor.h"

namespace Quorvane::Nimbrel::UI
{

GraphEditor::AddModuleMenu GraphEditor::buildAddModuleMenu()
{
    return {};
}

void GraphEditor::showAddModuleMenu (juce::Point<float>)
{
}

void GraphEditor::createModuleFromMenu (int)
{
}

} // namespace Quorvane::Nimbrel::UI
