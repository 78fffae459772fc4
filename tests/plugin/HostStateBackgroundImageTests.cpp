// The hostile background images of tests/fuzz/corpus-background-image/ inside a host's saved
// session: each comes back whole with the rest of the patch, and the image reader makes of it
// its image or a reason, never a crash.

#include "PluginTestSupport.h"
#include "documents/FrontPanelEditing.h"
#include "documents/FrontPanelModel.h"
#include "ui/canvas/FrontPanelBackgroundDecoding.h"

namespace nimbrel::test
{
namespace
{

namespace ui = Quorvane::Nimbrel::UI;
namespace ns = Quorvane::Nimbrel::Serialization;

// Runs seed images from disk through a full save and restore between two processors. The source
// embeds the file's raw bytes as Base64 in a front panel asset and saves its state, and a fresh
// target reads that block. The restored panel must equal the source panel, and the decoder then
// works on the restored asset, not on the file.
juce::File backgroundImageSeedFolder()
{
    return juce::File (__FILE__).getParentDirectory().getParentDirectory().getChildFile ("fuzz").getChildFile (
        "corpus-background-image");
}

TEST (HostStateBackgroundImage, EveryHostileBackgroundComesBackWholeAndGivesItsImageOrAReason)
{
    const auto files = backgroundImageSeedFolder().findChildFiles (juce::File::findFiles, false, "*.png;*.jpg;*.gif;*.svg");
    // A missing or moved folder gives an empty list, and the loop would then pass without testing
    // anything.
    ASSERT_GE (files.size(), 13);
    for (const auto& file : files)
    {
        juce::MemoryBlock data;
        ASSERT_TRUE (file.loadFileAsData (data)) << file.getFileName();

        plugin::AudioPluginAudioProcessor source;
        auto& panel = source.getPatchDocument().frontPanel;
        ns::ensureDefaultFrontPanelPage (panel);
        // JPG and GIF files are declared as image/png too, so for them the stored type disagrees
        // with the bytes.
        panel.assets.push_back ({ "asset-bg-ffeeddccbbaa99887766554433221100", "image",
                                  file.hasFileExtension ("svg") ? "image/svg+xml" : "image/png", file.getFileName(), "",
                                  juce::Base64::toBase64 (data.getData(), data.getSize()) });
        panel.background.assetId = panel.assets[0].id;
        panel.background.opacity = 0.25f;
        juce::MemoryBlock block;
        source.getStateInformation (block);

        plugin::AudioPluginAudioProcessor target;
        target.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
        const auto& restored = target.getPatchDocument().frontPanel;
        EXPECT_TRUE (ns::frontPanelStatesEqual (restored, panel)) << file.getFileName();
        ASSERT_EQ (restored.assets.size(), 1u) << file.getFileName();

        // Both outcomes pass: an image must keep within the allowed size, and a refusal must carry
        // a text.
        const auto decoded = ui::decodeFrontPanelBackgroundAsset (restored.assets[0]);
        if (decoded.isValid())
            EXPECT_TRUE (ui::isBackgroundImageSizeAllowed (decoded.image.getWidth(), decoded.image.getHeight())) << file.getFileName();
        else
            EXPECT_TRUE (decoded.problem.isNotEmpty()) << file.getFileName();
    }
}

} // namespace
} // namespace nimbrel::test
