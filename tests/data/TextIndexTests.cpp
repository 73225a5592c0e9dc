#include "data/database/TextIndex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace GAME {
namespace {

// Texts kept by the test, ids their positions.
struct Texts {
    std::vector<std::string> texts;
    std::string_view operator()(std::uint32_t id) const { return texts[id]; }
};

TEST(TextIndex, FindsEveryTextThroughCollisionsAndGrowth)
{
    Texts owner;
    TextIndex index;
    EXPECT_EQ(index.Find("none", TextIndex::Hash("none"), owner), TextIndex::kNone) << "an empty index";
    // Half the texts share one hash, so that probing has to pass over the others.
    const auto hashOf = [](std::uint32_t id, const std::string& text) { return id % 2 == 0 ? 7u : TextIndex::Hash(text); };
    for (std::uint32_t id = 0; id < 3000; ++id) {
        owner.texts.push_back("text" + std::to_string(id));
        index.Insert(hashOf(id, owner.texts.back()), id);
    }
    EXPECT_EQ(index.Size(), 3000u);
    for (std::uint32_t id = 0; id < 3000; ++id)
        ASSERT_EQ(index.Find(owner.texts[id], hashOf(id, owner.texts[id]), owner), id) << owner.texts[id];
    EXPECT_EQ(index.Find("text9999", 7u, owner), TextIndex::kNone) << "a shared hash with another text";
    EXPECT_EQ(index.Find("text9999", TextIndex::Hash("text9999"), owner), TextIndex::kNone);

    index.Clear(10);
    EXPECT_EQ(index.Size(), 0u);
    EXPECT_EQ(index.Find("text1", TextIndex::Hash("text1"), owner), TextIndex::kNone);
}

} // namespace
} // namespace GAME
