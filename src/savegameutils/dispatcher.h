#pragma once

// How a worker thread reports to the thread that owns a component: Send runs
// a call on the owner's thread and blocks the worker until it has run, as a
// window message that is sent and waited for. Calls run one at a time, in the
// order sent.
//
// A toolkit supplies only Post, which queues a task for its event loop. With
// Qt that is one line:
//
//     void Post(std::function<void()> task) override {
//         QMetaObject::invokeMethod(&m_context, std::move(task), Qt::QueuedConnection);
//     }
//
// The waiting itself lives here, so that the owner can release a waiting
// worker (Close) when it goes away in the middle of a run instead of
// deadlocking with it.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class Dispatcher {
public:
    Dispatcher();
    virtual ~Dispatcher();
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;

    // Any thread but the owner's. Runs call on the owner's thread and returns
    // true once it has run; returns false without running it when the
    // dispatcher is closed, also while the call is still waiting. An exception
    // thrown by call goes to the owner's event loop, not to the sender.
    bool Send(std::function<void()> call);

    // Owner's thread. Releases a sender that is waiting and turns every later
    // Send into a no-op that returns false. Calls that were sent but have not
    // run yet never run.
    void Close();

protected:
    // Queues task to run later on the owner's thread, after the tasks queued
    // before it; called from the sending thread. Must not run it in place.
    virtual void Post(std::function<void()> task) = 0;

private:
    struct State;
    std::shared_ptr<State> m_state; // shared with tasks still queued
};

// The dispatcher of programs without a toolkit loop (the command-line tool)
// and of the tests: a queue that the owner's thread pumps.
class QueueDispatcher final : public Dispatcher {
public:
    // Runs the tasks queued so far; returns how many ran.
    int RunPending();

    // Waits up to timeout for a task and runs it; false when none came.
    bool RunOne(std::chrono::milliseconds timeout);

    // Runs tasks as they come until done() holds (checked after each task)
    // or timeout passes without a task; returns done().
    bool RunUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds timeout = std::chrono::seconds(60));

protected:
    void Post(std::function<void()> task) override;

private:
    std::function<void()> Take(std::unique_lock<std::mutex>& lock);

    std::mutex m_mutex;
    std::condition_variable m_queued;
    std::deque<std::function<void()>> m_tasks;
};
