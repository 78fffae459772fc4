#pragma once

#include "documents/GlobalSettingsRecord.h"
#include "ui/canvas/FrontPanelBackgroundRules.h"

#include <imgui.h>
#include <juce_opengl/juce_opengl.h>

#include <functional>
#include <memory>
#include <vector>

namespace Quorvane::Nimbrel::UI
{

class GraphCanvasHost;
class FrontPanelEditGesture;

//==============================================================================
// The decoded background image and its OpenGL texture, for the asset drawn last.
//
// Guarded by the graph view's model lock: the frames use it under that lock on the render thread,
// and the import and undo on the message thread forget it under the same lock. A texture can only
// be deleted where its OpenGL context is current, so `release` (any thread) only retires it, and
// the render thread deletes retired textures at its next draw or when the context closes (which
// runs without the model lock: the textures have a small lock of their own).
//
// A decode that fails is remembered for its asset: the frames do not decode the same data again
// until the asset id changes or the cache is released.
class FrontPanelBackgroundTexture
{
public:
    FrontPanelBackgroundTexture();

    // Any thread, under the model lock: forgets the image and the id and retires the texture.
    void release();

    // Render thread, context current: deletes every retired texture, and the current one too when
    // `includingCurrent` (the context is closing).
    void deleteRetiredTextures (bool includingCurrent);

    // Under the model lock: takes an image already decoded (by the import) for `assetId`, so the
    // frames only make its texture.
    void adoptDecodedImage (const juce::String& assetId, juce::Image image);

    struct Prepared
    {
        ImTextureID textureId = nullptr;
        int width = 0, height = 0;
    };

    // Render thread: the texture for `asset` (decoding it and making its texture when the cached
    // id differs), or nothing when the asset does not decode or no texture could be made. A new
    // failure is reported once through `onFailure`.
    [[nodiscard]] std::optional<Prepared> prepare (const Serialization::FrontPanelAsset& asset);

    // Makes a texture from an image; the render thread's OpenGL upload unless a test replaces it.
    using TextureMaker = std::function<std::unique_ptr<juce::OpenGLTexture> (const juce::Image&)>;
    void setTextureMaker (TextureMaker maker) { makeTexture = std::move (maker); }
    std::function<void (const juce::String& assetId, const juce::String& problem)> onFailure;

    //==============================================================================
    // For tests and diagnostics.
    [[nodiscard]] const juce::String& getCachedAssetId() const noexcept { return cachedAssetId; }
    [[nodiscard]] const juce::String& getFailedAssetId() const noexcept { return failedAssetId; }
    [[nodiscard]] const juce::Image& getImage() const noexcept { return image; }
    [[nodiscard]] int getDecodeCount() const noexcept { return decodeCount; }
    [[nodiscard]] std::size_t getRetiredTextureCount() const;
    [[nodiscard]] bool hasTexture() const;

private:
    juce::String cachedAssetId;
    juce::Image image;
    juce::CriticalSection textureLock;   // guards the two below; nothing is called out under it
    std::unique_ptr<juce::OpenGLTexture> texture;
    std::vector<std::unique_ptr<juce::OpenGLTexture>> retired;
    juce::String failedAssetId;
    int decodeCount = 0;
    TextureMaker makeTexture;
};

//==============================================================================
// Drawing (render thread, inside a frame under the model lock).

// The artboard's backdrop (base, gradient, the image or the empty-panel design, the sheen and
// the outline) over `artboard`. `state` may be null (no front panel).
void drawFrontPanelBackdrop (ImDrawList& drawList, CanvasRect artboard, const Serialization::FrontPanelState* state,
                             Settings::FrontPanelVisualStyle style, std::uint32_t accentArgb,
                             FrontPanelBackgroundTexture& cache);

// The image of `placement` alone, clipped to `area`; true when it was drawn.
bool drawFrontPanelBackgroundImage (ImDrawList& drawList, const Serialization::FrontPanelState& state,
                                    const Serialization::FrontPanelBackground& placement, CanvasRect area,
                                    FrontPanelBackgroundTexture& cache);

// The "Background" section of the layout inspector, for the panel's own placement: the image's
// name, import, clear (one undo step), scaling (one step) and opacity (one step per drag).
// `requestImport` starts the import (it posts; the section returns at once). Nothing without a
// front panel.
void drawFrontPanelBackgroundSection (GraphCanvasHost& host, FrontPanelEditGesture& gesture,
                                      FrontPanelBackgroundTexture& cache, const std::function<void()>& requestImport);

//==============================================================================
// The import (message thread).

// What the import needs of the canvas.
struct FrontPanelBackgroundImportServices
{
    GraphCanvasHost* host = nullptr;
    FrontPanelBackgroundTexture* cache = nullptr;
    // The canvas's dialog slot; the result arrives on the message thread while the canvas exists.
    std::function<void (GraphDialogModel, GraphDialogResultCallback)> showDialog;
    // Tells the user why nothing was imported (the canvas's status toast).
    std::function<void (const juce::String&)> showMessage;
};

// The chosen file: read it, refuse it with a message when it is over 8 MiB or cannot be shown,
// ask first above 1 MiB, else import it. A missing, unreadable or empty file changes nothing.
void receiveFrontPanelBackgroundFile (const FrontPanelBackgroundImportServices& services, const juce::File& file);

// Stores the file as a new asset and makes it the panel's background (Fill, opacity 1, no offset,
// scale 1), as one undo step "Import Front Panel Background". `decoded`, when valid, is handed to
// the cache. False without a front panel.
bool importFrontPanelBackground (const FrontPanelBackgroundImportServices& services, const juce::File& file,
                                 const juce::MemoryBlock& data, juce::Image decoded = {});

} // namespace Quorvane::Nimbrel::UI
