/*
 * Runs stretch jobs on detached threads, each holding one of limit permits. submit either takes a
 * permit and starts a thread or queues the job and counts its input bytes. Each thread runs its
 * first job, then takes queued jobs in order, and gives its permit back only when the queue is
 * empty. Helpers borrow spare permits without waiting and return them with giveBack. The
 * destructor drops queued jobs and waits up to 30 seconds for inUse to reach zero.
 */
#include "StretchThreads.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <optional>
#include <thread>
#include <utility>

StretchThreads::StretchThreads (std::function<void (const StretchJob&)> bodyIn, int limitIn)
    : body (std::move (bodyIn)), limit (juce::jmax (1, limitIn))
{
}

StretchThreads::~StretchThreads()
{
    std::unique_lock<std::mutex> lock (mutex);
    // Cleared first so running threads find the queue empty and give their permits back instead of
    // taking more jobs.
    waiting.clear();
    waitingBytes = 0;
    ended.wait_for (lock, std::chrono::seconds (30), [this] { return inUse == 0; });
}

bool StretchThreads::submit (StretchJob job)
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (inUse >= limit)
        {
            // Waiting inputs are bounded in bytes as running jobs are in threads.
            const auto bytes = inputBytes (job);
            if (waitingBytes + bytes > stretchMaxWaitingBytes)
                return false;
            waitingBytes += bytes;
            waiting.push_back (std::move (job));
            return true;
        }
        // Taken before the lock is released, so two submits cannot both pass the check and exceed
        // limit.
        take (1);
    }
    try
    {
        std::thread ([this, job = std::move (job)]() mutable { runJobs (std::move (job)); }).detach();
        return true;
    }
    catch (...)
    {
        giveBack (1); // no thread: no answer, the page's time-out applies
        return false;
    }
}

int StretchThreads::takeHelpers (int wanted)
{
    const std::lock_guard<std::mutex> lock (mutex);
    // With limit 4, inUse 3 and wanted 5 this grants 1; a negative wanted grants 0.
    const int granted = juce::jlimit (0, juce::jmax (0, wanted), limit - inUse);
    take (granted);
    return granted;
}

void StretchThreads::giveBack (int n)
{
    const std::lock_guard<std::mutex> lock (mutex);
    inUse -= n;
    if (inUse == 0)
        ended.notify_all();
}

void StretchThreads::runWaitingJobs()
{
    for (;;)
    {
        std::optional<StretchJob> job;
        {
            const std::lock_guard<std::mutex> lock (mutex);
            if (waiting.empty())
            {
                // Given back under the same lock that saw the queue empty, so a job queued
                // meanwhile either is taken here or its submit finds a permit free.
                if (--inUse == 0)
                    ended.notify_all();
                return;
            }
            job = std::move (waiting.front());
            waiting.pop_front();
            waitingBytes -= inputBytes (*job);
        }
        run (*job);
    }
}

StretchLoad StretchThreads::load()
{
    const std::lock_guard<std::mutex> lock (mutex);
    return { inUse, (int) waiting.size(), peak, dropped, limit, waitingBytes };
}

std::size_t StretchThreads::inputBytes (const StretchJob& job)
{
    if (job.buffer == nullptr)
        return 0;
    return (std::size_t) job.buffer->getNumChannels() * (std::size_t) job.buffer->getNumSamples() * sizeof (float);
}

void StretchThreads::take (int n)
{
    inUse += n;
    peak = juce::jmax (peak, inUse);
}

void StretchThreads::runJobs (StretchJob first)
{
    run (first);
    runWaitingJobs();
}

void StretchThreads::run (const StretchJob& job)
{
    // Nobody would see the result of a job whose page has gone.
    if (job.pageAlive.expired())
    {
        // Counted under the lock because load reads it from other threads.
        const std::lock_guard<std::mutex> lock (mutex);
        ++dropped;
        return;
    }
    body (job);
}
