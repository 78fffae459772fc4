#pragma once

#include "compiler/CompileOrdering.h"
#include "compiler/HostAudioEndpoint.h"
#include "engine/Graph.h"
#include "engine/NodeProcessor.h"

#include <memory>
#include <unordered_map>
#include <vector>

namespace Quorvane::Nimbrel::Compiler
{

// An audio- or modulation-kind cable between two modules.
struct SignalEdge
{
    Uuid id;
    std::uint64_t order = 0;   // position of the cable in the graph's edge order
    Uuid fromNode, fromPin, toNode, toPin;
    Loomwork::PinKind fromKind = Loomwork::PinKind::audio;
    Loomwork::PinKind toKind = Loomwork::PinKind::audio;
};

// A cable from a parameter output to a pin that stands for a parameter of its module.
struct ParameterEdge
{
    Uuid fromNode, fromPin, toNode, toPin;
};

// Which modules of one graph are worth compiling (live), with the graph's signal and parameter
// connections, in the graph's edge order. Shared by the plan builder and the topology signature.
struct CompileContext
{
    std::unordered_map<Uuid, std::shared_ptr<Loomwork::NodeProcessor>> processors;
    std::unordered_map<Uuid, HostAudioEndpoint> hostEndpoints;   // the audio input and output modules
    std::vector<SignalEdge> signalEdges;
    std::vector<ParameterEdge> parameterEdges;
    SuccessorMap successors;
    SuccessorMap predecessors;
    SuccessorMap parameterPredecessors;
    NodeSet sources;
    NodeSet sinks;
    NodeSet forwardReachable;
    NodeSet backwardReachable;
    NodeSet live;               // on a path from a source to a sink, or driving a live module's parameter
    NodeSet parameterFeeders;   // reach a live module backwards along parameter cables (live included)
};

// Compiler thread; the caller holds `graph.mutex`. `inputs` and `outputs` are the host's channel
// counts; a negative count lets every audio input (output) module qualify whatever its channel.
[[nodiscard]] CompileContext buildCompileContext (const Loomwork::Graph& graph, std::int32_t inputs, std::int32_t outputs);

} // namespace Quorvane::Nimbrel::Compiler
