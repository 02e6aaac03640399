# The Debian packages each command needs; sourced by run.sh and test.sh.
BUILD_PACKAGES=(g++ cmake make libboost1.81-dev libboost-json1.81-dev libboost-url1.81-dev libssl-dev pkg-config esbuild
  libsystemd-dev)
# The Windows build draws its icon with a small program of the build machine, which uses zlib.
WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix zlib1g-dev)
TEST_PACKAGES=(googletest libgtest-dev chromium "${WINDOWS_PACKAGES[@]}" wine64 wine clang libclang-rt-14-dev
  icoutils osslsigncode openssl)
# The W3C HTML checker of the page (vnu.jar, from npm) runs on Java.
TEST_PACKAGES+=(default-jre-headless)
# npm fetches the browser tests' packages over HTTPS.
TEST_PACKAGES+=(ca-certificates)
# The tests of multicast DNS and of the computer's networks run in network namespaces.
TEST_PACKAGES+=(iproute2)
# The Wi-Fi tests run a D-Bus daemon of their own with a fake NetworkManager (python-dbusmock).
TEST_PACKAGES+=(dbus-daemon python3-dbusmock)
# Node.js may come from elsewhere than Debian (its own npm included): only add Debian's when absent.
command -v node >/dev/null || TEST_PACKAGES+=(nodejs)
command -v npm >/dev/null || TEST_PACKAGES+=(npm)
