#include "StretcherPool.h"

#include <utility>

StretcherPool::Stretcher::Options StretcherPool::options()
{
    // The library's R3 engine has no threads of its own; the job splits the
    // work into channels and pieces instead.
    return Stretcher::OptionProcessOffline | Stretcher::OptionEngineFiner | Stretcher::OptionThreadingNever;
}

std::unique_ptr<StretcherPool::Stretcher> StretcherPool::acquire (std::size_t sampleRate, double timeRatio)
{
    std::unique_ptr<Stretcher> s;
    {
        const std::lock_guard<std::mutex> lock (mutex);
        for (auto it = entries.rbegin(); it != entries.rend(); ++it)
            if (it->rate == sampleRate)
            {
                s = std::move (it->stretcher);
                entries.erase (std::next (it).base());
                break;
            }
    }
    if (s == nullptr)
        return std::make_unique<Stretcher> (sampleRate, 1, options(), timeRatio);

    // A stretcher left mid-stream takes no new ratio, so it is reset first;
    // the second reset takes its hop sizes from the new ratio, as a new
    // stretcher's constructor does.
    s->reset();
    s->setTimeRatio (timeRatio);
    s->reset();
    return s;
}

void StretcherPool::release (std::unique_ptr<Stretcher> stretcher, std::size_t sampleRate)
{
    if (stretcher == nullptr)
        return;
    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (entries.size() < keep)
        {
            entries.push_back ({ sampleRate, std::move (stretcher) });
            return;
        }
    }
    // Freed outside the lock.
}

std::size_t StretcherPool::kept()
{
    const std::lock_guard<std::mutex> lock (mutex);
    return entries.size();
}
