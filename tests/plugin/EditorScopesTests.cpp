// Naming graphs by the submodules that lead to them: level titles, the path of a graph below the
// root and following a path back down, including a graph reachable twice and a path whose
// submodule is gone.

#include "engine/NestedGraphs.h"
#include "engine/NodeNames.h"
#include "engine/ParameterSets.h"
#include "processors/nested/SubmoduleProcessor.h"
#include "ui/editor/EditorScopes.h"

#include <gtest/gtest.h>

namespace
{

namespace lw = Quorvane::Loomwork;
namespace editor = Quorvane::Nimbrel::Plugin;
namespace nproc = Quorvane::Nimbrel::Processors;

std::shared_ptr<nproc::SubmoduleProcessor> addScopeSubmodule (lw::Graph& graph, const std::string& name)
{
    auto submodule = std::make_shared<nproc::SubmoduleProcessor> (&graph);
    lw::initialiseNewNode (*submodule);
    submodule->submoduleName = name;
    graph.addNode (submodule);
    return submodule;
}

// Root with two submodules side by side; the second holds an unnamed one, which holds "Inner".
struct ScopeTree : ::testing::Test
{
    lw::Graph root;
    std::shared_ptr<nproc::SubmoduleProcessor> first = addScopeSubmodule (root, "First");
    std::shared_ptr<nproc::SubmoduleProcessor> outer = addScopeSubmodule (root, "Outer");
    std::shared_ptr<nproc::SubmoduleProcessor> unnamed = addScopeSubmodule (outer->innerGraph(), "");
    std::shared_ptr<nproc::SubmoduleProcessor> inner = addScopeSubmodule (unnamed->innerGraph(), "Inner");
};

TEST (EditorScopeTitles, LevelsAreNumberedFromTheRootAndEmptyTitlesNamed)
{
    EXPECT_EQ (editor::scopeLevelTitle ("Patch", 0), "Patch - level 0");
    EXPECT_EQ (editor::scopeLevelTitle ("", 0), "Patch - level 0");
    EXPECT_EQ (editor::scopeLevelTitle ("", 2), "Submodule - level 2");
    EXPECT_EQ (editor::scopeLevelTitle ("Outer", 1), "Outer - level 1");
}

TEST_F (ScopeTree, EveryGraphHasThePathOfItsSubmodules)
{
    EXPECT_EQ (lw::findGraphPath (root, &root), editor::ScopePath {});
    EXPECT_EQ (lw::findGraphPath (root, &first->innerGraph()), (editor::ScopePath { first->id }));
    EXPECT_EQ (lw::findGraphPath (root, &inner->innerGraph()), (editor::ScopePath { outer->id, unnamed->id, inner->id }));

    lw::Graph elsewhere;
    EXPECT_FALSE (lw::findGraphPath (root, &elsewhere).has_value());
    EXPECT_FALSE (lw::findGraphPath (root, nullptr).has_value());
}

TEST_F (ScopeTree, APathLeadsBackToItsGraphWithTheTitlesOnTheWay)
{
    const auto deepest = editor::resolveScopeForPath (root, { outer->id, unnamed->id, inner->id });
    ASSERT_TRUE (deepest.has_value());
    EXPECT_EQ (deepest->graph, &inner->innerGraph());
    EXPECT_EQ (deepest->submodule, inner);
    EXPECT_EQ (deepest->titlePath, "Patch > Outer > Submodule > Inner");

    const auto top = editor::resolveScopeForPath (root, {});
    ASSERT_TRUE (top.has_value());
    EXPECT_EQ (top->graph, &root);
    EXPECT_EQ (top->submodule, nullptr);
    EXPECT_EQ (top->titlePath, "Patch");
}

TEST_F (ScopeTree, APathThroughAMissingOrWrongModuleDoesNotResolve)
{
    EXPECT_FALSE (editor::resolveScopeForPath (root, { unnamed->id }).has_value());   // not in the root graph
    EXPECT_FALSE (editor::resolveScopeForPath (root, { outer->id, lw::Uuid {} }).has_value());

    const auto path = *lw::findGraphPath (root, &inner->innerGraph());
    outer->innerGraph().removeNode (unnamed->id);
    EXPECT_FALSE (editor::resolveScopeForPath (root, path).has_value());
    EXPECT_FALSE (lw::findGraphPath (root, &inner->innerGraph()).has_value());
}

// A graph that can be reached along two ways is searched once; the first way in node order wins.
TEST_F (ScopeTree, AGraphReachableTwiceIsSearchedOnce)
{
    first->innerGraph().addNode (unnamed);
    EXPECT_EQ (lw::findGraphPath (root, &inner->innerGraph()), (editor::ScopePath { first->id, unnamed->id, inner->id }));
}

// The variants' question (is this graph below that one, and along which submodules) gets the
// editor's answer for every graph of the tree, the one reachable twice included.
TEST_F (ScopeTree, TheVariantsAndTheEditorNameEveryGraphAlike)
{
    first->innerGraph().addNode (unnamed);
    lw::Graph elsewhere;
    for (const auto* graph : { &root, &first->innerGraph(), &outer->innerGraph(), &unnamed->innerGraph(),
                               &inner->innerGraph(), static_cast<lw::Graph*> (&elsewhere) })
    {
        std::vector<lw::Uuid> path;
        const auto contained = lw::graphContains (root, *graph, path);
        const auto found = lw::findGraphPath (root, graph);
        EXPECT_EQ (contained, found.has_value());
        EXPECT_EQ (path, found.value_or (std::vector<lw::Uuid> {}));
    }
}

TEST (EditorScopeModules, PortModulesAreOfferedOnlyWhereTheyCanWork)
{
    struct Case
    {
        const char* type;
        bool atRoot, inside;
    };

    for (const auto& c : { Case { "SubmoduleAudioInputProcessor", false, true }, Case { "SubmoduleParameterOutputProcessor", false, true },
                           Case { "AudioInNodeProcessor", true, false }, Case { "AudioOut2NodeProcessor", true, false },
                           Case { "GainProcessor", true, true }, Case { "SubmoduleProcessor", true, true } })
    {
        EXPECT_EQ (editor::isModuleTypeOfferedInScope (c.type, false), c.atRoot) << c.type;
        EXPECT_EQ (editor::isModuleTypeOfferedInScope (c.type, true), c.inside) << c.type;
    }
}

} // namespace
