#pragma once

#include "documents/FrontPanelState.h"
#include "ui/canvas/CanvasHelpers.h"

#include <array>
#include <functional>
#include <map>
#include <string>

namespace Quorvane::Nimbrel::UI
{

class GraphCanvasHost;
class FrontPanelEditGesture;
class FrontPanelView;
struct FrontPanelSelection;

// The graph commands the inspector's buttons run (100 + the view's graph action).
inline constexpr int frontPanelShowSelectionCommand = 114;
inline constexpr int frontPanelFitEditorCommand = 122;

// What the layout inspector works on and how it reaches the rest of the canvas.
struct FrontPanelInspectorEnvironment
{
    GraphCanvasHost* host = nullptr;
    FrontPanelSelection* selection = nullptr;
    FrontPanelEditGesture* gesture = nullptr;
    FrontPanelView* view = nullptr;   // its scroll, this frame's item rectangles and content origin

    // Carries out a graph command on the message thread (the frame only records it).
    std::function<void (int commandId)> requestGraphCommand;

    // The window's sections that other code of the front panel draws, each at its place in the
    // window; an empty one is left out.
    // The background image of the panel (import, clear, scaling, opacity).
    std::function<void (Serialization::FrontPanelBackground& background)> drawBackgroundSection;
    // The popup "front-panel-add-widget-popup" of the "Add Widget..." button, drawn every frame.
    std::function<void()> drawAddWidgetPopup;
};

// The front panel's layout inspector: a fixed window beside the artboard in the Layout view that
// edits the panel's accent, canvas size, snapping and pages, and the selected controls (their
// name, title colours, grouping, widget settings, page and removal). Every edit is one undo step
// through the view: a button, checkbox, choice or confirmed field at once; a drag or colour
// picker when it is let go.
//
// Render thread, inside a frame under the view's model lock; the live front panel is changed in
// place and committed against its copy from before the edit.
class FrontPanelLayoutInspector
{
public:
    // Draws the window into `rect` (screen pixels) for one frame; nothing without a front panel.
    void draw (const FrontPanelInspectorEnvironment& env, const CanvasRect& rect);

    // The edit buffers (UTF-8, NUL-terminated); which item or page each was loaded from is tracked
    // by the selection.
    std::array<char, 128> pageNameBuffer {};
    std::array<char, 256> nameBuffer {};
    std::array<char, 1024> widgetTextBuffer {};

    // Where the window's widgets were drawn in the last frame, by the id part of their label
    // ("front-panel-add-page"); the page entries by "page:" + the page id. What a pointer test
    // aims at.
    std::map<std::string, CanvasRect> widgetRects;

private:
    void noteWidget (const std::string& key);
    // ImGui::Button, noted under the id part of its label.
    bool button (const char* label, ImVec2 size);
    void drawCanvasSection (const FrontPanelInspectorEnvironment& env, Serialization::FrontPanelState& state);
    void drawSnappingSection (const FrontPanelInspectorEnvironment& env, Serialization::FrontPanelState& state);
    void drawPagesSection (const FrontPanelInspectorEnvironment& env, Serialization::FrontPanelState& state);
    void drawAddFromGraphSection (const FrontPanelInspectorEnvironment& env);

    // The selected-controls section (FrontPanelSelectedControls.cpp).
    void drawSelectedControls (const FrontPanelInspectorEnvironment& env, Serialization::FrontPanelState& state);
    void drawTitleColours (const FrontPanelInspectorEnvironment& env, Serialization::FrontPanelState& state);
    void drawGrouping (const FrontPanelInspectorEnvironment& env, Serialization::FrontPanelState& state);
    void drawWidgetSettings (const FrontPanelInspectorEnvironment& env, Serialization::FrontPanelState& state,
                             const juce::String& itemId);
    // True when the items moved to another page (the selection is gone with them).
    bool drawPageChoice (const FrontPanelInspectorEnvironment& env, Serialization::FrontPanelState& state,
                         const juce::String& itemId, std::size_t count);
    void drawItemButtons (const FrontPanelInspectorEnvironment& env, Serialization::FrontPanelState& state,
                          const juce::String& itemId, std::size_t count);
};

// The fields' width leaves a column at their right for the longest of their labels, so that
// "Width" and "Height" stay readable in the narrow window: the negative ImGui item width.
[[nodiscard]] float frontPanelInspectorFieldWidth();

// A note in the disabled colour, wrapped to the window.
void drawFrontPanelInspectorNote (const char* text);

// Copies `text` into a fixed buffer, cut at a UTF-8 boundary to leave room for the NUL.
void copyToInspectorBuffer (char* buffer, std::size_t size, const juce::String& text);

// One discrete edit: `change` edits the live state and the difference, if any, becomes one undo
// step named `undoName`. True when something changed.
bool commitFrontPanelInspectorEdit (GraphCanvasHost& host, Serialization::FrontPanelState& state, const juce::String& undoName,
                                    const std::function<void (Serialization::FrontPanelState&)>& change);

} // namespace Quorvane::Nimbrel::UI
