#pragma once

#include "documents/NodeDescriptor.h"
#include "ui/components/HostNodeComponent.h"
#include "ui/components/NodeComponent.h"

#include <memory>

namespace Quorvane::Nimbrel::UI
{

// The component an editor record describes: a record of a node that hosts its module's editor
// gives a host node again, any other record a plain one. Null when the record has no module.
[[nodiscard]] inline std::unique_ptr<NodeComponent> makeRecordedNodeComponent (const Serialization::NodeDescriptor& record)
{
    if (record.kind == Serialization::NodeDescriptor::hostNode)
        return HostNodeComponent::makeHostNodeComponent (record);
    return NodeComponent::makeNodeComponent (record);
}

} // namespace Quorvane::Nimbrel::UI
