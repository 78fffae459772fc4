#pragma once

#include "documents/PatchMetadata.h"
#include "ui/canvas/CanvasHelpers.h"
#include "ui/canvas/CanvasMessagePosting.h"
#include "ui/canvas/GraphCanvasHost.h"
#include "ui/canvas/TopBarLayout.h"

#include <imgui.h>

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace juce { class AudioProcessorParameter; }

namespace Quorvane::Nimbrel::UI
{

//==============================================================================
// The toolbar of the top bar: the view's graph actions as icon buttons, the two pinned ones (undo
// and redo) always, the others while there is room and in the "More actions" popup after that.
inline constexpr int graphCommandBase = 100;   // command id = 100 + the view's graph action
inline constexpr int topBarGraphActionCount = 27;
// The view's graph actions the canvas's menu and keys name (command id = 100 + n).
enum CanvasGraphAction : int
{
    loadAction = 0, saveAction = 1, saveAsAction = 2, clearAction = 3, settingsAction = 4, autoArrangeAction = 5,
    alignHorizontallyAction = 6, alignVerticallyAction = 7, diagnosticsAction = 8, aboutAction = 9,
    outputClampAction = 10, panicMuteAction = 11, presetBrowserAction = 13, operateViewAction = 15,
    layoutViewAction = 16, editGraphViewAction = 17, saveSubmoduleAction = 18, killDspOnStopAction = 19,
    automationManagerAction = 20, showBadgesAction = 21, fitEditorAction = 22, undoAction = 23, redoAction = 24
};

struct TopBarToolbarEntry
{
    int action = 0;
    int icon = 0;
    bool pinned = false;
};

inline constexpr std::array<TopBarToolbarEntry, 7> topBarToolbarEntries { {
    { 23, 5, true },    // Undo
    { 24, 6, true },    // Redo
    { 20, 3, false },   // Automation Manager
    { 1, 1, false },    // Save
    { 0, 0, false },    // Load...
    { 22, 7, false },   // Fit Editor to Front Panel
    { 21, 4, false },   // Show Badges
} };

inline constexpr float topBarButtonSize = 30.0f;
inline constexpr float topBarButtonPitch = 34.0f;

// Which entries the toolbar between `left` and `right` shows as buttons (left to right, by index
// into the table) and which only its overflow popup offers.
struct TopBarToolbarPlan
{
    int slots = 0;
    std::vector<std::size_t> shown;
    std::vector<std::size_t> overflowed;
    bool hasOverflowButton = false;
};

[[nodiscard]] TopBarToolbarPlan planTopBarToolbar (float left, float right);

//==============================================================================
// What the bar shows of the editor's state. Read on the message thread (the editor's hooks and
// the variant store belong there) and handed to the frames whole.
struct TopBarVariantEntry
{
    juce::String name;
    juce::String description;
};

struct TopBarActionState
{
    bool enabled = false;
    bool ticked = false;
    juce::String name;
};

struct TopBarStatus
{
    bool hasDocument = false;
    bool hasVariantSelector = false;
    juce::String activeVariantName;   // empty: the editor does not say, taken as the Base
    bool activeVariantModified = false;
    bool patchModified = false;
    bool mixFrozen = false;
    juce::String patchId;             // trimmed
    juce::String patchTitle;          // as the title shows it (the editor's file name or "Untitled Patch" included)
    Serialization::PatchMetadata metadata;   // what the patch information popup opens with
    std::vector<TopBarVariantEntry> variants;
    std::array<TopBarActionState, topBarToolbarEntries.size()> toolbarActions {};
    // Every graph action n (command 100 + n) as the actions menu lists it.
    std::array<TopBarActionState, topBarGraphActionCount> graphActions {};
};

// Message thread. `readVariantModified` asks whether the active variant differs from what it
// stores, which compares the whole graph: the caller asks it less often and passes the last
// answer on otherwise.
[[nodiscard]] TopBarStatus readTopBarStatus (GraphCanvasHost& host, std::optional<bool> knownVariantModified);

// The variant to select when stepping from the active one by `direction` (negative: back), over
// Base and the variants in document order; nothing without a variant or a selector.
[[nodiscard]] std::optional<juce::String> topBarVariantStep (const TopBarStatus& status, int direction);

// Where the previous (direction < 0) or next patch button of the title group is drawn.
[[nodiscard]] CanvasRect topBarPatchStepButton (const TopBarLayout& layout, bool withVariants, int direction) noexcept;

//==============================================================================
// Gestures on the plug-in's host parameters. The render thread only records them: each call is
// posted to the message thread, in the order made, where the host expects them. The poster drops
// calls once the canvas is gone; a gesture whose beginning reached the parameter is then ended by
// `closeOpenGesture`, which the canvas calls as it closes.
class PluginParameterGestures
{
public:
    void setPoster (MessageThreadPoster poster) { post = std::move (poster); }

    // Render thread.
    void begin (juce::AudioProcessorParameter* parameter);
    void setValue (juce::AudioProcessorParameter* parameter, float newValue);
    void end (juce::AudioProcessorParameter* parameter);
    // A whole gesture: begin, the value, end.
    void setInOneGesture (juce::AudioProcessorParameter* parameter, float newValue);

    // Message thread: ends the gesture the parameter was told of, if its end has not reached it.
    void closeOpenGesture();
    // Message thread: the parameter whose gesture is open as far as the host knows.
    [[nodiscard]] juce::AudioProcessorParameter* openOnMessageThread() const noexcept { return delivered->open; }

private:
    struct Delivered
    {
        juce::AudioProcessorParameter* open = nullptr;   // message thread only
    };

    void send (std::function<void (Delivered&)> call);

    MessageThreadPoster post;
    std::shared_ptr<Delivered> delivered = std::make_shared<Delivered>();
};

//==============================================================================
// What one frame of the bar needs from the canvas.
struct TopBarFrame
{
    GraphCanvasHost& host;
    const TopBarStatus& status;
    // Icon textures by index (null: none); index 16 is drawn as a glyph.
    std::vector<ImTextureID> icons {};
    std::string idSuffix {};   // the canvas object's address, so two editors never share state
    // Knob preferences: Shift-drag factor and whether drags follow distance instead of angle.
    float fineTuningFactor = 0.1f;
    bool linearKnobDrag = false;

    // Render thread; each hands its work to the message thread.
    std::function<void (int commandId, juce::Point<float> graphPosition)> queueGraphCommand {};
    std::function<void (bool visible)> setModuleDockVisible {};
    std::function<void (bool frozen)> setMixFrozen {};
    std::function<void()> openPresetBrowser {};
    std::function<void (EditorViewMode)> setViewMode {};
    std::function<void (int direction)> stepPatch {};   // empty: the patch buttons are disabled
    std::function<void (const juce::String& variantName)> selectVariant {};
    // Popup contents, drawn between the popup's begin and end.
    std::function<void()> drawActionMenus {};
    std::function<void()> drawVariantPopup {};
    // Filled right before the patch information popup opens; drawn every frame.
    std::function<void()> preparePatchInformationPopup {};
    std::function<void()> drawPatchInformation {};
    bool presetFiltersActive = false;
};

// Selects the variant before (direction < 0) or after the active one, as `topBarVariantStep`
// finds it, through the frame's `selectVariant`; nothing when there is none to step to.
void stepVariant (const TopBarFrame& frame, int direction);

// The strip across the top of the canvas. Render thread, inside the canvas's root window.
class CanvasTopBar
{
public:
    static constexpr const char* actionsPopupId = "NimbrelTopBarActions";
    static constexpr const char* overflowPopupId = "NimbrelTopBarOverflow";
    static constexpr const char* variantPopupId = "NimbrelVariantSelector";
    static constexpr const char* mixContextPopupId = "NimbrelPluginMixContext";
    static constexpr const char* patchInformationPopupId = "Patch Information##front-panel-metadata-popup";

    void setPoster (MessageThreadPoster poster) { gestures.setPoster (std::move (poster)); }

    void draw (const TopBarFrame& frame);

    // Render thread: the ImGui context goes away with its items; a mix drag it held is ended.
    void abandonFrameState();
    // Message thread: the editor closes; a mix gesture the host was told of is ended.
    void closeOpenGestures() { gestures.closeOpenGesture(); }

    // Render thread: sets one of the plug-in's parameters as one host gesture, posted in order with
    // the bar's own (the DSP card's button turns DSP back on this way).
    void setParameterInOneGesture (juce::AudioProcessorParameter* parameter, float newValue)
    {
        gestures.setInOneGesture (parameter, newValue);
    }

    // Render thread: whether a mix drag is open, as the frames see it.
    [[nodiscard]] bool isMixGestureOpen() const noexcept { return mixGestureOpen; }
    [[nodiscard]] const TopBarLayout& getLastLayout() const noexcept { return layout; }

    // The icon button: true when clicked and enabled.
    static bool drawIconButton (ImDrawList& drawList, const TopBarFrame& frame, int id, int icon, bool enabled,
                                bool active, ImVec2 position, ImVec2 size, bool warning);
    // The text button: true when clicked.
    static bool drawTextButton (ImDrawList& drawList, const TopBarFrame& frame, const char* id, CanvasRect rect,
                                const juce::String& label, bool showArrow);

private:
    void drawToolbar (ImDrawList& drawList, const TopBarFrame& frame, float left, float right, float centreY);
    void drawRightCluster (ImDrawList& drawList, const TopBarFrame& frame);
    void drawMixKnob (ImDrawList& drawList, const TopBarFrame& frame);
    void drawTitleGroup (ImDrawList& drawList, const TopBarFrame& frame);
    void toggleParameter (juce::AudioProcessorParameter* parameter);

    TopBarLayout layout;
    PluginParameterGestures gestures;
    bool mixGestureOpen = false;                  // render thread
    juce::AudioProcessorParameter* mixGestureParameter = nullptr;
    float mixDragValue = 1.0f;                    // the last value sent while a drag is open
    // A freeze asked for and not yet seen in the status the message thread hands over, and how
    // many more frames it is shown before the status wins again (a refused request).
    std::optional<bool> requestedFrozen;
    int requestedFrozenFrames = 0;
};

} // namespace Quorvane::Nimbrel::UI
