// Where this computer is: its IPv4 addresses and their networks as the program reads them, fresh
// for each question, since the computer moves between Wi-Fi networks while the page is open.
import { IPV4 } from "./address.js";
import { UNIT_OWN_RANGE } from "./vendor.js";

// The unit's address without its port, when the page can judge it against the computer's
// networks: an IPv4 address outside loopback. A name is not judged (it may be anywhere), nor is a
// loopback address (the unit is then reached through something running on this computer).
export function judgedHost(address) {
  const host = String(address).replace(/:\d+$/, "");
  const number = ipv4Number(host);
  return number === null || number >>> 24 === 127 ? null : host;
}

// An IPv4 address as an unsigned 32-bit number, or null when the text is not one.
export function ipv4Number(text) {
  const parts = String(text).split(".");
  if (parts.length !== 4 || !parts.every((part) => /^\d{1,3}$/.test(part) && Number(part) <= 255)) return null;
  return parts.reduce((number, part) => number * 256 + Number(part), 0);
}

// Whether the network of the computer's address `entry` ({ address, prefix }) holds `host`.
export function networkHolds(entry, host) {
  const mine = ipv4Number(entry.address);
  const theirs = ipv4Number(host);
  const prefix = Number(entry.prefix);
  if (mine === null || theirs === null || !Number.isInteger(prefix) || prefix < 0 || prefix > 32) return false;
  // Shifting a 32-bit number by 32 leaves it as it is, so the whole-range prefix is taken apart.
  const mask = prefix === 0 ? 0 : (0xffffffff << (32 - prefix)) >>> 0;
  return ((mine & mask) >>> 0) === ((theirs & mask) >>> 0);
}

// A range of addresses as people write it, "192.168.33.0/24".
export const shownRange = ({ address, prefix }) => `${address}/${prefix}`;

// A prefix length of IPv4, or null.
function prefixOf(entry) {
  const prefix = Number(entry?.prefix);
  return Number.isInteger(prefix) && prefix >= 0 && prefix <= 32 ? prefix : null;
}

// Whether the network of the computer's address `entry` and the unit's own range share addresses:
// the shorter of the two prefixes decides.
function overlapsUnitRange(entry) {
  const prefix = prefixOf(entry);
  if (prefix === null || ipv4Number(entry.address) === null) return false;
  const wider = { address: entry.address, prefix: Math.min(prefix, UNIT_OWN_RANGE.prefix) };
  return networkHolds(wider, UNIT_OWN_RANGE.address);
}

// The computer's address on the unit's own range through another connection than the one that
// reaches the unit at `unitAddress` (the longest prefix holding it, as routing picks; for a name,
// none), or null. With the range on two connections the computer cannot tell the home network
// from the unit's, so it may never find the unit at home.
export function ownRangeElsewhere(addresses, unitAddress) {
  if (!Array.isArray(addresses)) return null;
  const entries = addresses.filter((entry) => entry && prefixOf(entry) !== null && ipv4Number(entry.address) !== null);
  const host = String(unitAddress).replace(/:\d+$/, "");
  const reaching = entries.filter((entry) => networkHolds(entry, host))
    .reduce((best, entry) => (best === null || prefixOf(entry) > prefixOf(best) ? entry : best), null);
  return entries.find((entry) => overlapsUnitRange(entry) && entry.interface !== reaching?.interface) ?? null;
}

// The computer's addresses, [{ address, prefix, interface }], or null when the program cannot say.
export async function computerAddresses() {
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
export async function computerOnNetworkOf(host) {
  const addresses = await computerAddresses();
  return addresses === null ? null : addresses.some((entry) => networkHolds(entry, host));
}

// True when this computer has no address on the network of `address`, one the page can judge.
export async function computerLeftNetworkOf(address) {
  const host = judgedHost(address);
  return host !== null && (await computerOnNetworkOf(host)) === false;
}

// What this computer's neighbour table says of `address` (an IPv4 address or a ".local" name,
// which the program looks up once): { address, mac }, mac null when the address is not on one of
// the computer's networks or its link-layer address is unknown; null when nothing answered.
export async function neighbourOf(address, signal) {
  try {
    const response = await fetch(`/api/neighbour?address=${encodeURIComponent(address)}`, { signal });
    if (!response.ok) return null;
    const answer = await response.json();
    if (!IPV4.test(String(answer?.address))) return null;
    return { address: String(answer.address), mac: typeof answer.mac === "string" ? answer.mac : null };
  } catch {
    return null;
  }
}

// A link-layer address as its hex digits in upper case, as units report theirs ("02A1B2C3D4E5"),
// or null when it is not one.
export function plainMac(mac) {
  const digits = String(mac ?? "").replace(/[:-]/g, "").toUpperCase();
  return /^[0-9A-F]{12}$/.test(digits) ? digits : null;
}

// Whether two link-layer addresses, written either way, are the same; never for an unknown one.
export function sameMac(a, b) {
  const plain = plainMac(a);
  return plain !== null && plain === plainMac(b);
}

// A link-layer address as people read it, "02:A1:B2:C3:D4:E5", or null when it is not one.
export function colonMac(mac) {
  const plain = typeof mac === "string" ? plainMac(mac) : null;
  return plain === null ? null : plain.match(/../g).join(":");
}
