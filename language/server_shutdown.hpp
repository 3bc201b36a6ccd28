#pragma once

// The polite end of a language server, as the protocol asks for it: the `shutdown`
// request, a bounded wait for its answer, the `exit` notification, a bounded wait for the
// process to end, then the process is killed.

#include <chrono>

namespace ketril {

class FramedProcess;

// Ends `server` politely; messages it sends meanwhile are not passed on. Joins every
// thread of the process.
void shutdownServer(FramedProcess& server, std::chrono::milliseconds replyWait, std::chrono::milliseconds exitWait);

}  // namespace ketril
