#include "core/SafeDeleteArray.h"

#include <gtest/gtest.h>

#include <string>

namespace GAME {
namespace {

// Counts its live instances, so that the test sees every element of the array destroyed.
struct Counted {
    Counted() { ++live; }
    ~Counted() { --live; }
    static inline int live = 0;
};

TEST(SafeDeleteArray, DestroysEveryElementAndLeavesThePointerNull)
{
    Counted* array = new Counted[5];
    ASSERT_EQ(Counted::live, 5);
    SafeDeleteArray(array);
    EXPECT_EQ(Counted::live, 0);
    EXPECT_EQ(array, nullptr);

    // Again, and on a pointer that never held anything: nothing happens.
    SafeDeleteArray(array);
    EXPECT_EQ(array, nullptr);
    std::string* none = nullptr;
    SafeDeleteArray(none);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(Counted::live, 0);
}

} // namespace
} // namespace GAME
