#pragma once

#include <string>

namespace server {

/// True when the console window closes as soon as this process ends, so that a failure must
/// wait for the user before ending: the process is alone on its console (Windows, started by a
/// double-click). Started from a console, a script or CI it shares the console or has none.
bool WaitsForEnterBeforeClosing(unsigned long consoleProcessCount);

/// Writes `message` on standard error as one line after the local date and time, then ends the
/// process with status 1, first waiting for Enter when the console window would close with it.
[[noreturn]] void EndWithFailure(const std::string& message);

} // namespace server
