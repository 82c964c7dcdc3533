/*
 * Renders the QR code SVG made by qr_svg for several texts into a PNG with rsvg-convert, then
 * decodes it with zbarimg to check that the text comes back exactly. For most cases it also checks
 * the width stated in the SVG. run captures a shell command's output, and png_width reads a PNG's
 * width from its header. Each pass writes its files into one TempFolder, which removes itself at
 * the end.
 */
#include <cstdio>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include "core/page_state.h"
#include "core/settings.h"
#include "linux/temp_env.h"

namespace vorlix {
namespace {

// Runs the command through popen and collects everything it prints, 4096 bytes at a time, until
// fread returns 0. It returns an empty string if popen fails, and pclose runs when pipe leaves
// scope.
std::string run(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) return "";
  std::string out;
  char buffer[4096];
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get()))
    out.append(buffer, n);
  return out;
}

std::uint32_t png_width(const std::filesystem::path& png) {
  std::ifstream in(png, std::ios::binary);
  unsigned char header[24] = {};
  in.read(reinterpret_cast<char*>(header), sizeof header);
  // The 8-byte PNG signature and the IHDR chunk's length and type come first, so bytes 16 to 19
  // hold the big-endian width.
  return (header[16] << 24) | (header[17] << 16) | (header[18] << 8) | header[19];
}

// Renders the SVG as it is (plus a white quiet zone around it, which the
// settings page gives it) and reads it back with a real decoder.
TEST(QrRoundTrip, DecoderReadsBackTheTextAtTheStatedSize) {
  struct Case {
    std::string text;
    int size;  // S
  };
  const Settings paired = {"qd-remote-abcdefghijkmnpqrst", "ABCDEFGHJKLMNPQRSTUVWXYZ23456789",
                           "Mein PC", "mid", std::nullopt};
  // The name holds non-ASCII bytes, quotes, a newline and 300 'w', so the link's size is not
  // pinned down here and the case uses 0 to skip the size check.
  const Settings unusual = {"qd-remote-x", "k", "B\xC3\xBCro \"PC\"\n" + std::string(300, 'w'),
                            "mid", std::nullopt};
  const Case cases[] = {
      {pairing_link(paired), 212},  // 162 bytes: version 9
      {pairing_link(unusual), 0},   // size not checked
      {"A", 210},
      {std::string(200, 'a'), 228},
  };
  testing::TempFolder temp;
  for (const auto& c : cases) {
    const std::string svg = qr_svg(c.text);
    ASSERT_FALSE(svg.empty());
    const auto svg_file = temp.path() / "qr.svg";
    const auto png_file = temp.path() / "qr.png";
    { std::ofstream(svg_file) << svg; }
    // Takes the first width attribute; stoi stops at the closing quote, so width="212" gives 212.
    const int s = std::stoi(svg.substr(svg.find("width=\"") + 7));
    if (c.size != 0) {
      EXPECT_EQ(s, c.size);
    }
    // Adds a 40-pixel white border on every side: page = s + 80, with the image drawn at left 40
    // and top 40.
    const int page = s + 80;
    ASSERT_EQ(std::system(("rsvg-convert -b white --page-width " + std::to_string(page) +
                           " --page-height " + std::to_string(page) + " --left 40 --top 40 -o " +
                           png_file.string() + " " + svg_file.string() + " 2>/dev/null")
                              .c_str()),
              0);
    EXPECT_EQ(png_width(png_file), static_cast<std::uint32_t>(page));
    // zbarimg --raw prints the decoded text followed by a newline; a failure message shows only
    // the first 60 characters.
    EXPECT_EQ(run("zbarimg -q --raw " + png_file.string() + " 2>/dev/null"), c.text + "\n")
        << c.text.substr(0, 60);
  }
}

}  // namespace
}  // namespace vorlix
