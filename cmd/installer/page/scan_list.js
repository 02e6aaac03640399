// The networks a unit's scan reports, as the page lists them.
import { plainMac } from "./networks.js";

// Signal strength in four levels.
export function signalLevel(rssi) {
  if (rssi >= -55) return 4;
  if (rssi >= -67) return 3;
  if (rssi >= -75) return 2;
  return 1;
}

// One entry per network name, the strongest kept, strongest first; hidden networks left out. Each
// carries `accessPoints`: how many access points send the name (a mesh, a router on two bands),
// told apart by their bssids; an entry without one adds none.
export function strongestByName(results) {
  const byName = new Map();
  for (const network of results) {
    if (typeof network.ssid !== "string" || network.ssid === "") continue;
    const known = byName.get(network.ssid) ?? { network, bssids: new Set() };
    if (network.rssi > known.network.rssi) known.network = network;
    const bssid = plainMac(network.bssid);
    if (bssid !== null) known.bssids.add(bssid);
    byName.set(network.ssid, known);
  }
  return [...byName.values()]
    .map(({ network, bssids }) => ({ ...network, accessPoints: Math.max(1, bssids.size) }))
    .sort((a, b) => b.rssi - a.rssi);
}

// A scan's answer as the state keeps it: hidden networks cannot be picked, but that the unit
// saw only those is worth telling.
export function scanOutcome(results) {
  const networks = strongestByName(results);
  if (networks.length > 0) return { phase: "listed", networks, open: true };
  return { phase: results.length > 0 ? "hiddenOnly" : "none", networks: [], open: false };
}
