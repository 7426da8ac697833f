#include "savegameutils/workcrew.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Every index once, whatever the number of helpers; with helpers, the calls
// run at the same time on different threads.
TEST(WorkCrewTest, EachIndexOnceAndAtOnce) {
    for (unsigned helpers : {0u, 1u, 3u}) {
        WorkCrew crew(helpers);
        for (int job = 0; job < 3; ++job) { // the threads serve one job after another
            std::vector<std::atomic<int>> calls(5000);
            crew.ForEach(calls.size(), [&](std::size_t i) { ++calls[i]; });
            for (std::size_t i = 0; i < calls.size(); ++i)
                ASSERT_EQ(calls[i], 1) << "index " << i << ", helpers " << helpers;
        }
    }

    // Two calls that each wait for the other: only two threads at once end them.
    WorkCrew crew(1);
    std::mutex mutex;
    std::condition_variable arrived;
    int waiting = 0;
    std::set<std::thread::id> threads;
    crew.ForEach(2, [&](std::size_t) {
        std::unique_lock lock(mutex);
        threads.insert(std::this_thread::get_id());
        ++waiting;
        arrived.notify_all();
        EXPECT_TRUE(arrived.wait_for(lock, std::chrono::seconds(30), [&] { return waiting == 2; }))
            << "the two calls did not run at the same time";
    });
    EXPECT_EQ(threads.size(), 2u);
    EXPECT_TRUE(threads.count(std::this_thread::get_id())) << "the caller takes part";
}

// A task's exception reaches the caller once the calls under way have ended,
// from a helper as from the caller's own thread, and the crew serves on.
TEST(WorkCrewTest, AnExceptionEndsTheHandingOutAndReachesTheCaller) {
    WorkCrew crew(2);
    for (int thrower = 0; thrower < 20; ++thrower) {
        std::atomic<int> running{0}, done{0};
        EXPECT_THROW(crew.ForEach(1000,
                                  [&](std::size_t i) {
                                      ++running;
                                      if (static_cast<int>(i) == thrower)
                                          throw std::runtime_error("task failed");
                                      std::this_thread::sleep_for(std::chrono::microseconds(50));
                                      ++done;
                                      --running;
                                  }),
                     std::runtime_error);
        EXPECT_EQ(running, 1) << "calls still under way after ForEach returned";
        EXPECT_LT(done, 999) << "the handing out went on";
    }
    std::atomic<int> calls{0};
    crew.ForEach(100, [&](std::size_t) { ++calls; });
    EXPECT_EQ(calls, 100);
}

} // namespace
