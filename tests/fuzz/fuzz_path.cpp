// Any path cleans to a rooted path without empty, "." or ".." segments, cleaning is stable, and
// a path counts as clean exactly when cleaning leaves it unchanged.
#include <http/path.hpp>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view path(reinterpret_cast<const char*>(data), size);
    std::string clean = server::CleanPath(path);
    if (clean.empty() || clean[0] != '/' || clean.find("//") != std::string::npos)
        std::abort();
    std::string wrapped = clean + (clean.ends_with('/') ? "" : "/");
    if (wrapped.find("/./") != std::string::npos || wrapped.find("/../") != std::string::npos)
        std::abort();
    if (server::CleanPath(clean) != clean || !server::IsCleanPath(clean))
        std::abort();
    if (server::IsCleanPath(path) != (clean == path))
        std::abort();
    return 0;
}
