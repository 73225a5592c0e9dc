// The editor filter under a clock the test moves: categories, registered entities shown and
// hidden at the sync after a change, and the half second between syncs.
#include "entities/editor/EditorFilter.h"

#include "core/objects/ObjectManager.h"
#include "core/threads/Timer.h"
#include "entities/Entity.h"

#include "support/ClockTimer.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <vector>

namespace GAME {
namespace {

using Type = EditorFilter::EditorFilterType;

// A clock that stands where the test puts it.
using TestSupport::ClockTimer;

class EditorFilterTest : public ::testing::Test {
protected:
    EditorFilterTest()
    {
        filter = EditorFilter::Get();
        filter->SetTimer(std::make_unique<ClockTimer>(now));
    }
    ~EditorFilterTest() override
    {
        for (Entity* entity : entities)
            ObjectManager::Get()->DestroyObjectEx(entity, __FILE__, __LINE__);
        ObjectManager::Get()->DestroyPendingObjects(UINT_MAX);
        ObjectManager::Destroy();
        EditorFilter::Destroy();
    }

    Entity* MakeEntity(Type type)
    {
        auto* entity = new Entity;
        entity->SetObjectId(ObjectManager::Get()->CreateObjectID());
        ObjectManager::Get()->RegisterObject(entity);
        filter->AddFilterObject(entity->GetObjectId(), type);
        entities.push_back(entity);
        return entity;
    }
    // Moves the clock on and syncs.
    void SyncAfter(int milliseconds)
    {
        now += milliseconds;
        filter->Sync();
    }

    TestSupport::TestEngine engine;
    int now = 1000;
    EditorFilter* filter = nullptr;
    std::vector<Entity*> entities;
};

TEST_F(EditorFilterTest, CategoriesOneToSevenStartShownAndOthersDoNotExist)
{
    for (int type = 1; type <= 7; ++type)
        EXPECT_FALSE(filter->GetFilter(static_cast<Type>(type))) << type;
    EXPECT_TRUE(filter->GetFilterNone());
    EXPECT_FALSE(filter->GetFilterAll());

    filter->SetFilter(static_cast<Type>(8), true);
    filter->SetFilter(static_cast<Type>(0), true);
    EXPECT_FALSE(filter->GetFilter(static_cast<Type>(8))) << "an unknown category reads false";
    EXPECT_FALSE(filter->GetFilter(static_cast<Type>(0)));
    EXPECT_TRUE(filter->GetFilterNone()) << "setting an unknown category makes none";

    filter->SetFilter(EditorFilter::EDITOR_FILTER_LIGHT, true);
    EXPECT_FALSE(filter->GetFilterNone());
    EXPECT_FALSE(filter->GetFilterAll());
    filter->SetFilterAll();
    EXPECT_TRUE(filter->GetFilterAll());
    filter->SetFilterNone();
    EXPECT_TRUE(filter->GetFilterNone());
    EXPECT_FALSE(filter->GetFilter(EditorFilter::EDITOR_FILTER_LIGHT));
}

// Filtering a category hides its entities at the next sync that comes more than half a second
// after the last; one within the half second changes nothing; unfiltering shows them again.
TEST_F(EditorFilterTest, SyncAppliesTheFlagsAtMostEveryHalfSecond)
{
    Entity* light = MakeEntity(EditorFilter::EDITOR_FILTER_LIGHT);
    Entity* other = MakeEntity(static_cast<Type>(2));
    filter->SetFilter(EditorFilter::EDITOR_FILTER_LIGHT, true);

    SyncAfter(500);
    EXPECT_TRUE(light->GetVisibility()) << "exactly half a second is not more";
    EXPECT_FALSE(filter->IsObjectFiltered(light->GetObjectId()));

    SyncAfter(1);
    EXPECT_FALSE(light->GetVisibility());
    EXPECT_TRUE(filter->IsObjectFiltered(light->GetObjectId()));
    EXPECT_TRUE(other->GetVisibility());
    EXPECT_FALSE(filter->IsObjectFiltered(other->GetObjectId()));

    filter->SetFilter(EditorFilter::EDITOR_FILTER_LIGHT, false);
    SyncAfter(300);
    EXPECT_FALSE(light->GetVisibility()) << "the second sync within 500 ms changes nothing";
    SyncAfter(201);
    EXPECT_TRUE(light->GetVisibility());
    EXPECT_FALSE(filter->IsObjectFiltered(light->GetObjectId()));
}

// A sync touches only entities whose applied state differs from their category's flag: one the
// game hid itself stays hidden while its category is shown.
TEST_F(EditorFilterTest, SyncLeavesEntitiesWhoseStateAlreadyMatches)
{
    Entity* hiddenByGame = MakeEntity(static_cast<Type>(3));
    hiddenByGame->SetVisibility(false);
    SyncAfter(501);
    EXPECT_FALSE(hiddenByGame->GetVisibility());
}

TEST_F(EditorFilterTest, ReAddingAnIdReplacesItsCategoryAndShowsItUntilTheNextSync)
{
    Entity* entity = MakeEntity(static_cast<Type>(1));
    filter->SetFilter(static_cast<Type>(1), true);
    SyncAfter(501);
    ASSERT_TRUE(filter->IsObjectFiltered(entity->GetObjectId()));

    filter->AddFilterObject(entity->GetObjectId(), static_cast<Type>(5));
    EXPECT_FALSE(filter->IsObjectFiltered(entity->GetObjectId()));
    EXPECT_EQ(filter->GetNumFilterObjects(), 1);
    // Category 5 is shown and the entry says shown: the sync has nothing to change, so the entity
    // hidden under its old category stays as it is until its new category changes.
    SyncAfter(501);
    EXPECT_FALSE(entity->GetVisibility());
    filter->SetFilter(static_cast<Type>(5), true);
    SyncAfter(501);
    EXPECT_TRUE(filter->IsObjectFiltered(entity->GetObjectId()));

    filter->AddFilterObject(0, static_cast<Type>(1));
    EXPECT_EQ(filter->GetNumFilterObjects(), 1) << "id 0 is ignored";
    filter->RemoveFilterObject(entity->GetObjectId());
    EXPECT_FALSE(filter->IsObjectFiltered(entity->GetObjectId()));
    EXPECT_FALSE(filter->IsObjectFiltered(12345)) << "an id never registered";
}

// An id whose object is gone or is no entity only has its state recorded.
TEST_F(EditorFilterTest, IdsWithoutAnEntityAreRecordedOnly)
{
    filter->AddFilterObject(777, static_cast<Type>(6));
    filter->SetFilter(static_cast<Type>(6), true);
    SyncAfter(501);
    EXPECT_TRUE(filter->IsObjectFiltered(777));
}

} // namespace
} // namespace GAME
