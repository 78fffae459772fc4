// Naming graphs by the submodules that lead to them: level titles, the path of a graph below the
// root and following a path back down, including a graph reachable twice and a path whose
// submodule is gone.

#include "engine/NodeNames.h"
#include "processors/nested/SubmoduleProcessor.h"
#include "ui/editor/EditorScopes.h"

#include <gtest/gtest.h>

namespace
{

namespace lw = Quorvane::Loomwork;
namespace np = Quorvane::Nimbrel::Plugin;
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
    EXPECT_EQ (np::scopeLevelTitle ("Patch", 0), "Patch - level 0");
    EXPECT_EQ (np::scopeLevelTitle ("", 0), "Patch - level 0");
    EXPECT_EQ (np::scopeLevelTitle ("", 2), "Submodule - level 2");
    EXPECT_EQ (np::scopeLevelTitle ("Outer", 1), "Outer - level 1");
}

TEST_F (ScopeTree, EveryGraphHasThePathOfItsSubmodules)
{
    EXPECT_EQ (np::graphPathForGraph (root, &root), np::ScopePath {});
    EXPECT_EQ (np::graphPathForGraph (root, &first->innerGraph()), (np::ScopePath { first->id }));
    EXPECT_EQ (np::graphPathForGraph (root, &inner->innerGraph()), (np::ScopePath { outer->id, unnamed->id, inner->id }));

    lw::Graph elsewhere;
    EXPECT_FALSE (np::graphPathForGraph (root, &elsewhere).has_value());
    EXPECT_FALSE (np::graphPathForGraph (root, nullptr).has_value());
}

TEST_F (ScopeTree, APathLeadsBackToItsGraphWithTheTitlesOnTheWay)
{
    const auto deepest = np::resolveScopeForPath (root, { outer->id, unnamed->id, inner->id });
    ASSERT_TRUE (deepest.has_value());
    EXPECT_EQ (deepest->graph, &inner->innerGraph());
    EXPECT_EQ (deepest->submodule, inner);
    EXPECT_EQ (deepest->titlePath, "Patch > Outer > Submodule > Inner");

    const auto top = np::resolveScopeForPath (root, {});
    ASSERT_TRUE (top.has_value());
    EXPECT_EQ (top->graph, &root);
    EXPECT_EQ (top->submodule, nullptr);
    EXPECT_EQ (top->titlePath, "Patch");
}

TEST_F (ScopeTree, APathThroughAMissingOrWrongModuleDoesNotResolve)
{
    EXPECT_FALSE (np::resolveScopeForPath (root, { unnamed->id }).has_value());   // not in the root graph
    EXPECT_FALSE (np::resolveScopeForPath (root, { outer->id, lw::Uuid {} }).has_value());

    const auto path = *np::graphPathForGraph (root, &inner->innerGraph());
    outer->innerGraph().removeNode (unnamed->id);
    EXPECT_FALSE (np::resolveScopeForPath (root, path).has_value());
    EXPECT_FALSE (np::graphPathForGraph (root, &inner->innerGraph()).has_value());
}

// A graph that can be reached along two ways is searched once; the first way in node order wins.
TEST_F (ScopeTree, AGraphReachableTwiceIsSearchedOnce)
{
    first->innerGraph().addNode (unnamed);
    EXPECT_EQ (np::graphPathForGraph (root, &inner->innerGraph()), (np::ScopePath { first->id, unnamed->id, inner->id }));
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
        EXPECT_EQ (np::isModuleTypeOfferedInScope (c.type, false), c.atRoot) << c.type;
        EXPECT_EQ (np::isModuleTypeOfferedInScope (c.type, true), c.inside) << c.type;
    }
}

} // namespace
