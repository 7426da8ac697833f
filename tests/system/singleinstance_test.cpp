#include "system/singleinstance.h"

#include "support/testenv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace {

// The runtime folder points at a temporary one for the test's life.
class SingleInstanceTest : public ::testing::Test {
protected:
    testenv::TempDir m_runtime;
    testenv::EnvVar m_runtimeVar{"XDG_RUNTIME_DIR", m_runtime.path()};
};

TEST_F(SingleInstanceTest, SecondStartAsksTheFirstToRaise) {
    const std::string key = "Z:\\home\\player\\.config\\Veltrane\\";
    auto first = std::make_unique<platform::SingleInstance>(key);
    ASSERT_TRUE(first->IsFirst());
    EXPECT_FALSE(first->TakeRaiseRequest());

    {
        platform::SingleInstance second(key);
        EXPECT_FALSE(second.IsFirst());
        EXPECT_TRUE(second.AskFirstToRaise());
    }
    EXPECT_TRUE(first->TakeRaiseRequest());
    EXPECT_FALSE(first->TakeRaiseRequest()); // each request is taken once

    // Another settings folder is another launcher.
    EXPECT_TRUE(platform::SingleInstance("Z:\\other\\Veltrane\\").IsFirst());

    // Once the first has ended, the next start is the first again.
    first.reset();
    platform::SingleInstance next(key);
    EXPECT_TRUE(next.IsFirst());
    platform::SingleInstance after(key);
    EXPECT_FALSE(after.IsFirst());
    EXPECT_TRUE(after.AskFirstToRaise());
    EXPECT_TRUE(next.TakeRaiseRequest());
}

// A runtime folder that is named but missing (Qt makes it once a window has
// started) must not split the first and the second start between two folders.
TEST(SingleInstanceMissingRuntimeTest, FirstAndSecondMeetInTheSameFolder) {
    testenv::TempDir parent;
    const std::string runtime = parent.path() + "/run";
    testenv::EnvVar runtimeVar{"XDG_RUNTIME_DIR", runtime};
    const std::string key = "Z:\\home\\player\\.config\\Veltrane\\";
    platform::SingleInstance first(key);
    ASSERT_TRUE(first.IsFirst());
    std::filesystem::create_directories(runtime); // what Qt does when the window starts
    platform::SingleInstance second(key);
    EXPECT_FALSE(second.IsFirst());
    EXPECT_TRUE(second.AskFirstToRaise());
    EXPECT_TRUE(first.TakeRaiseRequest());
}

} // namespace
