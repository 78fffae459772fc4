// Which Pd patches may run: the user's own, and those the user allowed, remembered by hash.

#include "PdTestSupport.h"
#include "PrivateTmpfs.h"
#include "ProcessorHarness.h"
#include "TestHome.h"

#include "processors/pd/PdPatchTrust.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>

using namespace Quorvane::Loomwork;
using namespace Quorvane::Nimbrel::Processors;
using nimbrel::test::PdFakeScript;
using nimbrel::test::runSample;

namespace
{
    const std::string pdTrustForeignPatch = "#N canvas 0 0 450 300 10;\n#X obj 10 10 adc~ 1;\n#X obj 10 40 dac~ 1;\n#X connect 0 0 1 0;\n";

    juce::ValueTree pdTrustState (const std::string& patch)
    {
        juce::ValueTree state ("custom");
        savePdHostedState (state, PdHostedTexts { patch, writePdManifest (defaultPdManifest()), true });
        return state;
    }

    std::shared_ptr<PdPatchProcessor> pdTrustModule (Graph& graph, PdFakeScript& script)
    {
        auto module = std::make_shared<PdPatchProcessor> (&graph);
        module->setEngineFactory (nimbrel::test::fakePdEngines (script));
        initialiseNewNode (*module);
        nimbrel::test::preparePins (*module);
        return module;
    }
} // namespace

TEST (PdPatchTrust, HashIsSha256OfTheText)
{
    EXPECT_EQ (pdPatchHash (""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ (pdPatchHash ("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ (pdPatchHash ("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
               "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST (PdPatchTrust, PatchFromAStateStaysSilentUntilAllowedAndIsRememberedAfter)
{
    Graph graph;
    PdFakeScript script;
    auto module = pdTrustModule (graph, script);
    module->loadCustomState (pdTrustState (pdTrustForeignPatch));
    EXPECT_FALSE (module->isPatchTrusted());
    EXPECT_EQ (module->statusText(), pdPatchNotTrustedText);

    // Audio runs: nothing is compiled, the output is silent, the status stays.
    for (int i = 0; i < 64 * 20; ++i)
        ASSERT_EQ (runSample (*module, { 1.0f }), 0.0f);
    module->beginAsyncRuntimeCompile();
    ASSERT_TRUE (module->waitUntilCompileSettled (5000));
    EXPECT_EQ (script.opens.load(), 0);
    EXPECT_EQ (module->statusText(), pdPatchNotTrustedText);
    EXPECT_FALSE (pdTrustFileLocation().existsAsFile());

    EXPECT_TRUE (module->allowPatch (pdTrustForeignPatch));
    ASSERT_TRUE (nimbrel::test::runPdUntilRunning (*module)) << module->statusText();
    EXPECT_EQ (script.opens.load(), 1);
    EXPECT_TRUE (pdTrustFileLocation().loadFileAsString().contains (pdPatchHash (pdTrustForeignPatch)));

    // Another session restoring the same patch runs it without asking.
    auto reopened = pdTrustModule (graph, script);
    reopened->loadCustomState (pdTrustState (pdTrustForeignPatch));
    EXPECT_TRUE (reopened->isPatchTrusted());
    ASSERT_TRUE (nimbrel::test::runPdUntilRunning (*reopened)) << reopened->statusText();

    // One character more is another patch.
    reopened->loadCustomState (pdTrustState (pdTrustForeignPatch + "\n"));
    EXPECT_FALSE (reopened->isPatchTrusted());
}

TEST (PdPatchTrust, UserCompiledPatchesAreTrustedAndAnUntrustedRestoreSilencesTheRunningOne)
{
    Graph graph;
    PdFakeScript script;
    auto module = pdTrustModule (graph, script);
    ASSERT_TRUE (module->applyPatchAndManifest (pdTrustForeignPatch, "{}", true));
    EXPECT_TRUE (module->isPatchTrusted());
    EXPECT_TRUE (isPdPatchTrusted (pdTrustForeignPatch));
    ASSERT_TRUE (nimbrel::test::runPdUntilRunning (*module));
    for (int i = 0; i < 128; ++i)
        runSample (*module, { 0.5f });
    ASSERT_EQ (runSample (*module, { 0.5f }), 0.5f);

    // A state with a patch never allowed: the engine of the previous patch stops too.
    module->loadCustomState (pdTrustState ("#N canvas 0 0 450 300 10;\n#X text 1 1 other;\n"));
    for (int i = 0; i < 128; ++i)
        runSample (*module, { 0.5f });
    EXPECT_EQ (runSample (*module, { 0.5f }), 0.0f);
    EXPECT_EQ (module->statusText(), pdPatchNotTrustedText);

    // The built-in patch needs no allowing, and a clone keeps what its source was allowed.
    module->loadCustomState (juce::ValueTree ("custom"));
    EXPECT_TRUE (module->isPatchTrusted());
}

// Compile takes what the boxes hold as the user's own, but a text that arrived in a state and
// that nobody changed is not: compiled as it stands it stays silent and is not remembered, and
// the editor asks as Allow does. An edited text is the user's.
TEST (PdPatchTrust, CompilingTheArrivedTextUnchangedDoesNotAllowIt)
{
    Graph graph;
    PdFakeScript script;
    auto module = pdTrustModule (graph, script);
    module->loadCustomState (pdTrustState (pdTrustForeignPatch));
    EXPECT_TRUE (module->compileNeedsAllow (pdTrustForeignPatch));
    EXPECT_FALSE (module->compileNeedsAllow (pdTrustForeignPatch + "#X text 1 1 mine;\n"));

    ASSERT_TRUE (module->applyPatchAndManifest (pdTrustForeignPatch, R"({"name": "renamed"})", true));
    for (int i = 0; i < 64 * 20; ++i)
        ASSERT_EQ (runSample (*module, { 1.0f }), 0.0f);
    ASSERT_TRUE (module->waitUntilCompileSettled (5000));
    EXPECT_FALSE (module->isPatchTrusted());
    EXPECT_FALSE (isPdPatchTrusted (pdTrustForeignPatch));
    EXPECT_EQ (script.opens.load(), 0);
    EXPECT_EQ (module->statusText(), pdPatchNotTrustedText);
    EXPECT_EQ (module->manifest().name, "renamed") << "the manifest is taken; only the patch waits";

    const auto edited = pdTrustForeignPatch + "#X text 1 1 mine;\n";
    ASSERT_TRUE (module->applyPatchAndManifest (edited, "{}", true));
    EXPECT_TRUE (module->isPatchTrusted());
    EXPECT_FALSE (module->compileNeedsAllow (edited));
    ASSERT_TRUE (nimbrel::test::runPdUntilRunning (*module)) << module->statusText();
}

// Measured before: on a full disk the list of allowed patches went from 65 B to 0 B, forgetting
// every patch allowed before, and nothing told the user.
TEST (PdPatchTrust, AnAllowThatCannotBeStoredKeepsTheListAndSaysSoInTheStatus)
{
    nimbrel::test::PrivateTmpfs disk (nimbrel::test::home().getChildFile ("full-disk"), 64);
    if (! disk.available())
        GTEST_SKIP() << "no private mount namespace for a small file system here";

    // The settings folder, where the list is kept, lies on the small file system.
    const auto previousHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
    ::setenv ("HOME", disk.folder().getFullPathName().toRawUTF8(), 1);
    const auto list = pdTrustFileLocation();
    ASSERT_TRUE (list.isAChildOf (disk.folder()));

    const std::string earlier = "#N canvas 0 0 450 300 10;\n#X text 1 1 allowed earlier;\n";
    const std::string later = "#N canvas 0 0 450 300 10;\n#X text 1 1 allowed on a full disk;\n";
    ASSERT_TRUE (trustPdPatch (earlier).wasOk());
    const auto stored = list.loadFileAsString();
    ASSERT_TRUE (nimbrel::test::PrivateTmpfs::fill (disk.folder().getChildFile ("filler")));

    Graph graph;
    PdFakeScript script;
    auto module = pdTrustModule (graph, script);
    module->loadCustomState (pdTrustState (later));
    ASSERT_TRUE (module->allowPatch (later));
    ASSERT_TRUE (nimbrel::test::runPdUntilRunning (*module)) << module->statusText();

    EXPECT_TRUE (module->statusText().find ("Allowed for this session only") != std::string::npos) << module->statusText();
    EXPECT_TRUE (module->statusText().find ("No space left on device") != std::string::npos) << module->statusText();
    EXPECT_EQ (list.loadFileAsString(), stored);
    EXPECT_TRUE (isPdPatchTrusted (earlier));
    EXPECT_TRUE (isPdPatchTrusted (later)) << "for this session";
    EXPECT_EQ (list.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, "*.saving"), 0) << "no temporary file is left";

    ::setenv ("HOME", previousHome.toRawUTF8(), 1);
}

namespace
{
    std::string pdTrustNumberedPatch (const std::string& tag, int number)
    {
        return "#N canvas 0 0 450 300 10;\n#X text 1 1 " + tag + " " + std::to_string (number) + ";\n";
    }

    std::string pdTrustFileBytes()
    {
        juce::MemoryBlock block;
        pdTrustFileLocation().loadFileAsData (block);
        return block.toString().toStdString();
    }
} // namespace

// Measured before: six processes allowing ten patches each, every call reported success, and most
// hashes were missing from the list afterwards (each process wrote back the list it had read).
TEST (PdPatchTrust, AllowsFromSeveralProcessesAtOnceAreAllKept)
{
    constexpr int processes = 6, allowsEach = 10;
    std::vector<pid_t> children;

    for (int p = 0; p < processes; ++p)
    {
        const pid_t child = ::fork();
        ASSERT_GE (child, 0);
        if (child == 0)
        {
            bool allStored = true;
            for (int i = 0; i < allowsEach; ++i)
                allStored = trustPdPatch (pdTrustNumberedPatch ("process " + std::to_string (p), i)).wasOk() && allStored;
            ::_exit (allStored ? 0 : 1);
        }
        children.push_back (child);
    }

    for (const auto child : children)
    {
        int status = 0;
        ASSERT_EQ (::waitpid (child, &status, 0), child);
        EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << "every Allow reported it was stored";
    }

    const auto stored = pdTrustFileBytes();
    int missing = 0;
    for (int p = 0; p < processes; ++p)
        for (int i = 0; i < allowsEach; ++i)
            missing += stored.find (pdPatchHash (pdTrustNumberedPatch ("process " + std::to_string (p), i))) == std::string::npos ? 1 : 0;
    EXPECT_EQ (missing, 0);
}

// A list the user keeps by hand (comments, hashes in capitals, Windows line ends) loses nothing.
TEST (PdPatchTrust, AnAllowKeepsEveryLineThatIsNotOursAsItIs)
{
    const auto list = pdTrustFileLocation();
    ASSERT_TRUE (list.getParentDirectory().createDirectory().wasOk());
    const auto upper = juce::String (pdPatchHash (pdTrustNumberedPatch ("upper", 1))).toUpperCase();
    const std::string handWritten = "# patches I checked myself\r\n" + upper.toStdString() + "\r\n\r\n  "
                                  + pdPatchHash (pdTrustNumberedPatch ("indented", 1)) + "  \r\nnot a hash";
    ASSERT_TRUE (list.replaceWithText (juce::String (handWritten), false, false, nullptr));

    const auto allowed = pdTrustNumberedPatch ("hand-kept list", 1);
    ASSERT_TRUE (trustPdPatch (allowed).wasOk());
    EXPECT_EQ (pdTrustFileBytes(), handWritten + "\n" + pdPatchHash (allowed) + "\n");
    EXPECT_TRUE (isPdPatchTrusted (pdTrustNumberedPatch ("indented", 1)));

    // Allowing it again writes nothing.
    ASSERT_TRUE (trustPdPatch (allowed).wasOk());
    EXPECT_EQ (pdTrustFileBytes(), handWritten + "\n" + pdPatchHash (allowed) + "\n");
}

// Measured before: a list over the 4 MB cap was replaced by the one new line.
TEST (PdPatchTrust, AListThatCannotBeReadWholeIsNeverOverwritten)
{
    const auto list = pdTrustFileLocation();
    ASSERT_TRUE (list.getParentDirectory().createDirectory().wasOk());

    std::string large;
    for (int i = 0; large.size() <= 4 * 1024 * 1024; ++i)
        large += pdPatchHash (pdTrustNumberedPatch ("large", i)) + "\n";
    const std::string notUtf8 = pdPatchHash (pdTrustNumberedPatch ("bytes", 1)) + "\n\xff\xfe comment\n";

    struct Case { const char* what; const std::string& bytes; const char* reason; };
    const Case cases[] { { "over the cap", large, "It is larger than 4 MB." }, { "not UTF-8", notUtf8, "is not UTF-8 text" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (list.replaceWithData (c.bytes.data(), c.bytes.size()));
        const auto allowed = pdTrustNumberedPatch (c.what, 1);

        const auto stored = trustPdPatch (allowed);
        EXPECT_FALSE (stored.wasOk());
        EXPECT_TRUE (stored.getErrorMessage().contains ("was left as it is")) << stored.getErrorMessage();
        EXPECT_TRUE (stored.getErrorMessage().contains (c.reason)) << stored.getErrorMessage();
        EXPECT_TRUE (pdTrustFileBytes() == c.bytes) << "the list is byte for byte as it was";
        EXPECT_TRUE (isPdPatchTrusted (allowed)) << "for this session";
    }
}

// Measured before: a hash on the first line after a UTF-8 byte-order mark was never honoured, and
// a list over the 4 MB cap honoured none of its entries (each Allow then held for the session only).
TEST (PdPatchTrust, TheListIsHonouredAfterAByteOrderMarkAndUpToItsCap)
{
    const auto list = pdTrustFileLocation();
    ASSERT_TRUE (list.getParentDirectory().createDirectory().wasOk());

    const auto afterMark = pdTrustNumberedPatch ("after a byte-order mark", 1);
    const std::string marked = "\xef\xbb\xbf" + pdPatchHash (afterMark) + "\r\n";
    ASSERT_TRUE (list.replaceWithData (marked.data(), marked.size()));
    EXPECT_TRUE (isPdPatchTrusted (afterMark));

    // first ... nearCap | a line the cap cuts just after its first 64 characters | beyond.
    constexpr std::size_t cap = 4 * 1024 * 1024, hashLine = 65;
    const auto first = pdTrustNumberedPatch ("oversized", -1), nearCap = pdTrustNumberedPatch ("oversized", -2);
    const auto cutAtCap = pdTrustNumberedPatch ("oversized", -3), beyond = pdTrustNumberedPatch ("oversized", -4);
    std::string large = pdPatchHash (first) + "\n";
    for (int i = 0; large.size() + 2 * hashLine + 64 + 2 < cap; ++i)
        large += pdPatchHash (pdTrustNumberedPatch ("filler", i)) + "\n";
    large += pdPatchHash (nearCap) + "\n";
    large += "#" + std::string (cap - 64 - large.size() - 2, 'x') + "\n";
    ASSERT_EQ (large.size(), cap - 64);
    large += pdPatchHash (cutAtCap) + " is not a line of its own\n" + pdPatchHash (beyond) + "\n";
    ASSERT_TRUE (list.replaceWithData (large.data(), large.size()));

    EXPECT_TRUE (isPdPatchTrusted (first));
    EXPECT_TRUE (isPdPatchTrusted (nearCap));
    EXPECT_FALSE (isPdPatchTrusted (cutAtCap)) << "the cut line is not a whole hash line";
    EXPECT_FALSE (isPdPatchTrusted (beyond)) << "past the cap nothing is read";
}

// Measured before: with the home folder below one named "d\xff\xfe", the settings folder's parent
// was taken by characters that do not match its bytes, so the list's folder could not be made and
// every Allow held for the session only.
TEST (PdPatchTrust, TheListIsKeptBelowAFolderWhoseNameIsNotUtf8)
{
    const auto previousHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
    const auto odd = nimbrel::test::home().getFullPathName().toStdString() + "/d\xff\xfe";
    ASSERT_EQ (::mkdir (odd.c_str(), 0755), 0);
    ::setenv ("HOME", odd.c_str(), 1);
    const auto listPath = odd + "/.config/Quorvane Audio/Nimbrel/trusted-pd-patches.txt";
    ASSERT_EQ (pdTrustFileLocation().getFullPathName().toStdString(), listPath);

    const auto allowed = pdTrustNumberedPatch ("below a folder not UTF-8", 1);
    const auto stored = trustPdPatch (allowed);
    EXPECT_TRUE (stored.wasOk()) << stored.getErrorMessage();
    EXPECT_EQ (pdTrustFileBytes(), pdPatchHash (allowed) + "\n");
    struct stat lock {};
    EXPECT_EQ (::stat ((listPath + ".lock").c_str(), &lock), 0) << "the lock lies beside the list";

    // A list that is refused is named as it is, its stray bytes written out.
    std::FILE* list = std::fopen (listPath.c_str(), "wb");
    ASSERT_NE (list, nullptr);
    std::fputs ("\xff\n", list);
    std::fclose (list);
    const auto refused = trustPdPatch (pdTrustNumberedPatch ("below a folder not UTF-8", 2));
    EXPECT_TRUE (refused.getErrorMessage().startsWith ("The list " + nimbrel::test::home().getFullPathName()
                                                       + "/d\\xff\\xfe/.config/Quorvane Audio/Nimbrel/trusted-pd-patches.txt "))
        << refused.getErrorMessage();

    ::setenv ("HOME", previousHome.toRawUTF8(), 1);
}
