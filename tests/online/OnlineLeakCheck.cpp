// Every online test runs with counting allocation hooks and ends with no live block of the
// online code.
#include "OnlineTestSupport.h"

#include <gtest/gtest.h>

namespace {

class LiveBlockCheck : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { GAME::TestSupport::CountingMemoryHooks::Install(); }
    void OnTestEnd(const ::testing::TestInfo& info) override
    {
        const long live = GAME::TestSupport::CountingMemoryHooks::Live();
        GAME::TestSupport::CountingMemoryHooks::Uninstall();
        if (live != 0)
            ADD_FAILURE() << info.test_suite_name() << "." << info.name() << " left " << live
                          << " live blocks of the online code";
    }
};

const bool registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new LiveBlockCheck);
    return true;
}();

} // namespace
