/*
 * Builds what the settings page shows for pairing and status. The pairing payload is compact JSON
 * of id, key and name. The link carries that payload as URL-safe base64 after the fragment marker.
 * The QR code of the link is drawn as an SVG path. build_state_json gathers these with the app
 * state into one object.
 */
#include "core/page_state.h"

#include <cstdint>
#include <exception>
#include <span>
#include <vector>

#include <qrcodegen/qrcodegen.hpp>

#include "core/app_state.h"
#include "core/base64.h"
#include "core/os.h"
#include "core/product.h"
#include "core/settings.h"

namespace vorlix {

std::string pairing_payload(const Settings& s) {
  return compact_json(Json{{"i", s.id}, {"k", s.key}, {"n", s.name}});
}

std::string pairing_link(const Settings& s) {
  const std::string payload = pairing_payload(s);
  // base64_url takes bytes, so the UTF-8 text is viewed as unsigned bytes without a copy.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(payload.data());
  return "https://" + std::string(kMakerHost) +
         "/vorlix-remote/#add=" + base64_url(std::span(bytes, payload.size()));
}

std::string qr_svg(std::string_view text) {
  using qrcodegen::QrCode;
  using qrcodegen::QrSegment;
  std::optional<QrCode> qr;
  try {
    const std::string owned(text);
    // makeSegments reads a C string; a text with NUL goes in as raw bytes.
    const std::vector<QrSegment> segments =
        owned.find('\0') == std::string::npos
            ? QrSegment::makeSegments(owned.c_str())
            : std::vector<QrSegment>{
                  QrSegment::makeBytes(std::vector<std::uint8_t>(owned.begin(), owned.end()))};
    // Mask -1 lets the encoder choose the mask; false keeps the level at M instead of raising it
    // when the chosen version has room.
    qr = QrCode::encodeSegments(segments, QrCode::Ecc::MEDIUM, QrCode::MIN_VERSION,
                                QrCode::MAX_VERSION, -1, false);
  } catch (const std::exception&) {  // data_too_long, or anything else the encoder throws
    return "";
  }

  // n is the module count per side, 21 for version 1 up to 177 for version 40.
  const int n = qr->getSize();
  // Module size in pixels is ceil(190 / n), so the image is at least about 190 pixels wide: n = 21
  // gives u = 10 and 210 pixels, and n = 25 gives u = 8 and 200 pixels.
  const int u = std::max(1, (190 + n - 1) / n);
  const std::string size = std::to_string(u * n);
  const std::string module = std::to_string(u);
  std::string svg = "<?xml version=\"1.0\" standalone=\"yes\"?>";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + size +
         "\" height=\"" + size + "\" viewBox=\"0 0 " + size + " " + size +
         "\" shape-rendering=\"crispEdges\">";
  svg += "<rect x=\"0\" y=\"0\" width=\"" + size + "\" height=\"" + size + "\" fill=\"#ffffff\"/>";
  svg += "<path fill=\"#000000\" d=\"";
  for (int row = 0; row < n; ++row) {
    for (int col = 0; col < n; ++col) {
      // getModule takes x (column) first, then y (row).
      if (!qr->getModule(col, row)) continue;
      const std::string x = std::to_string(col * u);
      const std::string y = std::to_string(row * u);
      // Each dark module is a closed u × u square: move to its top-left corner, right by u, down
      // by u, back to x, then up to y.
      svg += "M" + x + " " + y + "h" + module + "v" + module + "H" + x + "V" + y;
    }
  }
  svg += "\"/></svg>";
  return svg;
}

Json build_state_json(const AppInner& inner, Os& os) {
  // The link is built once so that pairUrl and the QR code always show the same text.
  const std::string link = pairing_link(inner.settings);
  // nlohmann's object is a std::map, so the text lists the members by name
  // whatever order they are set in here.
  return Json{
      {"autostart", os.autostart_enabled()},
      {"awake", inner.settings.awake.value_or(true)},
      {"clients", inner.clients},
      {"error", inner.error},
      {"name", inner.settings.name},
      {"names", inner.names},
      {"pairUrl", link},
      {"qr", qr_svg(link)},
      {"quality", inner.settings.quality},
      {"status", inner.status},
  };
}

}  // namespace vorlix
