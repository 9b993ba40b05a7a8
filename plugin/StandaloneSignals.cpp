#include "StandaloneSignals.h"

#include <atomic>
#include <csignal>

namespace standaloneSignals
{
namespace
{
// Set by the signal handler, cleared by the message thread: a lock-free
// atomic is safe to touch from a handler.
std::atomic<bool> quitRequested { false };
static_assert (std::atomic<bool>::is_always_lock_free);

extern "C" void onQuitSignal (int)
{
    quitRequested.store (true);
}
} // namespace

void install()
{
    static const bool installed = []
    {
        struct sigaction action {};
        action.sa_handler = onQuitSignal;
        sigemptyset (&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction (SIGINT, &action, nullptr);
        sigaction (SIGTERM, &action, nullptr);
        return true;
    }();
    (void) installed;
}

bool takeQuitRequest()
{
    return quitRequested.exchange (false);
}
} // namespace standaloneSignals
