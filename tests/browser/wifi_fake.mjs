// A fake NetworkManager (tests/wifi/fake_network_manager.py, python-dbusmock) on a D-Bus daemon of
// the test's own, for the program to join the unit's Wi-Fi through: the machine's own bus and
// Wi-Fi are never touched.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const FAKE_NETWORK_MANAGER = path.join(path.dirname(fileURLToPath(import.meta.url)), "../wifi/fake_network_manager.py");
// Python and D-Bus start slowly on a loaded machine.
const START_LIMIT_MS = 60000;

// Resolves once what `child` printed matches `pattern`.
function printed(child, pattern, what) {
  return new Promise((resolve, reject) => {
    let seen = "";
    const timer = setTimeout(() => reject(new Error(`${what} did not start: ${seen}`)), START_LIMIT_MS);
    child.stdout.on("data", (chunk) => {
      seen += chunk;
      if (pattern.test(seen)) {
        clearTimeout(timer);
        resolve();
      }
    });
    child.on("exit", (code) => reject(new Error(`${what} exited with ${code}: ${seen}`)));
  });
}

/**
 * The fake NetworkManager with the template's `parameters` (outcome, onJoin, onLeave, ...) on a
 * bus of its own; `env` points the program at that bus, `output()` is what the fake printed (every
 * call it received), stop() ends both.
 */
export async function startFakeNetworkManager(parameters = {}) {
  const folder = mkdtempSync(path.join(tmpdir(), "torvik-bus-"));
  const address = `unix:path=${path.join(folder, "bus")}`;
  const daemon = spawn("/usr/bin/dbus-daemon", ["--session", "--nofork", "--print-address=1", `--address=${address}`],
    { stdio: ["ignore", "pipe", "inherit"] });
  await printed(daemon, /unix:path=/, "dbus-daemon");
  const manager = spawn("/usr/bin/python3",
    ["-m", "dbusmock", "-l", "/dev/null", "--template", FAKE_NETWORK_MANAGER, "-p", JSON.stringify(parameters)],
    { env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: address }, stdio: ["ignore", "pipe", "inherit"] });
  let output = "";
  manager.stdout.on("data", (chunk) => {
    output += chunk;
  });
  await printed(manager, /^ready /m, "fake NetworkManager");
  return {
    env: { DBUS_SYSTEM_BUS_ADDRESS: address, DBUS_SESSION_BUS_ADDRESS: address },
    output: () => output,
    stop() {
      manager.kill("SIGKILL");
      daemon.kill("SIGKILL");
      rmSync(folder, { recursive: true, force: true });
    },
  };
}
