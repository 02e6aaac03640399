// How long the page asks a unit for its home address after the Wi-Fi change.

export const POLL_ATTEMPTS = 15;
// Waiting as a whole ends after this, so a silent unit cannot keep the user waiting for minutes.
export const WAIT_LIMIT_MS = 30000;
// A unit that says it is connecting is still being let in: routers can take 30 s for that, so the
// polls go on past their count and the wait above while it says so, up to this.
export const CONNECTING_LIMIT_MS = 60000;

// The time left for polls (none when 0 or less), after `attempts` polls and `elapsedMs`, while the
// unit's last answer said it was `connecting` or not.
export function pollTimeLeft({ attempts, elapsedMs, connecting }) {
  if (connecting) return CONNECTING_LIMIT_MS - elapsedMs;
  return attempts < POLL_ATTEMPTS ? WAIT_LIMIT_MS - elapsedMs : 0;
}
