// Where the computer is against the unit's address: IPv4 numbers, networks by prefix, and
// link-layer addresses written either way.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import {
  colonMac, computerLeftNetworkOf, computerOnNetworkOf, ipv4Number, judgedHost, networkHolds, neighbourOf, ownRangeElsewhere,
  plainMac, sameMac,
} from "../../cmd/installer/page/networks.js";
import { UNIT_OWN_RANGE } from "../../cmd/installer/page/vendor.js";

describe("ipv4Number", () => {
  const cases = [
    ["0.0.0.0", 0], ["255.255.255.255", 0xffffffff], ["192.0.2.1", 0xc0000201], ["203.0.113.255", 0xcb0071ff],
    ["128.0.0.0", 0x80000000], ["010.0.0.1", 0x0a000001],
    ["256.0.0.1", null], ["192.0.2", null], ["192.0.2.1.", null], ["192.0.2.1.5", null], ["192.0.2.-1", null],
    ["192.0.2.1:80", null], [" 192.0.2.1", null], ["1e2.0.0.1", null], ["0x7f.0.0.1", null], ["1234.0.0.1", null],
    ["192.0.2.", null], ["", null], ["torvik-ats-a1b2c3.local", null], [undefined, null], [null, null],
  ];
  for (const [text, number] of cases) test(`${JSON.stringify(text)} is ${number}`, () => assert.equal(ipv4Number(text), number));

  test("never negative, so numbers compare as addresses do", () => assert.ok(ipv4Number("255.0.0.0") > ipv4Number("127.0.0.1")));
});

describe("judgedHost", () => {
  const cases = [
    ["192.0.2.10", "192.0.2.10"], ["192.0.2.10:8080", "192.0.2.10"], ["0.0.0.0", "0.0.0.0"],
    // A loopback address reaches the unit through something on this computer, a name may be anywhere.
    ["127.0.0.1", null], ["127.255.255.254:80", null], ["126.255.255.255", "126.255.255.255"], ["128.0.0.0", "128.0.0.0"],
    ["torvik-ats-a1b2c3.local", null], ["[::1]:80", null], ["256.1.1.1", null], ["", null],
  ];
  for (const [address, host] of cases) test(`${JSON.stringify(address)} gives ${host}`, () => assert.equal(judgedHost(address), host));
});

describe("networkHolds", () => {
  const mine = (address, prefix) => ({ address, prefix, interface: "wlan0" });
  const cases = [
    { name: "the same /24", entry: mine("192.0.2.5", 24), host: "192.0.2.200", holds: true },
    { name: "the /24's last address", entry: mine("192.0.2.5", 24), host: "192.0.2.255", holds: true },
    { name: "just past the /24", entry: mine("192.0.2.5", 24), host: "192.0.3.0", holds: false },
    { name: "another documentation network", entry: mine("198.51.100.7", 24), host: "203.0.113.7", holds: false },
    { name: "/32 holds only itself", entry: mine("192.0.2.5", 32), host: "192.0.2.5", holds: true },
    { name: "/32 not its neighbour", entry: mine("192.0.2.5", 32), host: "192.0.2.4", holds: false },
    { name: "/31 holds its pair", entry: mine("192.0.2.4", 31), host: "192.0.2.5", holds: true },
    { name: "/0 holds everything", entry: mine("192.0.2.5", 0), host: "255.255.255.255", holds: true },
    { name: "/0 from the top", entry: mine("255.255.255.255", 0), host: "0.0.0.0", holds: true },
    { name: "/1 splits at the top bit", entry: mine("127.255.255.255", 1), host: "128.0.0.0", holds: false },
    { name: "/1 within a half", entry: mine("128.0.0.1", 1), host: "255.255.255.255", holds: true },
    { name: "/16 across third octets", entry: mine("198.51.0.1", 16), host: "198.51.255.254", holds: true },
    { name: "a prefix as text", entry: mine("192.0.2.5", "24"), host: "192.0.2.9", holds: true },
    { name: "a prefix above 32", entry: mine("192.0.2.5", 33), host: "192.0.2.5", holds: false },
    { name: "a negative prefix", entry: mine("192.0.2.5", -1), host: "192.0.2.5", holds: false },
    { name: "a fractional prefix", entry: mine("192.0.2.5", 24.5), host: "192.0.2.5", holds: false },
    { name: "no prefix", entry: { address: "192.0.2.5" }, host: "192.0.2.5", holds: false },
    { name: "no address", entry: { prefix: 24 }, host: "192.0.2.5", holds: false },
    { name: "an IPv6 address of the computer", entry: mine("fe80::1", 64), host: "192.0.2.5", holds: false },
    { name: "a host that is no IPv4 address", entry: mine("192.0.2.5", 24), host: "torvik-ats-a1b2c3.local", holds: false },
  ];
  for (const c of cases) test(`${c.name}: ${c.holds ? "holds" : "does not hold"}`, () => assert.equal(networkHolds(c.entry, c.host), c.holds));
});

describe("plainMac and sameMac", () => {
  const plain = [
    ["02:a1:b2:c3:d4:e5", "02A1B2C3D4E5"], ["02-A1-B2-C3-D4-E5", "02A1B2C3D4E5"], ["02a1b2c3d4e5", "02A1B2C3D4E5"],
    ["02:a1:b2:c3:d4", null], ["02:a1:b2:c3:d4:e5:f6", null], ["02:a1:b2:c3:d4:g5", null], ["02.a1.b2.c3.d4.e5", null],
    ["", null], [null, null], [undefined, null],
  ];
  for (const [mac, digits] of plain) test(`${JSON.stringify(mac)} is ${digits}`, () => assert.equal(plainMac(mac), digits));

  const same = [
    ["02:a1:b2:c3:d4:e5", "02A1B2C3D4E5", true], ["02-A1-B2-C3-D4-E5", "02:a1:b2:c3:d4:e5", true],
    ["02:a1:b2:c3:d4:e5", "02:a1:b2:c3:d4:e6", false],
    // Two unknown addresses are not the same address.
    [null, null, false], ["", "", false], ["zz", "zz", false], ["02:a1:b2:c3:d4:e5", null, false],
  ];
  for (const [a, b, equal] of same) test(`${JSON.stringify(a)} and ${JSON.stringify(b)}: ${equal}`, () => assert.equal(sameMac(a, b), equal));
});

// The program's answers as the page's fetch would give them: a body, a status, or a failure to reach it.
function answering(reply) {
  const asked = [];
  globalThis.fetch = async (url) => {
    asked.push(url);
    if (reply instanceof Error) throw reply;
    const { status = 200, body } = reply;
    return { ok: status >= 200 && status <= 299, json: async () => (typeof body === "string" ? JSON.parse(body) : body) };
  };
  return asked;
}

describe("what the program says of the computer's networks", () => {
  const HOME = { addresses: [{ address: "198.51.100.7", prefix: 24, interface: "wlan0" }] };
  const cases = [
    { name: "on the unit's network", reply: { body: { addresses: [...HOME.addresses, { address: "192.0.2.5", prefix: 24 }] } },
      address: "192.0.2.1", on: true, left: false },
    { name: "on another network", reply: { body: HOME }, address: "192.0.2.1", on: false, left: true },
    { name: "with a port", reply: { body: HOME }, address: "192.0.2.1:8080", on: false, left: true },
    { name: "no addresses at all", reply: { body: { addresses: [] } }, address: "192.0.2.1", on: false, left: true },
    // Whenever the program cannot say, the computer is not taken to have left.
    { name: "addresses missing", reply: { body: {} }, address: "192.0.2.1", on: null, left: false },
    { name: "addresses not a list", reply: { body: { addresses: "wlan0" } }, address: "192.0.2.1", on: null, left: false },
    { name: "an error status", reply: { status: 500, body: HOME }, address: "192.0.2.1", on: null, left: false },
    { name: "a body that is no JSON", reply: { body: "<html>" }, address: "192.0.2.1", on: null, left: false },
    { name: "the program out of reach", reply: new TypeError("Failed to fetch"), address: "192.0.2.1", on: null, left: false },
  ];
  for (const c of cases) {
    test(`${c.name}: on the network ${c.on}, left ${c.left}`, async () => {
      answering(c.reply);
      assert.equal(await computerOnNetworkOf(judgedHost(c.address)), c.on);
      assert.equal(await computerLeftNetworkOf(c.address), c.left);
    });
  }

  test("a name or a loopback address is not judged, so nothing is asked", async () => {
    const asked = answering({ body: HOME });
    for (const address of ["torvik-ats-a1b2c3.local", "127.0.0.1:8080", "[::1]"]) {
      assert.equal(await computerLeftNetworkOf(address), false, address);
    }
    assert.deepEqual(asked, []);
  });
});

describe("neighbourOf", () => {
  const cases = [
    { name: "an address and its link-layer address", body: { address: "192.0.2.1", mac: "02:a1:b2:c3:d4:e5" },
      neighbour: { address: "192.0.2.1", mac: "02:a1:b2:c3:d4:e5" } },
    { name: "an address whose link-layer address is unknown", body: { address: "192.0.2.1", mac: null },
      neighbour: { address: "192.0.2.1", mac: null } },
    { name: "a link-layer address that is no text", body: { address: "192.0.2.1", mac: 2 },
      neighbour: { address: "192.0.2.1", mac: null } },
    { name: "no link-layer address", body: { address: "192.0.2.1" }, neighbour: { address: "192.0.2.1", mac: null } },
    // Only an IPv4 address found is taken: nothing else may become the unit's address.
    { name: "a name for an address", body: { address: "torvik-ats-a1b2c3.local", mac: "02:a1:b2:c3:d4:e5" }, neighbour: null },
    { name: "an address with a port", body: { address: "192.0.2.1:80", mac: null }, neighbour: null },
    { name: "no address", body: { mac: "02:a1:b2:c3:d4:e5" }, neighbour: null },
    { name: "null", body: null, neighbour: null },
    { name: "an error status", status: 404, body: { address: "192.0.2.1" }, neighbour: null },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      answering({ status: c.status, body: c.body });
      assert.deepEqual(await neighbourOf("192.0.2.1"), c.neighbour);
    });
  }

  test("the asked name goes into the query escaped", async () => {
    const asked = answering({ body: null });
    await neighbourOf("a&b=c d.local");
    assert.deepEqual(asked, ["/api/neighbour?address=a%26b%3Dc%20d.local"]);
  });

  test("out of reach: nothing", async () => {
    answering(new TypeError("Failed to fetch"));
    assert.equal(await neighbourOf("192.0.2.1"), null);
  });
});

describe("colonMac: a unit's MAC address as people read it", () => {
  const cases = [
    ["02A1B2C3D4E5", "02:A1:B2:C3:D4:E5"], ["02a1b2c3d4e5", "02:A1:B2:C3:D4:E5"], ["02:a1:b2:c3:d4:e5", "02:A1:B2:C3:D4:E5"],
    ["02-A1-B2-C3-D4-E5", "02:A1:B2:C3:D4:E5"], ["02A1B2C3D4", null], ["02A1B2C3D4E5F6", null], ["02A1B2C3D4G5", null],
    ["", null], [null, null], [undefined, null],
    [12345, null], [{}, null],
  ];
  for (const [mac, shown] of cases) test(`${JSON.stringify(mac)} is ${shown}`, () => assert.equal(colonMac(mac), shown));
});

describe("ownRangeElsewhere: the unit's own range on another of the computer's connections", () => {
  const at = (address, prefix, name) => ({ address, prefix, interface: name });
  const unitWifi = at("192.168.33.2", 24, "wlan0");
  const cases = [
    { name: "the computer on the unit's network only", addresses: [unitWifi], unit: "192.168.33.1", found: null },
    { name: "and at home on the wire, in another range", addresses: [unitWifi, at("198.51.100.20", 24, "eth0")],
      unit: "192.168.33.1", found: null },
    { name: "and at home on the wire, in the unit's range", addresses: [unitWifi, at("192.168.33.50", 24, "eth0")],
      unit: "192.168.33.1", found: "eth0" },
    // Two connections hold the unit's address alike: either may reach it, the other is named.
    { name: "the same, listed the other way round", addresses: [at("192.168.33.50", 24, "eth0"), unitWifi],
      unit: "192.168.33.1", found: "wlan0" },
    { name: "a /16 on the wire covering the unit's range", addresses: [unitWifi, at("192.168.7.20", 16, "eth0")],
      unit: "192.168.33.1", found: "eth0" },
    { name: "the /16 listed first still loses to the closer /24 that reaches the unit",
      addresses: [at("192.168.7.20", 16, "eth0"), unitWifi], unit: "192.168.33.1", found: "eth0" },
    { name: "a /25 next to the unit's half", addresses: [unitWifi, at("192.168.33.200", 25, "eth0")],
      unit: "192.168.33.1", found: "eth0" },
    { name: "two addresses on the unit's own connection", addresses: [unitWifi, at("192.168.33.9", 24, "wlan0")],
      unit: "192.168.33.1", found: null },
    { name: "a unit at a port of its address", addresses: [unitWifi, at("192.168.33.50", 24, "eth0")],
      unit: "192.168.33.1:80", found: "eth0" },
    { name: "a unit reached through loopback, the range on the wire",
      addresses: [at("127.0.0.1", 8, "lo"), at("192.168.33.50", 24, "eth0")], unit: "127.0.0.1:8080", found: "eth0" },
    { name: "a unit reached through loopback, nothing in the range",
      addresses: [at("127.0.0.1", 8, "lo"), at("198.51.100.4", 24, "eth0")], unit: "127.0.0.1:8080", found: null },
    { name: "a unit reached by its name, the range on the Wi-Fi",
      addresses: [at("192.168.33.77", 24, "wlan0")], unit: "torvik-ats-a1b2c3.local", found: "wlan0" },
    { name: "a unit at home, the computer on some unit's network besides",
      addresses: [at("198.51.100.4", 24, "eth0"), at("192.168.33.5", 24, "wlan0")], unit: "198.51.100.10", found: "wlan0" },
    { name: "no addresses", addresses: [], unit: "192.168.33.1", found: null },
    { name: "the program could not say", addresses: null, unit: "192.168.33.1", found: null },
    { name: "entries that are not addresses are passed over",
      addresses: [unitWifi, at("fe80::1", 64, "eth0"), at("192.168.33.50", 33, "eth1"), { interface: "eth2" }, null],
      unit: "192.168.33.1", found: null },
    { name: "just outside the range", addresses: [unitWifi, at("192.168.34.1", 24, "eth0"), at("192.168.32.255", 24, "eth1")],
      unit: "192.168.33.1", found: null },
  ];
  for (const c of cases) {
    test(`${c.name}: ${c.found ?? "nothing"}`, () => assert.equal(ownRangeElsewhere(c.addresses, c.unit)?.interface ?? null, c.found));
  }

  test("the range is the unit's own network, named once", () => assert.deepEqual(UNIT_OWN_RANGE, { address: "192.168.33.0", prefix: 24 }));
});
