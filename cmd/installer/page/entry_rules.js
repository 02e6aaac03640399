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

// The "auth" of a network in the unit's scan. Codes past these (and anything else) are security
// the page does not know: never taken for a kind the unit joins.
const AUTH_OPEN = 0;
const AUTH_WEP = 1;
const AUTH_WPA = 2;
const AUTH_WPA2 = 3;
const AUTH_WPA_WPA2 = 4;
const AUTH_ENTERPRISE = 5;
const AUTH_WPA3 = 6;
const AUTH_WPA2_WPA3 = 7;
// Each known code's mark in the list; null for the kinds the unit joins without trouble.
const SECURITY_MARKS = new Map([
  [AUTH_OPEN, "open"], [AUTH_WEP, "wep"], [AUTH_WPA, null], [AUTH_WPA2, null], [AUTH_WPA_WPA2, null],
  [AUTH_ENTERPRISE, "unsupported"], [AUTH_WPA3, "wpa3"], [AUTH_WPA2_WPA3, "mixed"],
]);
// Below this signal where the unit stands, it is likely to lose the network now and then.
const WEAK_SIGNAL_DBM = -80;

// What the scan's security code asks of the user before sending, by the name of its mark and of
// its question: units often fail to join WPA3 (protected management frames required), and of a
// code the page does not know it cannot tell.
const ASKED_SECURITY = { wep: "wep", wpa3: "wpa3", mixed: "mixed", unknown: "unknownSecurity" };

// What a network's security is, as the list marks it: "unsupported", "wep", "open", "wpa3",
// "mixed", "unknown", or null for the WPA and WPA2 kinds the unit joins.
const securityMark = ({ auth }) => (SECURITY_MARKS.has(auth) ? SECURITY_MARKS.get(auth) : "unknown");

// True when the page does not know the security of a network of the scan.
export const securityUnknown = (network) => securityMark(network) === "unknown";

// What the network list says of a network of the scan beside its name, most serious first:
// "unsupported" (the unit cannot join it), its security when it troubles the unit ("wep", "wpa3",
// "mixed", "unknown") or takes no password ("open"), "weak" (weak where the unit stands). The
// same rules as the checks before sending.
export function networkMarks(network) {
  const security = securityMark(network);
  if (security === "unsupported") return [security];
  const marks = security === null ? [] : [security];
  if (network.rssi < WEAK_SIGNAL_DBM) marks.push("weak");
  return marks;
}

// True when the scan saw the name `ssid` from several access points: the unit joins the strongest.
export const severalAccessPoints = (networks, ssid) =>
  networks.some((seen) => seen.ssid === ssid && seen.accessPoints > 1);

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
  if (securityMark(network) === "unsupported") {
    return { refusal: { titleName: "enterpriseTitle", textName: "enterpriseText", values: { ssid } } };
  }
  const questions = [];
  const asked = ASKED_SECURITY[securityMark(network)];
  if (asked) questions.push({ titleName: `${asked}Title`, textName: `${asked}Text`, values: { ssid } });
  if (network.rssi < WEAK_SIGNAL_DBM) {
    questions.push({ titleName: "weakTitle", textName: "weakText", values: { ssid, rssi: network.rssi } });
  }
  return { questions, withoutPassword: network.auth === AUTH_OPEN && pass !== "" };
}
