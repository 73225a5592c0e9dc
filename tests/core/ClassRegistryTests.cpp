/*
 * Tests for the class records that GAME_DECLARE_CLASS and GAME_DEFINE_CLASS create, using a small
 * tree of test classes under Object. CreateByName only searches the subtree of the record it is
 * called on. IsA walks up the parents and treats records with equal names as the same class. A
 * record built at run time joins its parent's children and leaves them when it is destroyed. The
 * last test checks that copying an Object keeps its name, id and name hash.
 */
#include "core/objects/Object.h"

#include <gtest/gtest.h>

#include <memory>

namespace GAME {
namespace {

// A small tree of test classes. The grandchild's record is defined before its parent's, as a
// static initialiser may run in any order across files.
class TestAnimal : public Object {
    GAME_DECLARE_CLASS(TestAnimal)
};
class TestBird : public TestAnimal {
    GAME_DECLARE_CLASS(TestBird)
};
class TestRaven : public TestBird {
    GAME_DECLARE_CLASS(TestRaven)
};
class TestStone : public Object {
    GAME_DECLARE_CLASS(TestStone)
};

GAME_DEFINE_CLASS(TestRaven, TestBird)
GAME_DEFINE_CLASS(TestBird, TestAnimal)
GAME_DEFINE_CLASS(TestAnimal, Object)
GAME_DEFINE_CLASS(TestStone, Object)

TEST(ClassRegistry, CreateByNameSearchesTheSubtree)
{
    // TestStone sits beside TestAnimal under Object, so a search from TestAnimal cannot reach it,
    // and a null name makes nothing.
    const struct {
        const RTTI_ClassInfo* from;
        const char* name;
        const RTTI_ClassInfo* made; // null: nothing made
    } cases[] = {
        {&Object::classInfo, "TestRaven", &TestRaven::classInfo},
        {&Object::classInfo, "TestStone", &TestStone::classInfo},
        {&TestAnimal::classInfo, "TestAnimal", &TestAnimal::classInfo},
        {&TestAnimal::classInfo, "TestStone", nullptr},
        {&Object::classInfo, "testraven", nullptr}, // names are case-sensitive
        {&Object::classInfo, "NoSuchClass", nullptr},
        {&Object::classInfo, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        // The unique_ptr owns whatever CreateByName returns, so every object made by the table is
        // deleted.
        std::unique_ptr<Object> object(c.from->CreateByName(c.name));
        const char* label = c.name != nullptr ? c.name : "(null)";
        if (c.made == nullptr) {
            EXPECT_EQ(object, nullptr) << label;
            continue;
        }
        ASSERT_NE(object, nullptr) << label;
        EXPECT_EQ(object->GetClassInfo(), c.made) << label;
    }
}

TEST(ClassRegistry, IsAWalksUpTheParents)
{
    EXPECT_TRUE(TestRaven::classInfo.IsA(TestBird::classInfo));
    EXPECT_TRUE(TestRaven::classInfo.IsA(Object::classInfo));
    EXPECT_TRUE(TestRaven::classInfo.IsA(TestRaven::classInfo));
    EXPECT_FALSE(TestBird::classInfo.IsA(TestRaven::classInfo));
    EXPECT_FALSE(TestStone::classInfo.IsA(TestAnimal::classInfo));
    // A null record is never an ancestor.
    EXPECT_FALSE(TestStone::classInfo.IsA(nullptr));

    TestRaven raven;
    EXPECT_TRUE(raven.IsA(TestAnimal::classInfo));
}

TEST(ClassRegistry, RecordsWithEqualNamesAreTheSameClass)
{
    // This record has no parent and no factory, yet it matches TestBird in both directions because
    // only the names are compared.
    const RTTI_ClassInfo lookalike("TestBird", nullptr, nullptr);
    EXPECT_TRUE(TestRaven::classInfo.IsA(lookalike));
    EXPECT_TRUE(lookalike.IsA(TestBird::classInfo));
}

TEST(ClassRegistry, ChildRegisteredBeforeParentStaysAChild)
{
    // GetChildren lists only direct children, so TestBird has exactly one even though its record
    // was defined first.
    const auto children = TestBird::classInfo.GetChildren();
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0], &TestRaven::classInfo);
}

// The factory for the run-time record makes a TestStone; the test only checks that something was
// made.
Object* MakeLocalKind()
{
    return new TestStone;
}

TEST(ClassRegistry, HostRecordRegistersAndUnregistersAtRunTime)
{
    const size_t before = TestAnimal::classInfo.GetChildren().size();
    {
        // Built with TestAnimal as parent, the record adds one child for as long as it is in
        // scope.
        const RTTI_ClassInfo hostClass("HostPet", &TestAnimal::classInfo, &MakeLocalKind);
        EXPECT_EQ(TestAnimal::classInfo.GetChildren().size(), before + 1);
        std::unique_ptr<Object> pet(Object::classInfo.CreateByName("HostPet"));
        EXPECT_NE(pet, nullptr);
    }
    // Leaving the scope destroys the record, which removes it from TestAnimal's children and from
    // CreateByName's search.
    EXPECT_EQ(TestAnimal::classInfo.GetChildren().size(), before);
    EXPECT_EQ(std::unique_ptr<Object>(Object::classInfo.CreateByName("HostPet")), nullptr);
}

TEST(Object, NameCarriesItsHashAndCopiesKeepAll)
{
    Object object;
    object.SetObjectName("records/creatures/raven.dbr");
    object.SetObjectId(42);
    Object copy = object;
    EXPECT_STREQ(copy.GetObjectName(), "records/creatures/raven.dbr");
    EXPECT_EQ(copy.GetObjectId(), 42u);
    // The hash is the first word of the name's MD5 digest (c86bb37e...), little-endian.
    EXPECT_EQ(object.GetObjectNameHash(), 0x7eb36bc8u);
    EXPECT_EQ(copy.GetObjectNameHash(), object.GetObjectNameHash());
    // Renaming recomputes the hash, while the copy keeps the hash of the name it was copied with.
    object.SetObjectName("records/creatures/crow.dbr");
    EXPECT_EQ(object.GetObjectNameHash(), 0x6dfea492u) << "a new name brings its own hash";
    EXPECT_EQ(copy.GetObjectNameHash(), 0x7eb36bc8u);
}

} // namespace
} // namespace GAME
