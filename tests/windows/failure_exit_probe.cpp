// Ends the way installer.exe does when serving fails, so that the test can watch that exit
// under Wine; the real program offers no way to make its own listener fail from outside.
#include <runner/failure_exit.hpp>

int main() {
    server::EndWithFailure("Server error: listen tcp 127.0.0.1:8470: probe failure");
}
