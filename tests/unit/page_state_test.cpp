/*
 * Checks the pairing link and the state object the settings page receives. The link carries the
 * compact JSON payload of id, key and name as unpadded URL-safe Base64 in its fragment. The state
 * is ten members in name order, serialized without blanks. qr_svg draws a QR symbol whose module
 * size follows the symbol size, and gives an empty string when the text does not fit.
 */
#include "core/page_state.h"

#include <gtest/gtest.h>

#include "core/app_state.h"
#include "core/product.h"
#include "core/settings.h"
#include "support/fake_os.h"
#include "support/test_app.h"

namespace vorlix {
namespace {

// The link for the test settings; its 89-byte payload becomes 119 Base64 characters.
constexpr std::string_view kLink89 =
    "https://vorlixstudio.de/vorlix-remote/#add="
    "eyJpIjoicWQtcmVtb3RlLWFiY2RlZmdoaWprbW5wcXJzdCIsImsiOiJBQkNERUZHSEpLTE1OUFFSU1RVVldYWVoyMzQ1Nj"
    "c4OSIsIm4iOiJNZWluIFBDIn0";

TEST(PairingLink, CarriesTheCompactPayloadInUrlSafeBase64) {
  const Settings s = testing::test_settings();
  EXPECT_EQ(
      pairing_payload(s),
      R"({"i":"qd-remote-abcdefghijkmnpqrst","k":"ABCDEFGHJKLMNPQRSTUVWXYZ23456789","n":"Mein PC"})");
  EXPECT_EQ(pairing_payload(s).size(), 89u);
  ASSERT_EQ(std::string(kMakerHost), "vorlixstudio.de");
  EXPECT_EQ(pairing_link(s), kLink89);
  // This is the length after the five characters of "#add=": 89 bytes are 29 groups of three (116
  // characters) plus two bytes (3 characters), and no padding follows, so 119.
  EXPECT_EQ(pairing_link(s).size() - pairing_link(s).find("#add=") - 5, 119u);
}

TEST(PairingLink, EscapesAndUtf8InTheName) {
  // Members come in the order id, key, name, quality, awake; the name holds a two-byte UTF-8
  // character, quotes and a newline.
  const Settings s = {"x", "y", "B\xC3\xBCro \"1\"\n", "mid", std::nullopt};
  // Quote and newline are escaped, while the UTF-8 bytes pass through as they are.
  EXPECT_EQ(pairing_payload(s), "{\"i\":\"x\",\"k\":\"y\",\"n\":\"B\xC3\xBCro \\\"1\\\"\\n\"}");
  EXPECT_EQ(pairing_link(s),
            "https://vorlixstudio.de/vorlix-remote/#add="
            "eyJpIjoieCIsImsiOiJ5IiwibiI6IkLDvHJvIFwiMVwiXG4ifQ");
}

TEST(PageState, TextHasTheTenMembersInNameOrderCompactly) {
  testing::FakeOs os;
  os.autostart = true;
  AppInner inner;
  inner.settings = testing::test_settings();
  inner.settings.awake = false;
  inner.settings.quality = "high";
  inner.clients = 2;
  inner.names = {"Annas iPhone", "B\xC3\xA4r \"2\""};
  inner.error = "Fehler\n";
  inner.status = "online";
  const std::string qr = qr_svg(kLink89);
  ASSERT_FALSE(qr.empty());
  EXPECT_EQ(compact_json(build_state_json(inner, os)),
            "{\"autostart\":true,\"awake\":false,\"clients\":2,\"error\":\"Fehler\\n\","
            "\"name\":\"Mein PC\",\"names\":[\"Annas iPhone\",\"B\xC3\xA4r \\\"2\\\"\"],"
            "\"pairUrl\":\"" +
                std::string(kLink89) + "\",\"qr\":" + js_string(qr) +
                ",\"quality\":\"high\",\"status\":\"online\"}");
}

TEST(PageState, DefaultsOfAFreshStart) {
  testing::FakeOs os;
  AppInner inner;
  inner.settings = testing::test_settings();
  inner.settings.name = "  PC  ";  // shown as stored
  const std::string text = compact_json(build_state_json(inner, os));
  // With the test settings and a fresh AppInner, the page shows autostart false, awake true, no
  // clients, an empty error and status starting; the QR member in between is not checked.
  EXPECT_TRUE(text.starts_with(R"({"autostart":false,"awake":true,"clients":0,"error":"",)"
                               R"("name":"  PC  ","names":[],"pairUrl":")"))
      << text;
  EXPECT_TRUE(text.ends_with(R"(","quality":"mid","status":"starting"})")) << text;
}

TEST(PageState, LinkTooLongForAQrCodeStillGivesTheOtherMembers) {
  testing::FakeOs os;
  AppInner inner;
  inner.settings = testing::test_settings();
  // 2400 bytes of name push the link past the 2331 bytes the largest QR symbol holds.
  inner.settings.name = std::string(2400, 'x');
  const Json state = build_state_json(inner, os);
  EXPECT_EQ(state.size(), 10u);
  // The QR member stays present but empty, so the page still gets all ten members.
  EXPECT_EQ(state["qr"], "");
  EXPECT_EQ(state["pairUrl"], pairing_link(inner.settings));
}

TEST(QrSvg, PiecesAndModuleSizeFollowTheSymbolSize) {
  struct Case {
    std::string text;
    int n, u;
  };
  // n is the number of modules per side (4 × version + 17) and u the module size; the image is n ×
  // u wide.
  const Case cases[] = {
      {"A", 21, 10},                     // version 1: S 210
      {std::string(200, 'a'), 57, 4},    // version 10 (bytes, level M holds 213): S 228
      {std::string(180, 'a'), 53, 4},    // version 9: S 212
      {std::string(2331, 'a'), 177, 2},  // version 40, full
  };
  for (const auto& c : cases) {
    const std::string svg = qr_svg(c.text);
    const std::string s = std::to_string(c.n * c.u);
    const std::string u = std::to_string(c.u);
    // After a white background rectangle, the path starts with the two top-left modules, which are
    // dark in every symbol as part of the finder pattern: squares of side u at x 0 and x u.
    EXPECT_TRUE(svg.starts_with(
        "<?xml version=\"1.0\" standalone=\"yes\"?><svg xmlns=\"http://www.w3.org/2000/svg\" "
        "version=\"1.1\" width=\"" +
        s + "\" height=\"" + s + "\" viewBox=\"0 0 " + s + " " + s +
        "\" shape-rendering=\"crispEdges\"><rect x=\"0\" y=\"0\" width=\"" + s + "\" height=\"" +
        s + "\" fill=\"#ffffff\"/><path fill=\"#000000\" d=\"M0 0h" + u + "v" + u + "H0V0M" + u +
        " 0h" + u + "v" + u + "H" + u + "V0"))
        << c.n << ": " << svg.substr(0, 400);
    EXPECT_TRUE(svg.ends_with("\"/></svg>"));
  }
  EXPECT_EQ(qr_svg(std::string(2332, 'a')), "");  // one byte more than version 40 holds
}

}  // namespace
}  // namespace vorlix
