// Where joining the home network stopped, named from what the unit said while the page waited and
// from its last scan, and how far a unit on the home network is from being of use there.
import { networkHolds } from "./networks.js";
import { UNIT_OWN_RANGE } from "./vendor.js";

// The statuses a unit passes through as it joins, in their order.
const STATUS_ORDER = ["disconnected", "connecting", "connected", "got ip"];

// The further of the status `reached` so far (null for none yet) and the one just answered; a
// status the page does not know moves nothing.
export function furthestStatus(reached, status) {
  const at = STATUS_ORDER.indexOf(status);
  if (at < 0) return reached;
  return reached === null || at > STATUS_ORDER.indexOf(reached) ? status : reached;
}

// Whether the unit's last scan heard `ssid`: null when no scan told (none was made, or it failed).
export function seenInScan(scan, ssid) {
  if (scan?.phase === "hiddenOnly" || scan?.phase === "none") return false;
  if (scan?.phase !== "listed") return null;
  return scan.networks.some((network) => network.ssid === ssid);
}

// The step a unit without a home address stopped at, from the furthest status it `reached` and
// whether its scan heard the name (`inScan`, null when unknown): "notFound" (it never found the
// network), "refused" (it found it and was let no further), "noAddress" (it joined, no address
// came), "notJoined" (found or not, which cannot be told without a scan), or null when its answers
// tell nothing. Units say "connecting" while they look for the network too, so only a scan that
// heard the name tells a refusal then.
export function joinStep(reached, inScan) {
  if (reached === "connected") return "noAddress";
  if (reached === "disconnected") return { true: "refused", false: "notFound" }[inScan] ?? "notJoined";
  if (reached === "connecting") return inScan === true ? "refused" : "notJoined";
  return null;
}

// Whether a home address lies in the unit's own network's range, where this computer cannot tell
// the two networks apart.
export const inUnitRange = (address) => networkHolds(UNIT_OWN_RANGE, address);

// The step of a unit that reported the home address `address`.
export const joinedStep = (address) => (inUnitRange(address) ? "ownRange" : "joined");
