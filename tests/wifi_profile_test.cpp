// The Native Wifi profile of the unit's network, built from a name and a passphrase, and the
// passphrases a join takes. Platform-free, so it runs on Linux and (under Wine) as Windows code.
#include <platform/wifi_join.hpp>
#include <platform/wifi_profile.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

using server::BuildWifiProfile;
using server::IsWifiPassphrase;

// The text of the first <tag> in `xml` from `from` on; "<absent>" when there is none.
std::string element(const std::string& xml, const std::string& tag, std::size_t from = 0) {
    const std::string open = "<" + tag + ">";
    const auto start = xml.find(open, from);
    if (start == std::string::npos)
        return "<absent>";
    const auto end = xml.find("</" + tag + ">", start);
    return xml.substr(start + open.size(), end - start - open.size());
}

// The SSID's own elements come after the profile's <name>.
std::string ssidElement(const std::string& xml, const std::string& tag) {
    return element(xml, tag, xml.find("<SSIDConfig>"));
}

TEST(WifiProfile, EscapesEveryMarkupCharacterAndGivesTheNameInHex) {
    const struct {
        std::string name;
        std::string passphrase;
        std::string profileName; // the profile's own <name>
        std::string ssidHex;
        std::string ssidName; // "<absent>" when the name is given in hex alone
        std::string keyType;
        std::string keyMaterial;
    } cases[] = {
        {"TORVIK-ATS", "sw0rdfish", "TORVIK-ATS", "544F5256494B2D415453", "TORVIK-ATS",
         "passPhrase", "sw0rdfish"},
        {"TORVIK-ATS", "a&b<c>d\"e'f", "TORVIK-ATS", "544F5256494B2D415453", "TORVIK-ATS",
         "passPhrase", "a&amp;b&lt;c&gt;d&quot;e&apos;f"},
        {"A&B", "]]><x>&amp;", "A&amp;B", "412642", "A&amp;B", "passPhrase",
         "]]&gt;&lt;x&gt;&amp;amp;"},
        {"<'\">", "12345678", "&lt;&apos;&quot;&gt;", "3C27223E", "&lt;&apos;&quot;&gt;",
         "passPhrase", "12345678"},
        {"Caf\xC3\xA9", "sw0rdfish", "436166C3A9", "436166C3A9", "<absent>", "passPhrase",
         "sw0rdfish"},
        {"TORVIK-ATS", std::string(64, 'a'), "TORVIK-ATS", "544F5256494B2D415453", "TORVIK-ATS",
         "networkKey", std::string(64, 'a')},
        {"TORVIK-ATS", "0123456789abcdefABCDEF0123456789abcdefABCDEF0123456789abcdef0123",
         "TORVIK-ATS", "544F5256494B2D415453", "TORVIK-ATS", "networkKey",
         "0123456789abcdefABCDEF0123456789abcdefABCDEF0123456789abcdef0123"},
        // 64 characters that are not all hex digits are no key, whatever they look like.
        {"TORVIK-ATS", std::string(63, 'a') + "g", "TORVIK-ATS", "544F5256494B2D415453",
         "TORVIK-ATS", "passPhrase", std::string(63, 'a') + "g"},
        {"TORVIK-ATS", std::string(63, '~'), "TORVIK-ATS", "544F5256494B2D415453", "TORVIK-ATS",
         "passPhrase", std::string(63, '~')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " / " + c.passphrase);
        const std::string xml = BuildWifiProfile(c.name, c.passphrase);
        EXPECT_EQ(element(xml, "name"), c.profileName);
        EXPECT_EQ(ssidElement(xml, "hex"), c.ssidHex);
        EXPECT_EQ(ssidElement(xml, "name"), c.ssidName);
        EXPECT_EQ(element(xml, "keyType"), c.keyType);
        EXPECT_EQ(element(xml, "keyMaterial"), c.keyMaterial);
        EXPECT_EQ(element(xml, "protected"), "false");
    }
}

TEST(WifiProfile, IsWPA2PersonalWithAESConnectedByHandOnly) {
    const std::string xml = BuildWifiProfile("TORVIK-ATS", "sw0rdfish");
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\"?>", 0), 0u);
    EXPECT_EQ(element(xml, "connectionType"), "ESS");
    EXPECT_EQ(element(xml, "connectionMode"), "manual");
    EXPECT_EQ(element(xml, "autoSwitch"), "false");
    EXPECT_EQ(element(xml, "authentication"), "WPA2PSK");
    EXPECT_EQ(element(xml, "encryption"), "AES");
    EXPECT_EQ(element(xml, "useOneX"), "false");
    EXPECT_NE(xml.find("xmlns=\"http://www.microsoft.com/networking/WLAN/profile/v1\""),
              std::string::npos);
    // Only the passphrase's own element holds it.
    EXPECT_EQ(xml.find("sw0rdfish"), xml.find("<keyMaterial>") + 13);
    EXPECT_EQ(xml.find("sw0rdfish", xml.find("sw0rdfish") + 1), std::string::npos);
}

TEST(WifiPassphrase, TakesEightToSixtyThreePrintableCharactersOrSixtyFourHexDigits) {
    const struct {
        std::string passphrase;
        bool taken;
    } cases[] = {
        {"", false},
        {"1234567", false},
        {"12345678", true},
        {std::string(63, 'x'), true},
        {std::string(64, 'x'), false},
        {std::string(64, 'f'), true},
        {std::string(64, 'F'), true},
        {std::string(65, 'f'), false},
        {std::string(65, 'x'), false},
        {"quote\"s and 'single' <angle> & amp", true},
        {" leading and trailing ", true},
        {"tab\there", false},
        {std::string("nul\0inside", 10), false},
        {"line\nfeed", false},
        {"caf\xC3\xA9-password", false},
        {"del\x7F-password", false},
        {std::string(70000, 'a'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.passphrase.substr(0, 80));
        EXPECT_EQ(IsWifiPassphrase(c.passphrase), c.taken);
    }
}

} // namespace
