/*
 * Checks a queue through which one thread has calls run on another and waits for them. Send blocks
 * until the owner has run the call through RunOne, RunPending or RunUntil, or until Close gives it
 * up. It returns true when the call was run and false when it was not.
 */
#include "savegameutils/dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(DispatcherTest, CallsRunOnTheOwnersThreadInOrderWhileTheSenderWaits) {
    QueueDispatcher dispatcher;
    const std::thread::id owner = std::this_thread::get_id();
    std::vector<int> ran;
    std::atomic<int> returned{0};

    std::thread sender([&] {
        for (int i = 1; i <= 3; ++i) {
            EXPECT_TRUE(dispatcher.Send([&, i] {
                EXPECT_EQ(std::this_thread::get_id(), owner);
                ran.push_back(i);
            }));
            ++returned;
        }
    });
    // The sender cannot queue the next call before this one has run, so each RunOne finds exactly
    // one.
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(dispatcher.RunOne(10s));
        // The sender is released only by the call having run.
        ASSERT_EQ(ran.size(), static_cast<std::size_t>(i));
    }
    sender.join();
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(returned, 3);
    EXPECT_FALSE(dispatcher.RunOne(0ms));
}

TEST(DispatcherTest, CloseReleasesAWaitingSenderAndTheCallNeverRuns) {
    QueueDispatcher dispatcher;
    bool ran = false;
    std::promise<void> posted;
    auto result = std::async(std::launch::async, [&] {
        posted.set_value();
        return dispatcher.Send([&] { ran = true; });
    });
    // Shows only that the thread is about to call Send. Whether Close comes before or after that
    // call, Send must return false.
    posted.get_future().wait();
    // Nobody pumps: without Close the sender would wait for ever.
    EXPECT_EQ(result.wait_for(50ms), std::future_status::timeout);
    dispatcher.Close();
    EXPECT_FALSE(result.get());

    dispatcher.RunPending();
    EXPECT_FALSE(ran);
    // After Close a Send must return without anybody pumping; get() would otherwise hang here.
    EXPECT_FALSE(
        std::async(std::launch::async, [&] { return dispatcher.Send([&] { ran = true; }); }).get());
    EXPECT_EQ(dispatcher.RunPending(), 0);
    EXPECT_FALSE(ran);
}

TEST(DispatcherTest, AnExceptionReachesTheOwnerAndStillReleasesTheSender) {
    QueueDispatcher dispatcher;
    auto result = std::async(std::launch::async, [&] {
        return dispatcher.Send([] { throw std::runtime_error("handler failed"); });
    });
    // The condition is never true, so only the exception can end the loop before the 10 seconds
    // are over. The call did run, hence true for the sender.
    EXPECT_THROW(dispatcher.RunUntil([] { return false; }, 10s), std::runtime_error);
    EXPECT_TRUE(result.get());
}

} // namespace
