// What Wi-Fi and the unit allow of step 2's entries, and what the unit's scan says against them.
import { byteLength } from "./text_bytes.js";

// What Wi-Fi allows: names of at most 32 bytes, passphrases of 8 to 63 characters or 64 hex digits.
export const SSID_MAX_BYTES = 32;
export const PASS_MIN = 8;
export const PASS_MAX = 63;
// A password of exactly this many characters is taken as a raw WPA key, in hexadecimal digits.
export const RAW_KEY_LENGTH = 64;
const RAW_KEY = /^[0-9a-fA-F]{64}$/;
// Units keep device names of at most this many bytes.
export const NAME_MAX_BYTES = 64;

// The "auth" of a network in the unit's scan.
const AUTH_OPEN = 0;
const AUTH_WEP = 1;
const AUTH_ENTERPRISE = 5;
// Below this signal where the unit stands, it is likely to lose the network now and then.
const WEAK_SIGNAL_DBM = -80;

// What the network list says of a network of the scan beside its name, most serious first:
// "unsupported" (the unit cannot join it), "wep" (old protection), "open" (no password), "weak"
// (weak where the unit stands). The same rules as the checks before sending.
export function networkMarks(network) {
  if (network.auth === AUTH_ENTERPRISE) return ["unsupported"];
  const marks = [];
  if (network.auth === AUTH_WEP) marks.push("wep");
  if (network.auth === AUTH_OPEN) marks.push("open");
  if (network.rssi < WEAK_SIGNAL_DBM) marks.push("weak");
  return marks;
}

// True when the unit's scan lists `ssid` as an open network, one that takes no password.
export const openInScan = (networks, ssid) => networks.some((seen) => seen.ssid === ssid && seen.auth === AUTH_OPEN);

export const ssidTooLong = (ssid) => byteLength(ssid) > SSID_MAX_BYTES;

// The question to ask about an unusual Wi-Fi password, { textName, values }, or null; an empty
// one is an open network.
export function unusualPassword(pass) {
  const length = [...pass].length;
  if (length > 0 && length < PASS_MIN) return { textName: "passTooShort", values: { length, min: PASS_MIN } };
  if (length > PASS_MAX && !RAW_KEY.test(pass)) return { textName: "passTooLong", values: { length, max: PASS_MAX } };
  return null;
}

// True when a password has a raw key's length but is not one: the unit cannot take it, as a key
// or as a password.
export const rawKeyMisfit = (pass) => [...pass].length === RAW_KEY_LENGTH && !RAW_KEY.test(pass);

// What the unit's scan `networks` says against joining `ssid` with `pass`: a `refusal` when the
// unit cannot join it, else the `questions` ({ titleName, textName, values }) the user must answer
// with "send anyway", in order, and whether the password is to be left out (an open network).
export function scanConcerns(networks, { ssid, pass }) {
  const network = networks.find((seen) => seen.ssid === ssid);
  if (!network) return { questions: [{ titleName: "notSeenTitle", textName: "notSeenText", values: { ssid } }] };
  if (network.auth === AUTH_ENTERPRISE) {
    return { refusal: { titleName: "enterpriseTitle", textName: "enterpriseText", values: { ssid } } };
  }
  const questions = [];
  if (network.auth === AUTH_WEP) questions.push({ titleName: "wepTitle", textName: "wepText", values: { ssid } });
  if (network.rssi < WEAK_SIGNAL_DBM) {
    questions.push({ titleName: "weakTitle", textName: "weakText", values: { ssid, rssi: network.rssi } });
  }
  return { questions, withoutPassword: network.auth === AUTH_OPEN && pass !== "" };
}
