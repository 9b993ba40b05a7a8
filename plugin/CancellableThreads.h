#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

// Runs jobs that may block (the network, a slow disk) on threads of their
// own, so the message thread never waits on them. At most a limit run at
// once. Destroying the pool, or cancelAll, sets every running job's cancel
// flag and waits for its thread: a job checks the flag often enough to end
// within a short bound.
class CancellableThreads
{
public:
    using Job = std::function<void (const std::atomic<bool>& cancelled)>;

    explicit CancellableThreads (int maxRunning);
    ~CancellableThreads();

    // Any thread. False, with nothing started, when the limit is reached or
    // no thread can start.
    bool run (Job job);

    // Cancels every running job and waits for their threads.
    void cancelAll();

    int getRunning() const;

private:
    struct Running;
    void reapFinished();

    const int maxRunning;
    // Guards running; taken by callers of run and cancelAll, never held while
    // a job runs.
    mutable std::mutex mutex;
    std::list<std::shared_ptr<Running>> running;
};
