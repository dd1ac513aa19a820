// kestrel --dap: a debug adapter on standard input and output. Requests are read on a thread of
// their own, so that a pause reaches a run in progress through the engine's stop latch; everything
// else runs on the calling thread, one request after another.
#pragma once

#include <cstdio>

namespace kestrel::dap {

// Serves one debug session on input (the client's messages) and outputFd (the adapter's) until
// disconnect or the end of input; returns Kestrel's exit status.
int serveDap(std::FILE* input, int outputFd);

}  // namespace kestrel::dap
