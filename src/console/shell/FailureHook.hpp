// The console's last resort for a failure nothing handled, on either thread: log it with its trace and quit.
#pragma once
#include <exception>

namespace kestrin::console {

// Logs "error caught!:" and the failure's trace at ERROR in the console log, then asks the application to quit
// (queued, so it may be called from the worker thread).
void reportFailure(std::exception_ptr failure);

}  // namespace kestrin::console
