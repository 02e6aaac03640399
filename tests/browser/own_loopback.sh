#!/bin/sh
# Runs a command in a network namespace of its own that holds only a loopback: the program under
# test there has port 8470 to itself, so suites of the page run side by side and beside the tests
# that need that port free on the machine's own loopback. Root needed, as for the namespace tests.
set -eu
exec unshare --net -- sh -c 'ip link set lo up && exec "$@"' own-loopback "$@"
