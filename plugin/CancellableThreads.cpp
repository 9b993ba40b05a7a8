/*
 * Runs each job on a thread of its own and keeps a mutex-guarded list of them. run reaps finished
 * threads before checking the limit, so a slot frees only on a later run call. cancelAll takes the
 * list out under the lock, then sets flags and joins outside it.
 */
#include "CancellableThreads.h"

#include <thread>

struct CancellableThreads::Running
{
    std::atomic<bool> cancelled { false };
    std::atomic<bool> finished { false };
    std::thread thread;
};

CancellableThreads::CancellableThreads (int limit) : maxRunning (limit) {}

CancellableThreads::~CancellableThreads()
{
    cancelAll();
}

bool CancellableThreads::run (Job job)
{
    // Shared with the thread, so the flags live as long as either needs them.
    auto entry = std::make_shared<Running>();
    const std::lock_guard<std::mutex> lock (mutex);
    reapFinished();
    if ((int) running.size() >= maxRunning)
        return false;
    try
    {
        entry->thread = std::thread ([entry, job = std::move (job)]
        {
            job (entry->cancelled);
            entry->finished.store (true);
        });
    }
    catch (...)
    {
        return false;
    }
    running.push_back (std::move (entry));
    return true;
}

void CancellableThreads::cancelAll()
{
    std::list<std::shared_ptr<Running>> ending;
    {
        const std::lock_guard<std::mutex> lock (mutex);
        // Swapping out lets run proceed while these threads are joined.
        ending.swap (running);
    }
    // All flags are set before any join, so the jobs wind down together.
    for (auto& r : ending)
        r->cancelled.store (true);
    for (auto& r : ending)
        if (r->thread.joinable())
            r->thread.join();
}

int CancellableThreads::getRunning() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    int n = 0;
    for (const auto& r : running)
        n += r->finished.load() ? 0 : 1;
    return n;
}

// Caller holds mutex.
void CancellableThreads::reapFinished()
{
    for (auto it = running.begin(); it != running.end();)
    {
        if ((*it)->finished.load())
        {
            (*it)->thread.join();
            it = running.erase (it);
        }
        else
        {
            ++it;
        }
    }
}
