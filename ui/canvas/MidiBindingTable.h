#pragma once

#include "ui/canvas/AutomationControlRows.h"
#include "ui/canvas/CanvasHelpers.h"
#include "ui/canvas/MidiBindingRules.h"

#include <string>
#include <vector>

namespace Quorvane::Nimbrel::UI
{

// The automation manager's MIDI table: per control its mode, channel and controller, and
// Learn/Stop and Clear buttons. The bindings are read from the controls' processors every frame
// and written back with one call per row and frame, posted to the message thread through `post`
// (see `postMidiBinding`); `session` is the manager's one learn.
// `filterText` is the manager's filter field (matched lower-cased against the row's search key
// and its label). Render thread, inside a frame, in the window or child that holds the table.
//
// Reports where each listed row's buttons went, for the window around it and for tests.
struct MidiBindingTableReport
{
    struct Row
    {
        std::size_t index = 0;   // position in `rows`
        CanvasRect learnButton, clearButton;
        bool clearEnabled = false;
    };
    std::vector<Row> rows;
};

MidiBindingTableReport drawMidiBindingTable (const std::vector<AutomationControlRow>& rows, const std::string& filterText,
                                             MidiLearnSession& session, const MessageThreadPoster& post);

} // namespace Quorvane::Nimbrel::UI
