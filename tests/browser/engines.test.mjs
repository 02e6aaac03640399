// The test command's check that every installed test package runs on Debian 12's Node.js.
import { after, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { DEBIAN_12_NODE, problemsIn, satisfies } from "../../scripts/check-engines.mjs";

const CHECK = fileURLToPath(new URL("../../scripts/check-engines.mjs", import.meta.url));

describe("reading engines.node ranges", () => {
  const CASES = [
    // [version, range, verdict]
    ["18.20.4", ">=18", true],
    ["18.20.4", ">=20", false],
    ["18.20.4", ">= 18.20", true],
    ["18.20.4", ">=18.20.5", false],
    ["18.20.4", ">18", false],
    ["18.20.4", ">17", true],
    ["18.20.4", ">18.20.3", true],
    ["18.20.4", "^18.17.0 || >=20", true],
    ["18.20.4", "^16.14 || >=20", false],
    ["18.20.4", "^14 || ^16 || ^18", true],
    ["18.20.4", "^18.21", false],
    ["18.20.4", ">=14 <18", false],
    ["18.20.4", ">=14  <=18", true],
    ["18.20.4", "<18.20", false],
    ["18.20.4", "<=18.20", true],
    ["18.20.4", "18", true],
    ["18.20.4", "18.x", true],
    ["18.20.4", "=18.20.4", true],
    ["18.20.4", "v18.20.4", true],
    ["18.20.4", "~18.20.0", true],
    ["18.20.4", "~18.19", false],
    ["18.20.4", "~>18", true],
    ["18.20.4", "16 - 18", true],
    ["18.20.4", "16 - 18.19", false],
    ["18.20.4", "*", true],
    ["18.20.4", "", true],
    ["0.0.3", "^0.0.2", false],
    ["0.2.5", "^0.2.1", true],
    ["0.3.0", "^0.2", false],
    ["18.20.4", ">=18.0.0-rc.1", null],
    ["18.20.4", "node 18", null],
  ];
  for (const [version, range, verdict] of CASES) {
    test(`${version} against ${JSON.stringify(range)}`, () => {
      assert.equal(satisfies(version, range), verdict);
    });
  }
});

describe("the check of a node_modules folder", () => {
  const folder = mkdtempSync(join(tmpdir(), "engines-"));
  after(() => rmSync(folder, { recursive: true, force: true }));

  function install(relativePath, manifest) {
    mkdirSync(join(folder, relativePath), { recursive: true });
    writeFileSync(join(folder, relativePath, "package.json"), JSON.stringify(manifest));
  }

  function runCheck() {
    try {
      execFileSync(process.execPath, [CHECK, folder], { encoding: "utf8", stdio: "pipe" });
      return { status: 0, stderr: "" };
    } catch (failure) {
      return { status: failure.status, stderr: failure.stderr };
    }
  }

  test("passes packages that accept Debian 12's Node.js or declare nothing", () => {
    install("fine", { name: "fine", version: "1.0.0", engines: { node: ">=18" } });
    install("silent", { name: "silent", version: "1.0.0" });
    install(".bin/not-a-package", { name: "ignored", version: "1.0.0", engines: { node: ">=99" } });
    assert.deepEqual(problemsIn(folder), []);
    assert.equal(runCheck().status, 0);
  });

  const TOO_NEW = [
    ["scoped", "@scope/too-new", "@scope/too-new"],
    ["nested", "fine/node_modules/deep", "deep"],
    ["top level", "plain", "plain"],
  ];
  for (const [kind, relativePath, name] of TOO_NEW) {
    test(`names a ${kind} package that needs a newer Node.js, its range and what to do`, () => {
      install(relativePath, { name, version: "2.3.4", engines: { node: ">=20" } });
      const { status, stderr } = runCheck();
      rmSync(join(folder, relativePath), { recursive: true });
      assert.equal(status, 1);
      assert.match(stderr, new RegExp(`${name} 2\\.3\\.4 needs Node\\.js ">=20"`));
      assert.match(stderr, new RegExp(DEBIAN_12_NODE.replaceAll(".", "\\.")));
      assert.match(stderr, /Pin a release .*tests\/browser\/package\.json.*package-lock\.json/s);
    });
  }

  test("fails on a range it cannot read", () => {
    install("odd", { name: "odd", version: "1.0.0", engines: { node: ">=18.0.0-beta" } });
    const { status, stderr } = runCheck();
    rmSync(join(folder, "odd"), { recursive: true });
    assert.equal(status, 1);
    assert.match(stderr, /odd 1\.0\.0 declares engines\.node ">=18\.0\.0-beta", a range this check cannot read/);
  });

  test("passes the packages the browser tests install", () => {
    const installed = fileURLToPath(new URL("node_modules", import.meta.url));
    assert.deepEqual(problemsIn(installed), []);
  });
});
