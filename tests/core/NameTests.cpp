/*
 * Checks that a Name is the MD5 digest of its text held as four words, that names compare and
 * order by all four words, and that a process whose crypto library refuses MD5 exits instead of
 * making zero names. It also checks that UniqueId makes distinct random version-4 ids and writes
 * its words to a binary stream in two orders, each read back by its own reader call. Finally it
 * checks that UniqueIdMap keeps one entity per exact id through adds, repeated adds, removal and
 * Destroy of its single instance.
 */
#include "core/objects/Name.h"
#include "core/objects/UniqueId.h"
#include "core/objects/UniqueIdMap.h"
#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include <openssl/evp.h>

namespace GAME {
namespace {

TEST(Name, DigestsFollowPublishedMd5Vectors)
{
    // Each case pairs a text with its MD5 digest as four words. Each word holds four consecutive
    // digest bytes with the first byte lowest, so the empty text's digest, which starts d4 1d 8c
    // d9, gives 0xd98c1dd4.
    const struct {
        const char* text;
        unsigned int words[4];
    } cases[] = {
        // d41d8cd98f00b204e9800998ecf8427e
        {"", {0xd98c1dd4u, 0x04b2008fu, 0x980980e9u, 0x7e42f8ecu}},
        // 900150983cd24fb0d6963f7d28e17f72
        {"abc", {0x98500190u, 0xb04fd23cu, 0x7d3f96d6u, 0x727fe128u}},
    };
    for (const auto& c : cases) {
        const Name name = Name::Create(c.text);
        EXPECT_EQ(name.GetMD5(), std::vector<unsigned int>(c.words, c.words + 4)) << '"' << c.text << '"';
        // Hash is the first word alone, so names that differ only in later words share a hash; the
        // next test relies on that.
        EXPECT_EQ(name.Hash(), c.words[0]);
    }
    EXPECT_FALSE(Name::Create("").IsNull()) << "the digest of no bytes is not the zero name";
    EXPECT_NE(Name::Create("A"), Name::Create("a"));
    EXPECT_TRUE(Name::noName.IsNull());
    // A null text is read as the empty text and gives the same digest.
    EXPECT_EQ(Name::Create(nullptr), Name::Create(""));
}

// Without the digest every name would be the zero name and equal to every other: that is fatal.
// The crypto library is told to offer only certified algorithms, which MD5 is not.
TEST(NameDeathTest, NamesWithoutTheDigestAreFatal)
{
    // EXPECT_EXIT runs the block in a child process, so changing the default properties there
    // leaves MD5 available to the other tests in this process.
    EXPECT_EXIT(
        {
            EVP_set_default_properties(nullptr, "fips=yes");
            Name::Create("records/a.dbr");
        },
        ::testing::ExitedWithCode(255), "Fatal Error: The MD5 digest is not available");
}

TEST(Name, NamesSharingTheFirstWordStayDistinctKeys)
{
    // SetDigest fills the four words directly, so these two names agree on the first word and
    // differ only in the last.
    Name first;
    Name second;
    const unsigned int a[4] = {7, 1, 2, 3};
    const unsigned int b[4] = {7, 1, 2, 4};
    first.SetDigest(a);
    second.SetDigest(b);
    EXPECT_NE(first, second);
    EXPECT_EQ(first.Hash(), second.Hash());
    // Ordering must look past the first word. Otherwise neither name would be less, std::map would
    // treat them as one key, and the size check below would give 1.
    EXPECT_TRUE(first < second || second < first);

    std::map<Name, int> map;
    map[first] = 1;
    map[second] = 2;
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(map[first], 1);

    Name partial;
    // SetMD5 with fewer than four words fills the remaining words with zeros.
    partial.SetMD5({9, 8});
    EXPECT_EQ(partial.GetMD5(), (std::vector<unsigned int>{9, 8, 0, 0}));
}

TEST(UniqueId, GeneratedIdsAreDistinctVersionFourGuids)
{
    std::set<UniqueId> seen;
    for (int i = 0; i < 10000; ++i) {
        const UniqueId id = UniqueId::Generate();
        ASSERT_FALSE(id.IsNull());
        // Bits 12 to 15 of word 1 hold the version nibble, which must be 4, and the top two bits
        // of word 2 hold the variant, which must be binary 10.
        EXPECT_EQ((id.GetWord(1) >> 12) & 0xF, 4u) << "version nibble of the third GUID field";
        EXPECT_EQ(id.GetWord(2) >> 30, 2u) << "variant bits of the first byte of the last field";
        seen.insert(id);
    }
    // Ten thousand insertions leave ten thousand members only if no id repeated.
    EXPECT_EQ(seen.size(), 10000u);
    EXPECT_TRUE(UniqueId().IsNull());
}

TEST(UniqueId, OwnFormReversesTheWordsOfTheStreamForm)
{
    // A distinct value in each position makes any reordering of the words visible.
    const UniqueId id(0x11111111, 0x22222222, 0x33333333, 0x44444444);
    BinaryWriter writer;
    // Write puts the id's own form and WriteUniqueId puts the stream form into the same buffer,
    // one after the other. Read and ReadUniqueId must each undo their own form.
    id.Write(writer);
    writer.WriteUniqueId(id);

    BinaryReader reader(writer.GetBuffer(), writer.GetSize());
    UniqueId back;
    back.Read(reader);
    EXPECT_EQ(back, id);
    EXPECT_EQ(reader.ReadUniqueId(), id);

    // Reading raw words shows both forms: the first 16 bytes run from word 3 down to word 0, and
    // the next 16 start with word 0.
    BinaryReader wordByWord(writer.GetBuffer(), writer.GetSize());
    const std::uint32_t own[4] = {wordByWord.ReadUInt32(), wordByWord.ReadUInt32(), wordByWord.ReadUInt32(),
                                  wordByWord.ReadUInt32()};
    EXPECT_EQ(own[0], 0x44444444u) << "the id's own form starts with word 3";
    EXPECT_EQ(own[3], 0x11111111u);
    EXPECT_EQ(wordByWord.ReadUInt32(), 0x11111111u) << "the stream form starts with word 0";

    UniqueId truncated(1, 2, 3, 4);
    // Six bytes cannot hold four 32-bit words, so Read must mark the reader as failed.
    BinaryReader tooShort(writer.GetBuffer(), 6);
    truncated.Read(tooShort);
    EXPECT_TRUE(tooShort.HasFailed());
}

TEST(UniqueIdMap, IdsWithEqualWordSumsKeepTheirOwnEntities)
{
    auto* map = UniqueIdMap::Get();
    // The entities are made-up addresses; the test only compares what the map gives back.
    auto* entityA = reinterpret_cast<Entity*>(0x1000);
    auto* entityB = reinterpret_cast<Entity*>(0x2000);
    const UniqueId a(1, 2, 3, 4);
    const UniqueId b(4, 3, 2, 1); // same sum of words
    map->AddEntity(a, entityA);
    map->AddEntity(b, entityB);
    EXPECT_EQ(map->GetEntity(a), entityA);
    EXPECT_EQ(map->GetEntity(b), entityB);

    // A second add under a live id is ignored.
    map->AddEntity(a, entityB);
    EXPECT_EQ(map->GetEntity(a), entityA) << "the first entry stays";
    EXPECT_EQ(map->GetEntity(UniqueId(9, 9, 9, 9)), nullptr);
    map->RemoveEntity(a);
    EXPECT_EQ(map->GetEntity(a), nullptr);
    UniqueIdMap::Destroy();
    EXPECT_FALSE(UniqueIdMap::HasInstantiated());
    // Get after Destroy makes a new, empty instance, which the last Destroy releases so that no
    // entries carry over.
    EXPECT_EQ(UniqueIdMap::Get()->GetEntity(b), nullptr) << "a fresh map after Destroy";
    UniqueIdMap::Destroy();
}

} // namespace
} // namespace GAME
