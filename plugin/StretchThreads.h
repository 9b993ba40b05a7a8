#pragma once

#include "StretchJob.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

// Every thread that stretches holds one of `limit` permits (one per core for
// the process's pool), so no more stretch threads run at once. Accepted jobs
// wait for a permit in the order they came; a thread that is done with its
// work takes the next waiting job itself, and ends only when none is left.
// Jobs still running when the pool is destroyed (the module unloaded) are
// waited for, so no thread is left executing code that is gone.
class StretchThreads
{
public:
    // body runs one job on a stretch thread; a job whose page has gone by
    // the time its turn comes is dropped without it.
    StretchThreads (std::function<void (const StretchJob&)> body, int limit);
    ~StretchThreads();

    // Message thread: starts the job now when a permit is free, else queues
    // it. False when it must wait and the waiting inputs would pass
    // stretchMaxWaitingBytes, or no thread could be started.
    bool submit (StretchJob job);

    // Any stretch thread: permits for up to wanted more threads, without waiting.
    int takeHelpers (int wanted);
    void giveBack (int n);

    // Body of a thread that holds a permit and is done with its work: runs
    // waiting jobs until none is left, then gives the permit back.
    void runWaitingJobs();

    StretchLoad load();

private:
    static std::size_t inputBytes (const StretchJob& job);
    void take (int n);
    void runJobs (StretchJob first);
    void run (const StretchJob& job);

    const std::function<void (const StretchJob&)> body; // set once, called on stretch threads
    const int limit;

    // Guards everything below; taken briefly by the message thread (submit)
    // and by the stretch threads (permits, the queue), never while stretching.
    std::mutex mutex;
    std::condition_variable ended;
    std::deque<StretchJob> waiting;
    std::size_t waitingBytes = 0; // input samples held by the waiting jobs
    int inUse = 0;
    int peak = 0;
    std::uint64_t dropped = 0;
};
