#pragma once

// The standalone application ends on SIGINT and SIGTERM as it does when its
// window is closed: the session is saved first. The handlers only set a flag;
// the editor's timer on the message thread acts on it.
namespace standaloneSignals
{
// Message thread; installs the handlers once.
void install();

// True once after either signal arrived (the flag is cleared by reading it).
bool takeQuitRequest();
} // namespace standaloneSignals
