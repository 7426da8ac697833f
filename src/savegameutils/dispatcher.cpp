#include "dispatcher.h"

#include <utility>

struct Dispatcher::State {
    std::mutex mutex;
    std::condition_variable changed;
    bool closed = false;
    unsigned long long sent = 0; // calls handed to Post
    unsigned long long done = 0; // of those, calls that have run (in order)
};

Dispatcher::Dispatcher() : m_state(std::make_shared<State>()) {}

Dispatcher::~Dispatcher() = default;

bool Dispatcher::Send(std::function<void()> call) {
    std::shared_ptr<State> state = m_state;
    std::unique_lock lock(state->mutex);
    if (state->closed)
        return false;
    const unsigned long long ticket = ++state->sent;
    // Close runs on the owner's thread, as the task does, so a task that finds
    // the dispatcher open runs to its end before Close can release anyone.
    Post([state, ticket, call = std::move(call)] {
        {
            std::lock_guard guard(state->mutex);
            if (state->closed)
                return;
        }
        struct MarkDone {
            State& state;
            unsigned long long ticket;
            ~MarkDone() {
                std::lock_guard guard(state.mutex);
                state.done = ticket;
                state.changed.notify_all();
            }
        } markDone{*state, ticket};
        call();
    });
    state->changed.wait(lock, [&] { return state->done >= ticket || state->closed; });
    return state->done >= ticket;
}

void Dispatcher::Close() {
    std::lock_guard guard(m_state->mutex);
    m_state->closed = true;
    m_state->changed.notify_all();
}

void QueueDispatcher::Post(std::function<void()> task) {
    {
        std::lock_guard guard(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_queued.notify_all();
}

std::function<void()> QueueDispatcher::Take(std::unique_lock<std::mutex>& lock) {
    std::function<void()> task = std::move(m_tasks.front());
    m_tasks.pop_front();
    lock.unlock();
    return task;
}

int QueueDispatcher::RunPending() {
    int ran = 0;
    for (;;) {
        std::unique_lock lock(m_mutex);
        if (m_tasks.empty())
            return ran;
        Take(lock)();
        ++ran;
    }
}

bool QueueDispatcher::RunOne(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    if (!m_queued.wait_for(lock, timeout, [&] { return !m_tasks.empty(); }))
        return false;
    Take(lock)();
    return true;
}

bool QueueDispatcher::RunUntil(const std::function<bool()>& done,
                               std::chrono::milliseconds timeout) {
    while (!done()) {
        if (!RunOne(timeout))
            return done();
    }
    return true;
}
