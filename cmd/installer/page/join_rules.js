// What the program takes as the unit network's password, and the words for each way a join or a
// leave through the program can end; no document here.

// Wi-Fi passphrases: 8 to 63 printable ASCII characters, or a raw key of 64 hexadecimal digits,
// the same rule as the program's.
const PASSPHRASE = /^[\x20-\x7e]{8,63}$/;
const RAW_KEY = /^[0-9a-fA-F]{64}$/;

// Why a password is not sent to the program: "missing", "invalid", or null when it may be.
export function passphraseFault(password) {
  if (password === "") return "missing";
  return PASSPHRASE.test(password) || RAW_KEY.test(password) ? null : "invalid";
}

// The text for each `reason` the program gives; a reason it may add later reads as a refusal.
export const JOIN_FAILURES = {
  unavailable: "joinUnavailable",
  no_adapter: "joinNoAdapter",
  wifi_off: "joinWifiOff",
  wrong_password: "joinWrongPassword",
  invalid_password: "joinPassInvalid",
  not_in_range: "joinNotInRange",
  several_units: "joinSeveralUnits",
  system_refused: "joinSystemRefused",
  timed_out: "joinTimedOut",
  busy: "joinBusy",
};

export const joinFailureText = (reason) => JOIN_FAILURES[reason] ?? JOIN_FAILURES.system_refused;
