// Fails when an installed package needs a newer Node.js than Debian 12 ships, so that a machine
// with a newer Node.js cannot hide it. Usage: node scripts/check-engines.mjs <node_modules folder>
// Reads the range forms npm packages use (">=18", "^18.17 || >=20", "18.x", "1.2 - 3", "~1.2");
// a range it cannot read fails too rather than pass unseen.
import { existsSync, readFileSync, readdirSync } from "node:fs";
import { join, resolve } from "node:path";
import { pathToFileURL } from "node:url";

export const DEBIAN_12_NODE = "18.20.4";

const WILDCARD = /^[xX*]$/;
const PARTIAL_VERSION = /^v?(\d+|[xX*])(?:\.(\d+|[xX*]))?(?:\.(\d+|[xX*]))?$/;
const OPERATOR_THEN_SPACE = /(<=|>=|<|>|=|\^|~>?)\s+/g;
const COMPARATOR = /^(<=|>=|<|>|=|\^|~>?)?(.*)$/;
const HYPHEN_RANGE = /^(\S+)\s+-\s+(\S+)$/;

// "18" -> [18, null, null]; "18.x.1" -> [18, null, null]; null when it is no version.
function parsePartial(text) {
  const match = PARTIAL_VERSION.exec(text);
  if (!match) return null;
  const parts = match.slice(1).map((part) => (part === undefined || WILDCARD.test(part) ? null : Number(part)));
  const firstWildcard = parts.indexOf(null);
  if (firstWildcard >= 0) parts.fill(null, firstWildcard);
  return parts;
}

function knownCount(parts) {
  const firstWildcard = parts.indexOf(null);
  return firstWildcard < 0 ? parts.length : firstWildcard;
}

function floorOf(parts) {
  return parts.map((part) => part ?? 0);
}

// The smallest version above every version that starts like `parts` up to position `index`.
function bumpAt(parts, index) {
  return floorOf(parts).map((part, position) => (position < index ? part : position === index ? part + 1 : 0));
}

function compareVersions(left, right) {
  for (let position = 0; position < 3; position++) {
    if (left[position] !== right[position]) return left[position] < right[position] ? -1 : 1;
  }
  return 0;
}

const NOTHING = [["<", [0, 0, 0]]];

// One comparator ("^18.17", ">=20", "18.x") as bounds [operator, version] that must all hold.
function boundsOf(operator, parts) {
  const known = knownCount(parts);
  const floor = floorOf(parts);
  const upperOfPartial = known === 3 ? ["<=", floor] : ["<", bumpAt(parts, known - 1)];
  if (known === 0) return operator === "<" || operator === ">" ? NOTHING : [];
  switch (operator) {
    case ">=":
      return [[">=", floor]];
    case ">":
      return known === 3 ? [[">", floor]] : [[">=", bumpAt(parts, known - 1)]];
    case "<":
      return [["<", floor]];
    case "<=":
      return [upperOfPartial];
    case "~":
    case "~>":
      return [[">=", floor], ["<", bumpAt(parts, Math.min(known - 1, 1))]];
    case "^": {
      const firstNonZero = parts.slice(0, known).findIndex((part) => part !== 0);
      return [[">=", floor], ["<", bumpAt(parts, firstNonZero < 0 ? known - 1 : firstNonZero)]];
    }
    default:
      return [[">=", floor], upperOfPartial];
  }
}

function boundsOfSet(set) {
  const hyphen = HYPHEN_RANGE.exec(set);
  if (hyphen) {
    const [low, high] = [parsePartial(hyphen[1]), parsePartial(hyphen[2])];
    if (!low || !high) return null;
    return [...boundsOf(">=", low), ...boundsOf("<=", high)];
  }
  const bounds = [];
  for (const comparator of set.replace(OPERATOR_THEN_SPACE, "$1").split(/\s+/).filter(Boolean)) {
    const [, operator = "=", versionText] = COMPARATOR.exec(comparator);
    const parts = parsePartial(versionText);
    if (!parts) return null;
    bounds.push(...boundsOf(operator, parts));
  }
  return bounds;
}

const HOLDS = {
  ">=": (order) => order >= 0,
  ">": (order) => order > 0,
  "<": (order) => order < 0,
  "<=": (order) => order <= 0,
};

// true or false; null when the range uses a form this reader does not know (pre-releases etc.).
export function satisfies(versionText, range) {
  const version = floorOf(parsePartial(versionText));
  let readable = true;
  for (const set of range.split("||")) {
    const bounds = boundsOfSet(set.trim());
    if (!bounds) readable = false;
    else if (bounds.every(([operator, bound]) => HOLDS[operator](compareVersions(version, bound)))) return true;
  }
  return readable ? false : null;
}

// Every installed package folder, scoped ("@scope/name") and nested ones included.
function packageFolders(nodeModules) {
  if (!existsSync(nodeModules)) return [];
  const folders = [];
  for (const entry of readdirSync(nodeModules, { withFileTypes: true })) {
    if (entry.name.startsWith(".") || !entry.isDirectory()) continue;
    const folder = join(nodeModules, entry.name);
    if (entry.name.startsWith("@")) folders.push(...packageFolders(folder));
    else folders.push(folder, ...packageFolders(join(folder, "node_modules")));
  }
  return folders;
}

export function problemsIn(nodeModules) {
  const problems = [];
  for (const folder of packageFolders(nodeModules)) {
    const manifestPath = join(folder, "package.json");
    if (!existsSync(manifestPath)) continue;
    const manifest = JSON.parse(readFileSync(manifestPath, "utf8"));
    const range = manifest.engines?.node;
    if (typeof range !== "string") continue;
    const verdict = satisfies(DEBIAN_12_NODE, range);
    if (verdict === true) continue;
    const name = `${manifest.name} ${manifest.version}`;
    problems.push(
      verdict === null
        ? `${name} declares engines.node "${range}", a range this check cannot read (${manifestPath}).`
        : `${name} needs Node.js "${range}" (engines.node in ${manifestPath}), ` +
            `but Debian 12's Node.js is ${DEBIAN_12_NODE}.`,
    );
  }
  return problems;
}

function main() {
  const nodeModules = resolve(process.argv[2] ?? "node_modules");
  const problems = problemsIn(nodeModules);
  if (problems.length === 0) return;
  for (const problem of problems) console.error(`error: ${problem}`);
  console.error(
    "The test command must run on Debian 12's own Node.js. Pin a release of that package that " +
      `accepts Node.js ${DEBIAN_12_NODE} in tests/browser/package.json and regenerate ` +
      "tests/browser/package-lock.json with npm (README, For developers).",
  );
  process.exitCode = 1;
}

if (process.argv[1] && import.meta.url === pathToFileURL(resolve(process.argv[1])).href) main();
