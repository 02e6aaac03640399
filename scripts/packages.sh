# The Debian packages each command needs; sourced by run.sh and test.sh.
BUILD_PACKAGES=(g++ cmake make libboost1.81-dev libboost-json1.81-dev libboost-url1.81-dev libssl-dev pkg-config)
TEST_PACKAGES=(googletest libgtest-dev chromium g++-mingw-w64-x86-64-posix wine64 wine clang libclang-rt-14-dev)
# npm fetches the browser tests' packages over HTTPS.
TEST_PACKAGES+=(ca-certificates)
# Node.js may come from elsewhere than Debian (its own npm included): only add Debian's when absent.
command -v node >/dev/null || TEST_PACKAGES+=(nodejs)
command -v npm >/dev/null || TEST_PACKAGES+=(npm)
