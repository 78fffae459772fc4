/*
 * Gathers what is known about the running plug-in into a new folder of text files that a user can
 * pass on. writeDiagnosticBundle drives the export: it claims a folder of its own, writes the
 * patch, the report, a note on recording and the host state, then copies the last crash files. A
 * file that fails to write is noted by name and the others are still tried, so a partial bundle
 * remains useful. The report and XML builders only turn given facts into text, and the facts must
 * be gathered beforehand, since nothing here reads the live graph.
 */
#include "plugin/DiagnosticsBundle.h"

#include "documents/PatchDocument.h"
#include "processors/files/DurableFileWrite.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <ctime>
#include <exception>

// The build passes the source revision it was configured from; a build outside a checkout says so.
#ifndef NIMBREL_GIT_COMMIT
 #define NIMBREL_GIT_COMMIT "unknown"
#endif
#ifndef NIMBREL_GIT_BRANCH
 #define NIMBREL_GIT_BRANCH "unknown"
#endif
#ifndef NIMBREL_GIT_DIRTY
 // Must expand to a number, because the report compares it with 0 to get its true or false value.
 #define NIMBREL_GIT_DIRTY 0
#endif

namespace Quorvane::Nimbrel::Plugin
{

namespace
{
    constexpr const char* pluginVersion = "0.9.0";
    constexpr int keptCrashFiles = 4;
    // Bounds the search for an unused folder name, which therefore ends at the suffix "-1000".
    constexpr int maximumFolderAttempts = 1000;

    // Reads the clock once, so that the calendar fields, the fraction and the offset belong to the
    // same instant. Second 7 with 250 ms left over gives 7.25. The offset is in seconds east of
    // UTC, from the tm_gmtoff extension of the C library's tm, and localtime_r fills the caller's
    // own record rather than a static one shared between threads.
    std::tm localTimeNow (double& fractionalSeconds, long& utcOffsetSeconds)
    {
        const auto now = juce::Time::getCurrentTime();
        const auto seconds = static_cast<std::time_t> (now.toMilliseconds() / 1000);
        std::tm local {};
        localtime_r (&seconds, &local);
        fractionalSeconds = local.tm_sec + static_cast<double> (now.toMilliseconds() % 1000) / 1000.0;
        utcOffsetSeconds = local.tm_gmtoff;
        return local;
    }

    juce::String bundleTimeText()
    {
        double seconds = 0.0;
        long offset = 0;
        const auto local = localTimeNow (seconds, offset);
        // The text takes 19 characters plus the terminator. It holds no colons, and its
        // zero-padded fields run from year to second, so bundle folders sort by time when sorted
        // by name.
        char text[64] {};
        std::strftime (text, sizeof (text), "%Y-%m-%d_%H-%M-%S", &local);
        return text;
    }

    juce::String createdTimeText()
    {
        double seconds = 0.0;
        long offset = 0;
        const auto local = localTimeNow (seconds, offset);

        // The C calendar counts years from 1900 and months from 0, hence the additions. The
        // seconds are padded to six characters with three decimals, so 7.25 appears as "07.250".
        auto text = juce::String::formatted ("%04d-%02d-%02dT%02d:%02d:%06.03f", local.tm_year + 1900, local.tm_mon + 1,
                                             local.tm_mday, local.tm_hour, local.tm_min, seconds);
        if (offset == 0)
            return text + "Z";

        const auto minutes = std::labs (offset) / 60;
        return text + juce::String::formatted ("%+03d:%02d", static_cast<int> (offset / 3600), static_cast<int> (minutes % 60));
    }

    // Makes the folder only if nothing of that name exists, so that two exports never share one.
    bool createNewFolder (const juce::File& folder)
    {
        return ::mkdir (folder.getFullPathName().toRawUTF8(), 0755) == 0;
    }

    // Returns the folder it made, or an empty File when the parent cannot be made, when mkdir
    // fails for a reason other than a taken name, or when every attempt is used up. The first
    // attempt uses the wanted name as it is, the second adds "-2", and so on.
    juce::File createUniqueBundleFolder (const juce::File& wanted)
    {
        if (! wanted.getParentDirectory().createDirectory())
            return {};

        for (int attempt = 1; attempt <= maximumFolderAttempts; ++attempt)
        {
            const auto candidate = attempt == 1 ? wanted
                                                : wanted.getSiblingFile (wanted.getFileName() + "-" + juce::String (attempt));
            if (createNewFolder (candidate))
                return candidate;
            // errno still belongs to the mkdir in createNewFolder, so no other call may come
            // between the two. A taken name leads on to the next suffix, while another failure,
            // such as a missing permission, ends the search at once.
            if (errno != EEXIST)
                return {};
        }
        return {};
    }

    // Takes the settings by value, so sanitising them changes this copy and not the caller's
    // facts.
    juce::var settingsObject (Settings::GlobalSettings settings)
    {
        Settings::sanitiseGlobalSettings (settings);
        auto object = std::make_unique<juce::DynamicObject>();
        object->setProperty ("version", settings.version);
        object->setProperty ("inputChannels", settings.inputChannels);
        object->setProperty ("outputChannels", settings.outputChannels);
        object->setProperty ("useGpuGraphRenderer", settings.useGpuGraphRenderer);
        object->setProperty ("useCatenaryCables", settings.useCatenaryCables);
        object->setProperty ("useAnimationSequence", settings.useAnimationSequence);
        object->setProperty ("useLinearKnobDrag", settings.useLinearKnobDrag);
        object->setProperty ("fineTuningFactor", settings.fineTuningFactor);
        object->setProperty ("knobWheelSensitivity", settings.knobWheelSensitivity);
        object->setProperty ("undoNotificationDurationSeconds", settings.undoNotificationDurationSeconds);
        object->setProperty ("undoNotificationScale", settings.undoNotificationScale);
        // The var takes over the released object and keeps it alive by reference count.
        return object.release();
    }

    void copyRecentCrashFiles (const juce::File& bundle)
    {
        const auto crashes = diagnosticsFolder().getChildFile ("Crashes");
        if (! crashes.isDirectory())
            return;

        auto files = crashes.findChildFiles (juce::File::findFiles, false, "crash_*.*");
        if (files.isEmpty())
            return;

        // Compares the raw bytes of the names, so the order does not depend on the user's
        // language, and the loop below keeps the end of the list. With six files it starts at
        // index 2 and copies the last four; with three it starts at 0 and copies them all.
        std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
                   { return std::strcmp (a.getFileName().toRawUTF8(), b.getFileName().toRawUTF8()) < 0; });

        // Made only once there is something to copy, so a bundle without crash files has no such
        // folder. Copy results are not checked here and do not enter the export's outcome.
        const auto target = bundle.getChildFile ("recent_crashes");
        target.createDirectory();
        for (int i = std::max (0, files.size() - keptCrashFiles); i < files.size(); ++i)
            files.getReference (i).copyFileTo (target.getChildFile (files.getReference (i).getFileName()));
    }

    bool isXmlNameStart (juce::juce_wchar c) noexcept
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    }

    bool isXmlNameCharacter (juce::juce_wchar c) noexcept
    {
        return isXmlNameStart (c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
    }

    // Replaces unsafe characters first and checks the start afterwards, because a digit, "-" or
    // "." may stand within a name but not begin one: "2 osc/a" becomes "_2_osc_a". An empty name
    // becomes "_".
    juce::String xmlSafeName (const juce::String& name)
    {
        juce::String safe;

        for (auto c : name)
            safe += isXmlNameCharacter (c) ? juce::String::charToString (c) : juce::String ("_");

        return safe.isNotEmpty() && isXmlNameStart (safe[0]) ? safe : "_" + safe;
    }

    // Characters XML 1.0 cannot carry, escaped or not.
    bool isXmlCharacter (juce::juce_wchar c) noexcept
    {
        return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
            || (c >= 0x10000 && c <= 0x10FFFF);
    }

    juce::String xmlSafeValue (const juce::var& value)
    {
        // Binary values are marked with a prefix to tell them from plain text. The encoding is the
        // framework's own form, which puts the size in front, so a standard base64 decoder does
        // not read it.
        if (const auto* block = value.getBinaryData())
            return "base64:" + block->toBase64Encoding();

        juce::String safe;

        for (auto c : value.toString())
            if (isXmlCharacter (c))
                safe += juce::String::charToString (c);

        return safe;
    }

    // Builds the element for one tree node and calls itself for the children, so the XML keeps the
    // tree's nesting and order.
    std::unique_ptr<juce::XmlElement> diagnosticXmlOf (const juce::ValueTree& tree)
    {
        auto element = std::make_unique<juce::XmlElement> (xmlSafeName (tree.getType().toString()));

        for (int i = 0; i < tree.getNumProperties(); ++i)
        {
            const auto name = tree.getPropertyName (i);
            auto attribute = xmlSafeName (name.toString());

            // Two names that differ only in unsafe characters stay two attributes.
            for (int suffix = 2; element->hasAttribute (attribute); ++suffix)
                attribute = xmlSafeName (name.toString()) + "_" + juce::String (suffix);

            element->setAttribute (attribute, xmlSafeValue (tree[name]));
        }

        // addChildElement takes ownership of the released child.
        for (const auto& child : tree)
            element->addChildElement (diagnosticXmlOf (child).release());

        return element;
    }

    // Collects the name of a file that could not be written instead of stopping, so that the
    // caller can list all such files in one message.
    void writeOrNote (const juce::File& file, const juce::String& text, juce::StringArray& failures)
    {
        if (! writeDiagnosticTextFile (file, text))
            failures.add (file.getFileName());
    }
} // namespace

juce::File diagnosticsFolder()
{
    return Settings::settingsFileLocation().getParentDirectory().getChildFile ("Diagnostics");
}

juce::File makeDiagnosticBundleFolder (const juce::File& parent)
{
    // An empty File stands for "no parent chosen" and selects the default folder.
    const auto base = parent == juce::File() ? diagnosticsFolder().getChildFile ("Bundles") : parent;
    return base.getChildFile (juce::String ("Nimbrel") + "_Diagnostic_" + bundleTimeText());
}

bool writeDiagnosticTextFile (const juce::File& file, const juce::String& text)
{
    if (! file.getParentDirectory().createDirectory())
        return false;
    return Serialization::replaceTextFileDurably (file, text, "\r\n").wasOk();
}

juce::File latestPatchSnapshotFile()
{
    return diagnosticsFolder().getChildFile ("latest_patch_snapshot.json");
}

juce::File latestSnapshotReportFile()
{
    return diagnosticsFolder().getChildFile ("latest_snapshot_report.json");
}

juce::String diagnosticRecordingDisabledText()
{
    return "Automatic diagnostic recording is disabled in this build.\n";
}

juce::String diagnosticStateXmlText (const juce::ValueTree& state)
{
    return state.isValid() ? diagnosticXmlOf (state)->toString() : juce::String();
}

juce::String diagnosticReportJson (const DiagnosticFacts& facts)
{
    const juce::String commit (NIMBREL_GIT_COMMIT);
    auto report = std::make_unique<juce::DynamicObject>();
    // Takes the first eight characters of the revision; the shorter fallback stays whole and gives
    // "0.9.0+unknown".
    report->setProperty ("version", juce::String (pluginVersion) + "+" + commit.substring (0, 8));
    report->setProperty ("buildConfig", "Unknown");
    report->setProperty ("gitCommit", commit);
    report->setProperty ("gitBranch", juce::String (NIMBREL_GIT_BRANCH));
    report->setProperty ("gitDirty", NIMBREL_GIT_DIRTY != 0);
    report->setProperty ("reason", facts.reason);
    report->setProperty ("createdUtc", createdTimeText());
    report->setProperty ("product", "Nimbrel");
    report->setProperty ("manufacturer", "Quorvane Audio");
    report->setProperty ("juceDebug", false);
    report->setProperty ("platform", "Linux");
    // Without a graph the rate and block size are written as 0, whatever the facts hold, and the
    // keys on the lock and the counts below are left out. DynamicObject keeps its properties in
    // the order they are set, so moving a call moves its key in the file.
    report->setProperty ("sampleRate", facts.hasGraph ? facts.sampleRate : 0.0);
    report->setProperty ("blockSize", facts.hasGraph ? facts.blockSize : 0);
    report->setProperty ("hostInputChannels", facts.hostInputChannels);
    report->setProperty ("hostOutputChannels", facts.hostOutputChannels);
    report->setProperty ("currentPresetFile", facts.currentPresetFile);

    if (facts.hasGraph)
    {
        report->setProperty ("graphLocked", facts.graphLocked);
        // A locked graph reports -1 for each count even if the facts carry other numbers, so a
        // reader cannot take an old count for a current one.
        report->setProperty ("nodeCount", facts.graphLocked ? -1 : facts.nodeCount);
        report->setProperty ("edgeCount", facts.graphLocked ? -1 : facts.edgeCount);
        report->setProperty ("pinCount", facts.graphLocked ? -1 : facts.pinCount);
    }

    report->setProperty ("globalSettings", settingsObject (facts.globalSettings));
    report->setProperty ("patchSettings", Serialization::writeGraphSettings (facts.patchSettings));
    return Serialization::patchJsonText (juce::var (report.release()));
}

DiagnosticBundleResult writeDiagnosticBundle (const DiagnosticFacts& facts, const juce::File& parent)
{
    DiagnosticBundleResult result;
    result.folder = createUniqueBundleFolder (makeDiagnosticBundleFolder (parent));

    if (result.folder == juce::File())
    {
        result.error = "The diagnostics folder could not be created.";
        return result;
    }

    juce::StringArray failures;
    try
    {
        writeOrNote (result.folder.getChildFile ("patch.json"), facts.patchJson, failures);
        writeOrNote (result.folder.getChildFile ("report.json"), diagnosticReportJson (facts), failures);
        writeOrNote (result.folder.getChildFile ("last_actions.txt"), diagnosticRecordingDisabledText(), failures);
        // An empty text means that there was no state to show, so the file is left out and this
        // does not count as a failure.
        if (facts.processorStateXml.isNotEmpty())
            writeOrNote (result.folder.getChildFile ("processor_state.xml"), facts.processorStateXml, failures);
        copyRecentCrashFiles (result.folder);
    }
    catch (const std::exception& exception)
    {
        result.error = exception.what();
    }
    catch (...)
    {
        result.error = "Unknown diagnostic export error";
    }

    // An exception's message takes precedence over the list of failed files. Two failed files give
    // "Could not write patch.json, report.json."
    if (result.error.isEmpty() && ! failures.isEmpty())
        result.error = "Could not write " + failures.joinIntoString (", ") + ".";

    // The reason goes into the bundle too, so a folder passed on by itself explains what is
    // absent. This write is a last effort, and its own result changes nothing.
    if (result.error.isNotEmpty())
        writeDiagnosticTextFile (result.folder.getChildFile ("diagnostic_export_error.txt"), result.error);

    result.succeeded = result.error.isEmpty();
    return result;
}

} // namespace Quorvane::Nimbrel::Plugin
