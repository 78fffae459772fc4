/*
 * Each helper writes the source graph into a document, passes that document through text, and
 * reads the text into the destination graph. What a test then finds in the destination has
 * survived real serialisation, not a copy in memory. Both return the reader's load report, and
 * neither empties the destination first.
 */
#pragma once

// Saves a graph and restores it into another the two ways the plug-in does: as a patch (the
// JSON text) and as host state (the tree, through its XML text).

#include "documents/GraphRateSettings.h"
#include "documents/GraphStateJsonReader.h"
#include "documents/GraphStateJsonWriter.h"
#include "documents/GraphStateTreeReader.h"
#include "documents/GraphStateTreeWriter.h"
#include "documents/NodeDescriptor.h"

#include <gtest/gtest.h>

namespace nimbrel::test
{

inline Quorvane::Nimbrel::Serialization::GraphLoadReport restoreThroughPatch (Quorvane::Loomwork::Graph& source,
                                                                              Quorvane::Loomwork::Graph& destination)
{
    namespace ser = Quorvane::Nimbrel::Serialization;
    // The reader gets a descriptor map and settings of its own, so nothing the writer left in
    // memory can fill a gap in the text.
    ser::NodeDescriptorMap descriptors, restoredDescriptors;
    ser::GraphRateSettings settings, restoredSettings;
    const auto text = ser::graphStateToText (ser::writeGraphState (&source, descriptors, settings));
    return ser::restoreGraphFromJson (text, &destination, restoredDescriptors, restoredSettings,
                                      ser::GraphLoadSource::sourcePatch, "patch", "Patch");
}

inline Quorvane::Nimbrel::Serialization::GraphLoadReport restoreThroughHostState (Quorvane::Loomwork::Graph& source,
                                                                                  Quorvane::Loomwork::Graph& destination)
{
    namespace ser = Quorvane::Nimbrel::Serialization;
    ser::NodeDescriptorMap descriptors, restoredDescriptors;
    ser::GraphRateSettings settings, restoredSettings;
    juce::ValueTree tree { "graph" };
    // An EXPECT, since gtest's ASSERT macros need a function returning void. An incomplete write
    // fails the test, but the restore still runs.
    EXPECT_TRUE (ser::writeGraphStateTree (&source, descriptors, settings, tree, "Patch").complete);
    // JUCE's XML form keeps no number types: an int property 3 comes back as the string "3", so
    // the reader is tested on strings too.
    return ser::restoreGraphFromValueTree (juce::ValueTree::fromXml (tree.toXmlString()), &destination, restoredDescriptors,
                                           restoredSettings, ser::GraphLoadSource::sourceHostState, "host", "Patch");
}

} // namespace nimbrel::test
