// nimbrel_factory_patches: makes the factory patch files from their sources.
//
//   nimbrel_factory_patches write <sources folder> <presets folder>   write every patch file
//   nimbrel_factory_patches check <sources folder> <presets folder>   exit 1 when a file differs
//   nimbrel_factory_patches modules [Type]                           parameter keys and pin words

#include "FactoryPatchBuilder.h"
#include "ModuleReference.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
    using namespace Quorvane::Nimbrel::FactoryPatches;

    int usage()
    {
        std::cerr << "usage: nimbrel_factory_patches write|check <sources folder> <presets folder>\n"
                     "       nimbrel_factory_patches modules [Type]\n";
        // Exit code 2 marks a wrong call, so a script can tell it from 1, a failed run.
        return 2;
    }

    // Both modes share one path: every source is read and built, and only the last step differs. A
    // build problem, a failed write or a differing file is counted and the loop goes on, so one
    // run reports them all.
    int writeOrCheck (bool writing, const juce::File& sourceFolder, const juce::File& presetFolder)
    {
        std::vector<FactoryPatchSource> sources;
        for (auto& parsed : FactoryPatchBuilder::readSourceFolder (sourceFolder))
        {
            // A source that cannot be read ends the run here, before anything in the presets
            // folder is written.
            if (! parsed.problem.empty())
            {
                std::cerr << parsed.problem << "\n";
                return 1;
            }
            sources.push_back (std::move (parsed.source));
        }

        const FactoryPatchBuilder builder (sources, juce::JSON::parse (presetFolder.getChildFile ("factory_presets.json")));
        int failures = 0;

        for (const auto& source : builder.sources())
        {
            const auto built = builder.build (source);
            if (! built.problem.empty())
            {
                std::cerr << built.problem << "\n";
                ++failures;
                continue;
            }

            const auto file = presetFolder.getChildFile (built.fileName);
            if (writing)
            {
                // A file that is already right is left alone, which keeps its modification time
                // and leaves "wrote" for real changes.
                if (file.existsAsFile() && file.loadFileAsString() == built.text)
                    continue;
                // No UTF-16, no byte order mark and, with nullptr, the line endings as built, so
                // that a later check reads back the same text.
                if (! file.replaceWithText (built.text, false, false, nullptr))
                {
                    std::cerr << "cannot write " << file.getFullPathName() << "\n";
                    ++failures;
                }
                else
                {
                    std::cout << "wrote " << built.fileName << "\n";
                }
            }
            else if (! file.existsAsFile() || file.loadFileAsString() != built.text)
            {
                std::cerr << built.fileName << " differs from what its source makes\n";
                ++failures;
            }
        }

        return failures == 0 ? 0 : 1;
    }
} // namespace

int main (int argc, char* argv[])
{
    // Sets up JUCE's message manager for as long as main runs; the module descriptions need the
    // message thread.
    const juce::ScopedJuceInitialiser_GUI juce;
    const juce::StringArray arguments (argv + 1, argc - 1);

    if (arguments.size() >= 1 && arguments[0] == "modules")
    {
        std::cout << (arguments.size() > 1 ? describeModuleType (arguments[1].toStdString()) : describeEveryModuleType());
        return 0;
    }

    if (arguments.size() != 3 || (arguments[0] != "write" && arguments[0] != "check"))
        return usage();

    // getChildFile resolves a relative argument against the working directory and takes an
    // absolute one as it is.
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    return writeOrCheck (arguments[0] == "write", cwd.getChildFile (arguments[1]), cwd.getChildFile (arguments[2]));
}
