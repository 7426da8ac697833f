/*
 * Runs one job at a time on a few helper threads that sleep between jobs. Start publishes the job
 * under the mutex and raises the generation; a helper in Serve notices the new number, runs the
 * job with the mutex released and counts itself out, and Finish waits for that count to reach
 * zero. ForEach builds on this pair: helpers and caller draw indexes from one shared atomic
 * counter.
 */
#include "workcrew.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <utility>

WorkCrew::WorkCrew(unsigned helpers) : m_helpers(helpers) {}

WorkCrew::~WorkCrew() {
    {
        std::lock_guard lock(m_mutex);
        m_closing = true;
    }
    m_wake.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

unsigned WorkCrew::DefaultHelpers() {
    const unsigned processors = std::thread::hardware_concurrency(); // 0: not known
    return processors > 1 ? std::min(processors - 1, 3u) : 0;
}

void WorkCrew::Serve() {
    std::uint64_t seen = 0;
    std::unique_lock lock(m_mutex);
    for (;;) {
        // The generation is compared because a notification can come before a helper waits: a late
        // helper still finds the job, and none runs the same job twice.
        m_wake.wait(lock, [&] { return m_closing || m_generation != seen; });
        if (m_closing)
            return;
        seen = m_generation;
        lock.unlock();
        try {
            m_job();
        } catch (...) {
            lock.lock();
            if (!m_error)
                m_error = std::current_exception();
            lock.unlock();
        }
        lock.lock();
        if (--m_running == 0)
            m_done.notify_all();
    }
}

void WorkCrew::Start(std::function<void()> job) {
    {
        std::lock_guard lock(m_mutex);
        while (m_threads.size() < m_helpers) {
            try {
                m_threads.emplace_back([this] { Serve(); });
            } catch (const std::system_error&) {
                m_helpers = static_cast<unsigned>(m_threads.size()); // make do with these
            }
        }
        m_job = std::move(job);
        m_error = nullptr;
        m_running = m_helpers;
        ++m_generation;
    }
    m_wake.notify_all();
}

void WorkCrew::Finish() {
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [&] { return m_running == 0; });
    m_job = nullptr;
    if (std::exception_ptr error = std::exchange(m_error, nullptr))
        std::rethrow_exception(error);
}

void WorkCrew::ForEach(std::size_t count, const std::function<void(std::size_t)>& task) {
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        try {
            for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;)
                task(i);
        } catch (...) {
            next.store(count, std::memory_order_relaxed); // nothing more is handed out
            throw;
        }
    };
    if (count < 2 || m_helpers == 0) {
        work();
        return;
    }
    // work refers to next and task, which live only as long as this call, so both ways out below
    // go through Finish first.
    Start(work);
    try {
        work();
    } catch (...) {
        try {
            Finish();
        } catch (...) {
            // The owner's own exception is the one that counts.
        }
        throw;
    }
    Finish();
}
