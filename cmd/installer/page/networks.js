// Where this computer is: its IPv4 addresses and their networks as the program reads them, fresh
// for each question, since the computer moves between Wi-Fi networks while the page is open.
// Only function declarations, so this file works wherever the build places it in the script.

// The unit's address without its port, when the page can judge it against the computer's
// networks: an IPv4 address outside loopback. A name is not judged (it may be anywhere), nor is a
// loopback address (the unit is then reached through something running on this computer).
function judgedHost(address) {
  const host = String(address).replace(/:\d+$/, "");
  const number = ipv4Number(host);
  return number === null || number >>> 24 === 127 ? null : host;
}

// An IPv4 address as an unsigned 32-bit number, or null when the text is not one.
function ipv4Number(text) {
  const parts = String(text).split(".");
  if (parts.length !== 4 || !parts.every((part) => /^\d{1,3}$/.test(part) && Number(part) <= 255)) return null;
  return parts.reduce((number, part) => number * 256 + Number(part), 0);
}

// Whether the network of the computer's address `entry` ({ address, prefix }) holds `host`.
function networkHolds(entry, host) {
  const mine = ipv4Number(entry.address);
  const theirs = ipv4Number(host);
  const prefix = Number(entry.prefix);
  if (mine === null || theirs === null || !Number.isInteger(prefix) || prefix < 0 || prefix > 32) return false;
  // Shifting a 32-bit number by 32 leaves it as it is, so the whole-range prefix is taken apart.
  const mask = prefix === 0 ? 0 : (0xffffffff << (32 - prefix)) >>> 0;
  return ((mine & mask) >>> 0) === ((theirs & mask) >>> 0);
}

// The computer's addresses, [{ address, prefix, interface }], or null when the program cannot say.
async function computerAddresses() {
  try {
    const response = await fetch("/api/network");
    if (!response.ok) return null;
    const { addresses } = await response.json();
    return Array.isArray(addresses) ? addresses : null;
  } catch {
    return null;
  }
}

// Whether one of the computer's networks holds `host`; null when that cannot be told.
async function computerOnNetworkOf(host) {
  const addresses = await computerAddresses();
  return addresses === null ? null : addresses.some((entry) => networkHolds(entry, host));
}
