#include <gtest/gtest.h>

#include "StandaloneSignals.h"

#include <csignal>

// The signals that end a terminal session or a system shutdown only raise the
// request; the process lives on to save its session.
TEST (StandaloneSignals, InterruptAndTerminateAskToQuitOnce)
{
    standaloneSignals::install();
    for (int sig : { SIGINT, SIGTERM })
    {
        EXPECT_FALSE (standaloneSignals::takeQuitRequest());
        ASSERT_EQ (std::raise (sig), 0);
        EXPECT_TRUE (standaloneSignals::takeQuitRequest()) << sig;
        EXPECT_FALSE (standaloneSignals::takeQuitRequest()) << sig;
    }
}
