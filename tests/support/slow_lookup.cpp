// Preloaded into the program by tests, in place of the system's name lookup: names under
// "hang.test" (a domain reserved for testing) never resolve, names under "slow.test" resolve as
// "localhost" after 2 s, every other name resolves as usual, and each name asked for is appended
// to the file TORVIK_LOOKUP_LOG names.
#include <dlfcn.h>
#include <netdb.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

constexpr std::string_view kHangingDomain = ".hang.test";
constexpr std::string_view kSlowDomain = ".slow.test";
constexpr unsigned kSlowSeconds = 2;

void record(const char* node) {
    const char* path = std::getenv("TORVIK_LOOKUP_LOG");
    if (!path || !node)
        return;
    if (std::FILE* log = std::fopen(path, "a")) {
        std::fprintf(log, "%s\n", node);
        std::fclose(log);
    }
}

} // namespace

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                           addrinfo** results) {
    record(node);
    if (node && std::string_view(node).ends_with(kHangingDomain))
        for (;;)
            sleep(3600);
    if (node && std::string_view(node).ends_with(kSlowDomain)) {
        sleep(kSlowSeconds);
        node = "localhost";
    }
    using Lookup = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    auto next = reinterpret_cast<Lookup>(dlsym(RTLD_NEXT, "getaddrinfo"));
    return next ? next(node, service, hints, results) : EAI_FAIL;
}
