// The selectors' faces on the canvas (the text selector's entries, the audio modules' channels
// chosen on the message thread only while the editor lives) and every face at odd sizes.

#include "InlineFaceTestSupport.h"
#include "MessagePump.h"
#include "processors/control/TextSelectorProcessor.h"
#include "processors/io/AudioOutNodeProcessor.h"
#include "ui/components/AudioIoChannelSelectorEditor.h"
#include "ui/components/TextSelectorEditor.h"

#include <imgui_internal.h>

#include <atomic>
#include <limits>
#include <string>

namespace nimbrel::test
{
namespace
{

namespace processors = Quorvane::Nimbrel::Processors;
using SelectorInlineFaceTest = InlineFaceTest;
using ChannelFaceEditor = ui::AudioIoChannelSelectorEditor;

// Runs the message loop until everything posted before this call has run.
void runPostedCalls()
{
    auto done = std::make_shared<std::atomic<bool>> (false);
    juce::MessageManager::callAsync ([done] { done->store (true); });
    EXPECT_TRUE (pumpUntil ([done] { return done->load(); }));
}

// How far the open popup's list is scrolled: a long list scrolls its chosen row into view when it
// opens.
float openPopupScroll()
{
    const auto& stack = GImGui->OpenPopupStack;
    return stack.empty() || stack.back().Window == nullptr ? 0.0f : stack.back().Window->Scroll.y;
}

TEST_F (SelectorInlineFaceTest, TextSelectorChoiceIsReportedToTheCanvas)
{
    auto selector = addPanelModule<processors::TextSelectorProcessor> ("TextSelectorProcessor");
    selector->resizePinGroup ("values", 3);
    for (int i = 0; i < 3; ++i)
        selector->findGroupParameter ("values", i, "name")->textValue = i == 1 ? "" : std::string (1, static_cast<char> ('A' + i));
    auto* host = showInHostNode (selector);
    auto* editor = panelOf<ui::TextSelectorEditor> (host);
    ASSERT_NE (editor, nullptr);
    editor->syncFromProcessor (true);
    auto context = contextFor (host, { 100.0f, 100.0f }, { 300.0f, 120.0f });

    // The combo spans 148 .. 400 on the first row; its list opens below it with 8 px of padding,
    // one entry every 17 px.
    drawFaceAt (*editor, context, { 0.0f, 0.0f });
    clickFace (*editor, context, { 200.0f, 109.0f });
    drawFace (*editor, context);   // a popup takes the pointer from its second frame on
    clickFace (*editor, context, { 200.0f, 119.0f + 8.0f + 2.0f * 17.0f + 6.0f });

    EXPECT_EQ (selector->selectedValueIndex(), 2);
    EXPECT_EQ (recordedKeys(), std::vector<std::string> { "value" });
    EXPECT_TRUE (submittedNames.empty()) << "the canvas makes the undo step";
}

TEST_F (SelectorInlineFaceTest, AnEntryHoldingHashesShowsWholeInTheComboAndItsList)
{
    auto selector = addPanelModule<processors::TextSelectorProcessor> ("TextSelectorProcessor");
    selector->resizePinGroup ("values", 2);
    auto* host = showInHostNode (selector);
    auto* editor = panelOf<ui::TextSelectorEditor> (host);
    ASSERT_NE (editor, nullptr);
    auto context = contextFor (host, { 100.0f, 100.0f }, { 300.0f, 120.0f });

    // The face's and its open list's vertices with both entries named `name`: a space draws no
    // glyph, so "Lo##w" shown as "Lo# #w" draws as much as "Lo#xw"; a cut one draws less.
    const auto verticesWithEntries = [&] (const std::string& name)
    {
        for (int i = 0; i < 2; ++i)
            selector->findGroupParameter ("values", i, "name")->textValue = name;
        editor->syncFromProcessor (true);
        drawFaceAt (*editor, context, { 0.0f, 0.0f });
        if (GImGui->OpenPopupStack.empty())
        {
            clickFace (*editor, context, { 200.0f, 109.0f });
            drawFace (*editor, context);
        }
        for (int i = 0; i < 3; ++i)   // the list fits itself to its entries over a frame or two
            drawFaceAt (*editor, context, { 0.0f, 0.0f });
        EXPECT_EQ (GImGui->OpenPopupStack.Size, 1) << name;
        const auto list = GImGui->OpenPopupStack.Size == 1 ? GImGui->OpenPopupStack[0].Window->DrawList->VtxBuffer.Size : 0;
        return std::pair { imgui.drawList().VtxBuffer.Size, list };
    };

    const auto plain = verticesWithEntries ("Lo#xw");
    const auto hashes = verticesWithEntries ("Lo##w");
    EXPECT_EQ (hashes.first, plain.first) << "the combo shows the whole entry";
    EXPECT_EQ (hashes.second, plain.second) << "the list shows both entries whole";
}

TEST_F (SelectorInlineFaceTest, ChannelChoiceReachesTheModuleOnTheMessageThreadOnly)
{
    auto output = addPanelModule<processors::AudioOutNodeProcessor> ("AudioOutNodeProcessor");
    output->selectChannel (3);
    auto* host = showInHostNode (output);
    auto* editor = panelOf<ChannelFaceEditor> (host);
    ASSERT_NE (editor, nullptr);
    auto context = contextFor (host);

    // The 100-wide combo sits 19 high in the middle of the area; rows are 22 high, 26 apart.
    const ImVec2 combo { 150.0f, 160.0f };
    const ImVec2 fifthRow { 150.0f, 169.5f + 8.0f + 4.0f * 26.0f + 11.0f };
    drawFaceAt (*editor, context, { 0.0f, 0.0f });
    clickFace (*editor, context, combo);
    drawFace (*editor, context);
    clickFace (*editor, context, { fifthRow.x, fifthRow.y - openPopupScroll() });
    EXPECT_EQ (output->getChannelIndex(), 2) << "nothing changes inside the frame";
    runPostedCalls();
    EXPECT_EQ (output->getChannelIndex(), 4);
    EXPECT_TRUE (canvas.recordedEdits.empty());

    // A choice whose editor is gone by the time it arrives is dropped.
    int chosen = 0;
    std::function<void()> slot;
    auto loose = std::make_unique<ChannelFaceEditor> (ChannelFaceEditor::Direction::input, [] { return 1; }, [] { return 2; },
                                                      [&chosen] (int channel) { chosen = channel; }, slot);
    idleFrames (*loose, context);
    clickFace (*loose, context, combo);
    drawFace (*loose, context);
    clickFace (*loose, context, { fifthRow.x, fifthRow.y - openPopupScroll() });
    loose.reset();
    runPostedCalls();
    EXPECT_EQ (chosen, 0);
    EXPECT_FALSE (static_cast<bool> (slot)) << "and the module's slot is empty again";
}

TEST_F (SelectorInlineFaceTest, EveryFaceDrawsAtOddSizesAndTakesADragWithoutHarm)
{
    struct Size { ImVec2 size; float zoom; };
    const Size sizes[] {
        { { 1.0f, 1.0f }, 1.0f },
        { { 4000.0f, 3000.0f }, 0.2f },
        { { 120.0f, 90.0f }, 5.0f },
        { { 30.0f, 2000.0f }, 0.55f },
        { { 200.0f, 150.0f }, std::numeric_limits<float>::quiet_NaN() },
    };

    for (const auto* type : { "MacroKnobProcessor", "PercentKnobProcessor", "SwitchKnobProcessor", "KnobProcessor",
                              "BinaryControlMathProcessor", "TempoSelectorProcessor", "TextSelectorProcessor",
                              "AudioInNodeProcessor", "AudioOutNodeProcessor" })
    {
        auto module = addPanelModule<NodeProcessor> (type);
        ASSERT_NE (module, nullptr) << type;
        if (auto* statement = module->findParameter ("statement"))
            statement->textValue = std::string (1 << 20, '\xff');   // a megabyte of bytes that are no UTF-8
        auto* host = showInHostNode (module);
        auto* face = host != nullptr ? dynamic_cast<ui::IInlineNodeEditor*> (host->getEditor()) : nullptr;
        ASSERT_NE (face, nullptr) << type;
        if (auto* selector = dynamic_cast<ui::TextSelectorEditor*> (face))
            selector->syncFromProcessor (true);

        for (const auto& size : sizes)
        {
            auto context = contextFor (host, { 10.0f, 10.0f }, size.size, size.zoom);
            idleFrames (*face, context);
            EXPECT_TRUE (drawFace (*face, context)) << type;
            const ImVec2 middle { 10.0f + std::min (size.size.x, 700.0f) * 0.5f, 10.0f + std::min (size.size.y, 500.0f) * 0.5f };
            dragFace (*face, context, { middle, { middle.x + 30.0f, middle.y - 40.0f }, { middle.x - 60.0f, middle.y + 10.0f } });
            EXPECT_TRUE (drawnGeometryIsFinite()) << type << " " << size.size.x << " x " << size.size.y;
        }
    }
}

} // namespace
} // namespace nimbrel::test
