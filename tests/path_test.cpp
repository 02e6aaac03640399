/*
 * Checks that CleanPath drops empty, '.' and '..' segments, never climbs above the root, always
 * starts with a slash and keeps a trailing one, and that IsCleanPath holds exactly when a path
 * already equals its clean form.
 */
#include <http/path.hpp>

#include <gtest/gtest.h>

namespace {

TEST(CleanPath, RemovesEmptyDotAndDotDotSegmentsKeepingTrailingSlash) {
    const struct {
        const char* path;
        const char* clean;
    } cases[] = {
        {"/", "/"},
        {"", "/"},
        {"/api/rpc", "/api/rpc"},
        {"/api/rpc/", "/api/rpc/"},
        {"/a/../b", "/b"},
        {"/a/./b", "/a/b"},
        {"//a//b", "/a/b"},
        {"/a/b/..", "/a"},
        {"/a/b/../", "/a/"},
        {"/..", "/"},
        {"/../../x", "/x"},
        {"/.", "/"},
        {"a/b", "/a/b"},
        {"/a/.../b", "/a/.../b"},
        {"/a/..b/c", "/a/..b/c"},
        {"//", "/"},
        {"/a//", "/a/"},
        {"/a/.", "/a"},
        {"/a/..", "/"},
        {"/.a/b./c", "/.a/b./c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(server::CleanPath(c.path), c.clean);
        // By this rule '/a/' counts as clean, but '/a//' and '' do not.
        EXPECT_EQ(server::IsCleanPath(c.path), std::string_view(c.path) == c.clean);
    }
}

TEST(CleanPath, HandlesTenThousandSegments) {
    std::string path;
    for (int i = 0; i < 10000; ++i)
        path += "/./x/..";
    // Each '/./x/..' adds x and removes it again, so 10000 of them leave only the root.
    EXPECT_EQ(server::CleanPath(path), "/");
}

} // namespace
