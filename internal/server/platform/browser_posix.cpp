#include "browser.hpp"

#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace server {

namespace {

#ifdef __APPLE__
constexpr const char* kOpener = "open";
#else
constexpr const char* kOpener = "xdg-open";
#endif

// The shell starts the opener in the background and exits at once, so the opener is adopted
// by init (no zombie is left behind) and we wait only for that instant. The address is passed
// as an argument, never as part of the command text. The opener's chatter stays off our console.
constexpr const char* kLaunchScript = "\"$0\" \"$1\" </dev/null >/dev/null 2>&1 &";

} // namespace

void OpenBrowser(const std::string& address) {
    const char* argv[] = {"sh", "-c", kLaunchScript, kOpener, address.c_str(), nullptr};
    pid_t shell = 0;
    if (posix_spawn(&shell, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(argv), environ) !=
        0)
        return;
    int status = 0;
    while (waitpid(shell, &status, 0) < 0 && errno == EINTR) {
    }
}

} // namespace server
