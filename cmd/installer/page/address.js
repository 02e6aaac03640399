// The unit's address as the user types it, judged by the rule the relay applies.
import { byteLength } from "./text_bytes.js";

export const IPV4 = /^(?:\d{1,3}\.){3}\d{1,3}$/;
// What a unit's id may hold to be used as its local name, <id>.local: one DNS label.
export const LOCAL_NAME = /^[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?$/;

// What the relay takes as a unit's address: a host name, an IPv4 address or an IPv6 address in
// brackets, optionally with ":" and a port from 1 to 65535, at most 261 bytes; anything else it
// refuses without trying the unit. The same rule here, so the page says why at once.
const ADDRESS_MAX = 261;
const NOT_IN_ADDRESS = /[^\x21-\x7e]|[/?#@\\%]/;
// A host (a name of URL host characters, or an IPv6 address in brackets), then ":" and a port.
const ADDRESS_SHAPE = /^(?:([A-Za-z0-9._~!$&'()*+,;=-]+)|\[([0-9A-Fa-f:.]+)\])(?::(\d*))?$/;
const PORT_MAX = 65535;

// The address as people paste it, made plain: without a scheme, a trailing slash or spaces
// around the port's colon ("http://192.168.33.1/", "192.168.33.1 : 80").
export function plainAddress(typed) {
  return typed.trim().replace(/^https?:\/\//i, "").replace(/\/+$/, "").replace(/\s*:\s*/g, ":").trim();
}

export function validAddress(address) {
  if (byteLength(address) > ADDRESS_MAX || NOT_IN_ADDRESS.test(address)) return false;
  const shape = ADDRESS_SHAPE.exec(address);
  if (!shape) return false;
  const [, , ipv6, port] = shape;
  if (port && (Number(port) < 1 || Number(port) > PORT_MAX)) return false;
  return ipv6 === undefined || validIpv6(ipv6);
}

// The URL parser knows IPv6 addresses as the relay does.
function validIpv6(text) {
  try {
    new URL(`http://[${text}]/`);
    return true;
  } catch {
    return false;
  }
}
