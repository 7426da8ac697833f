#pragma once

// A few threads that help one thread (the owner) with work that can be
// shared out: listing folders, reading files. The owner takes part in the
// work itself, so on a machine with one processor everything runs on the
// owner's thread and nothing waits for a helper that never comes.
//
//     WorkCrew crew;
//     crew.ForEach(files.size(), [&](std::size_t i) { sums[i] = Sum(files[i]); });
//
// Start and Finish run a loop of the owner's making on every helper at once,
// for work handed out as it comes (a queue the owner fills while it goes).

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class WorkCrew {
public:
    // helpers: threads besides the owner's, started with the first job.
    explicit WorkCrew(unsigned helpers = DefaultHelpers());
    ~WorkCrew();
    WorkCrew(const WorkCrew&) = delete;
    WorkCrew& operator=(const WorkCrew&) = delete;

    // One helper fewer than the machine has processors, at most three: the
    // owner is the last one.
    static unsigned DefaultHelpers();

    // Helpers that will take part (fewer than asked for when the system
    // gives no more threads).
    unsigned helpers() const { return m_helpers; }

    // Runs job once on every helper, all at once, and returns without
    // waiting. One job at a time: Finish before the next Start.
    void Start(std::function<void()> job);
    // Waits until every helper has returned from the job started; the first
    // exception a helper's job threw is thrown here.
    void Finish();

    // Calls task(i) once for every i below count, on the helpers and on the
    // calling thread, and returns when every call has returned. An exception
    // of a task ends the handing out; the first one is thrown here once the
    // calls under way have returned.
    void ForEach(std::size_t count, const std::function<void(std::size_t)>& task);

private:
    void Serve();

    unsigned m_helpers;
    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_wake; // for the helpers: a job, or closing
    std::condition_variable m_done; // for the owner: the last helper is done
    std::function<void()> m_job;
    std::uint64_t m_generation = 0; // jobs started
    unsigned m_running = 0;         // helpers still in the job
    std::exception_ptr m_error;
    bool m_closing = false;
};
