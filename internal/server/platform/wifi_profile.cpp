/*
 * Assembles the profile as one string in a fixed element order. appendElement escapes each text
 * value it writes, hexOf spells the network name's bytes, and isHexKey reuses the passphrase
 * validator to choose the key type.
 */
#include "wifi_profile.hpp"

#include "wifi_join.hpp"

#include <algorithm>

namespace server {

namespace {

// The same raw-key length the passphrase validator tests.
constexpr std::size_t kHexKeyLength = 64;

bool isPrintableASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

// Only the five XML special characters are replaced; every other byte, control characters
// included, is copied unchanged.
void appendEscaped(std::string& out, std::string_view text) {
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            out += c;
        }
    }
}

// Two uppercase digits per byte, high nibble first: the bytes 0x41 0x0A become "410A".
std::string hexOf(std::string_view bytes) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char byte : bytes) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0x0F];
    }
    return hex;
}

// Length alone does not decide. Sixty-four characters that are not all hex fail the validator, so
// they are written with the passPhrase key type.
bool isHexKey(std::string_view passphrase) {
    return passphrase.size() == kHexKeyLength && IsWifiPassphrase(passphrase);
}

void appendElement(std::string& out, std::string_view tag, std::string_view text) {
    out += '<';
    out += tag;
    out += '>';
    appendEscaped(out, text);
    out += "</";
    out += tag;
    out += '>';
}

} // namespace

std::string BuildWifiProfile(std::string_view name, std::string_view passphrase) {
    // A name that is not printable ASCII is given by its bytes alone, in hex.
    const bool textName = isPrintableASCII(name);
    // A name that is not printable also uses its hex as the profile name, so the name element
    // never carries raw bytes.
    const std::string profileName = textName ? std::string(name) : hexOf(name);
    std::string xml = "<?xml version=\"1.0\"?>"
                      "<WLANProfile xmlns=\"http://www.microsoft.com/networking/WLAN/profile/v1\">";
    appendElement(xml, "name", profileName);
    xml += "<SSIDConfig><SSID>";
    appendElement(xml, "hex", hexOf(name));
    if (textName)
        appendElement(xml, "name", name);
    xml += "</SSID></SSIDConfig>"
           "<connectionType>ESS</connectionType>"
           "<connectionMode>manual</connectionMode>"
           "<autoSwitch>false</autoSwitch>"
           "<MSM><security><authEncryption>"
           "<authentication>WPA2PSK</authentication><encryption>AES</encryption>"
           "<useOneX>false</useOneX></authEncryption><sharedKey>";
    appendElement(xml, "keyType", isHexKey(passphrase) ? "networkKey" : "passPhrase");
    // The key material is written in plain text, not as an encrypted blob.
    appendElement(xml, "protected", "false");
    appendElement(xml, "keyMaterial", passphrase);
    xml += "</sharedKey></security></MSM></WLANProfile>";
    return xml;
}

} // namespace server
