// Checks of the home network's entries right before the unit is told to join it: a unit given a
// network it cannot join never comes back, and the user cannot tell why. So the page asks which
// value is meant when the trim changed one, and, when the user scanned, holds the name against
// what the unit itself sees there.
import { state } from "./state.js";
import { $, el } from "./dom.js";
import { t } from "./texts.js";
import { ASK_BACK, BACK_CHOICE, ask, tell } from "./dialog.js";
import { byteLength } from "./text_bytes.js";
import {
  PASS_MAX, PASS_MIN, RAW_KEY_LENGTH, SSID_MAX_BYTES, rawKeyMisfit, scanConcerns, severalAccessPoints, ssidTooLong,
  unusualPassword,
} from "./entry_rules.js";
import { ownRangeElsewhere, shownRange } from "./networks.js";
import { UNIT_OWN_RANGE } from "./vendor.js";

// Answers to the questions, besides ASK_BACK.
const SEND_ANYWAY = "send";
const WITHOUT_SPACES = "trimmed";
const AS_TYPED = "typed";

const SEND_CHOICE = { id: SEND_ANYWAY, textName: "sendAnywayButton", quiet: true };
const SPACES_CHOICES = [
  { id: WITHOUT_SPACES, textName: "withoutSpacesButton" },
  { id: AS_TYPED, textName: "asTypedButton", quiet: true },
  { ...BACK_CHOICE, quiet: true },
];

/**
 * The entries to send, { ssid, pass, notes }, from the fields' values as typed; null when the
 * user went back or the entries cannot work. `notes` are { textName, values } to show with the
 * progress.
 */
export async function wifiEntries(typed) {
  const shownSsid = { typed: spacesShown(typed.ssid) };
  const ssid = await meantValue(typed.ssid, "spacesSsidTitle", "spacesSsidText", shownSsid);
  if (ssid === null || !(await ssidAccepted(ssid))) return null;
  const pass = await meantValue(typed.pass, "spacesPassTitle", "spacesPassText", {});
  if (pass === null) return null;
  const checked = await checkedAgainstScan({ ssid, pass, notes: [] });
  if (checked === null || (await rawKeyRefused(checked.pass)) || !(await passwordAccepted(checked.pass))) return null;
  return (await ownRangeAccepted()) ? checked : null;
}

// The value without its surrounding white space, unless the user says the spaces belong to it;
// null when the user went back.
async function meantValue(value, titleName, textName, values) {
  const trimmed = value.trim();
  if (trimmed === value) return trimmed;
  const choice = await ask({
    kind: "warn", titleName, textName, values, choices: SPACES_CHOICES, focus: WITHOUT_SPACES,
  });
  if (choice === ASK_BACK) return null;
  return choice === AS_TYPED ? value : trimmed;
}

// The value with the white space at its ends marked, so the user can see where it is; a screen
// reader, which says nothing for a space, hears a word for each one instead.
function spacesShown(value) {
  const [, leading, middle, trailing] = value.match(/^(\s*)([\s\S]*?)(\s*)$/);
  const marked = (spaces) => (spaces ? [el("span", { className: "space" }, spaces)] : []);
  const heard = (spaces) => (spaces ? `[${Array.from(spaces, () => t("spaceHeard")).join(", ")}]` : "");
  return el("span", {},
    el("span", { className: "typed", "aria-hidden": "true" }, ...marked(leading), middle, ...marked(trailing)),
    el("span", { className: "unseen" }, [heard(leading), middle, heard(trailing)].filter(Boolean).join(" ")));
}

// The entries as the unit's scan allows them, or null when the network cannot be joined or the
// user went back. Without a scan they are left as they are.
async function checkedAgainstScan(entries) {
  if (state.scan.phase !== "listed") return entries;
  const { refusal, questions, withoutPassword } = scanConcerns(state.scan.networks, entries);
  if (refusal) {
    await ask({ kind: "err", ...refusal, choices: [BACK_CHOICE], focus: ASK_BACK });
    return null;
  }
  for (const { titleName, textName, values } of questions) {
    if (!(await confirmed(titleName, textName, values))) return null;
  }
  const notes = [...entries.notes];
  if (severalAccessPoints(state.scan.networks, entries.ssid)) {
    notes.push({ textName: "severalAccessPoints", values: { ssid: entries.ssid } });
  }
  if (!withoutPassword) return { ...entries, notes };
  notes.push({ textName: "openNetworkNoPassword", values: { ssid: entries.ssid } });
  return { ...entries, pass: "", notes };
}

// False when this computer had the unit's own range on another connection than the unit's when
// the unit was found, and the user does not want the entries sent all the same: the unit's home
// address and its own network would then look alike to the computer.
async function ownRangeAccepted() {
  const elsewhere = ownRangeElsewhere(state.computerAddresses, state.unit.address);
  if (elsewhere === null) return true;
  const range = shownRange(UNIT_OWN_RANGE);
  return confirmed("ownRangeTitle", "ownRangeText",
    { address: elsewhere.address, interface: { words: String(elsewhere.interface ?? "") }, range });
}

// True when the user chose to send the entries in spite of the warning.
async function confirmed(titleName, textName, values) {
  const choice = await ask({
    kind: "warn", titleName, textName, values, choices: [SEND_CHOICE, BACK_CHOICE], focus: ASK_BACK,
  });
  return choice === SEND_ANYWAY;
}

// True, after saying why, when a password of a raw key's length is not one.
async function rawKeyRefused(pass) {
  if (!rawKeyMisfit(pass)) return false;
  await ask({ kind: "err", titleName: "rawKeyTitle", textName: "rawKeyText",
    values: { length: RAW_KEY_LENGTH, min: PASS_MIN, max: PASS_MAX }, choices: [BACK_CHOICE], focus: ASK_BACK });
  return true;
}

// False, after saying why, when no Wi-Fi network can have the name.
async function ssidAccepted(ssid) {
  if (!ssidTooLong(ssid)) return true;
  await tell("err", "ssidTooLongTitle", "ssidTooLong", { max: SSID_MAX_BYTES });
  return false;
}

// False when the password cannot be right and the user does not want it sent as it is.
async function passwordAccepted(pass) {
  const unusual = unusualPassword(pass);
  return unusual === null || (await confirmed("passLengthTitle", unusual.textName, unusual.values));
}

// Under the name's field while the name is too long for Wi-Fi: how many bytes it takes, which a
// user cannot count for letters beyond A to Z.
export function renderSsidLength() {
  const bytes = byteLength($("staSsid").value.trim());
  const tooLong = bytes > SSID_MAX_BYTES;
  $("ssidNote").textContent = tooLong ? t("ssidBytes", { bytes, max: SSID_MAX_BYTES }) : "";
  if (tooLong) $("staSsid").setAttribute("aria-invalid", "true");
  else $("staSsid").removeAttribute("aria-invalid");
}
