#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace Quorvane::Nimbrel::Serialization
{

// The front panel of a patch: a fixed-size canvas with pages of controls bound to module
// parameters, meters, text blocks and group dividers over an optional background image that the
// patch embeds as an asset. Plain copyable values; whoever shares one between threads guards it.

enum class FrontPanelBackgroundScaling : std::int32_t
{
    fill = 0,
    fit = 1,
    stretch = 2,
    center = 3
};

enum class FrontPanelItemKind : std::int32_t
{
    control = 0,
    text = 1,
    group = 2,
    inputMeter = 3,
    outputMeter = 4
};

enum class FrontPanelMeterOrientation : std::int32_t
{
    vertical = 0,
    horizontal = 1
};

struct FrontPanelRect
{
    float x = 0.0f;
    float y = 0.0f;
    float w = 0.0f;
    float h = 0.0f;

    friend bool operator== (const FrontPanelRect&, const FrontPanelRect&) = default;
};

struct FrontPanelCanvas
{
    float width = 900.0f;
    float height = 520.0f;
};

struct FrontPanelBackground
{
    juce::String assetId;   // names a FrontPanelAsset; the background counts as set when not empty
    FrontPanelBackgroundScaling scaling = FrontPanelBackgroundScaling::fill;
    float opacity = 1.0f;
    float offsetX = 0.0f;
    float offsetY = 0.0f;
    float scale = 1.0f;
};

struct FrontPanelSnap
{
    bool layoutEnabled = false;
    float layoutGridSize = 10.0f;
    bool graphEnabled = false;
    float graphGridSize = 20.0f;
};

// An embedded file, normally a background image of kind "image" in standard Base64. The data come
// from patch files and are untrusted: sanitising caps their size and reduces `name` to a bare
// display name, which is never a path.
struct FrontPanelAsset
{
    juce::String id;
    juce::String kind;
    juce::String mimeType;
    juce::String name;
    juce::String sha256;
    juce::String dataBase64;
};

struct FrontPanelPage
{
    juce::String id = "main";
    juce::String title = "Main";
    std::int32_t order = 0;
    bool visible = true;
    bool advanced = false;
    std::optional<FrontPanelBackground> background;
};

struct FrontPanelItem
{
    juce::String id;
    juce::String pageId = "main";
    juce::String targetNodeName;
    juce::String parameterKey;
    juce::String labelOverride;
    std::int32_t order = 0;
    float x = 0.0f;
    float y = 0.0f;
    float w = 150.0f;
    float h = 150.0f;
    bool manualPosition = false;
    bool visible = true;
    bool locked = false;
    FrontPanelItemKind kind = FrontPanelItemKind::control;
    juce::String text;
    float fontSize = 22.0f;
    juce::String titleColor;   // colour text; empty means the default colour
    std::uint8_t groupId = 0;  // 0: no group
    FrontPanelMeterOrientation meterOrientation = FrontPanelMeterOrientation::vertical;
    float meterReleaseMs = 700.0f;

    // Runtime fields, never stored; recomputed by layoutFrontPanelItems.
    bool inGroupFrame = false;
    bool leadsGroupFrame = false;
    FrontPanelRect groupFrameBounds;
};

inline constexpr std::uint32_t defaultFrontPanelAccent = 0xFF54B9FFu;

// Base64 text longer than this is not kept: about 24 MiB of image data.
inline constexpr int maximumAssetDataBase64Length = 32 * 1024 * 1024;

struct FrontPanelState
{
    std::uint32_t accent = defaultFrontPanelAccent;
    FrontPanelCanvas canvas;
    FrontPanelBackground background;
    FrontPanelSnap snap;
    std::vector<FrontPanelAsset> assets;
    std::vector<FrontPanelPage> pages;
    std::vector<FrontPanelItem> items;
    juce::String activePageId = "main";
};

} // namespace Quorvane::Nimbrel::Serialization
