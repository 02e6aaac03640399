// Addresses and names a vendor may change.
export const PORTAL_URL = "https://portal.torvik.example";
export const PRODUCT_URL = "https://www.torvik.example";
export const DEVELOPER_URL = "https://dev.torvik.example";
export const DEVELOPER_NAME = "TORVIK Engineering";
export const UNIT_NETWORK = "TORVIK-ATS";
export const DEFAULT_ADDRESS = "192.168.33.1";
export const UNIT_OWN_RANGE = { address: "192.168.33.0", prefix: 24 };

// An address as link text: without its scheme.
export const shown = (url) => url.replace(/^https?:\/\//, "");
