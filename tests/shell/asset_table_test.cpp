/*
 * Tests AssetTable and serve_asset in two ways: against small tables built here from
 * Brotli-compressed bytes, and against the table embedded in the program, compared with the source
 * files. TestTable owns the bytes and the key index that its entries refer to, so it must stay
 * alive while any table it hands out is used. The tests cover path fallbacks and content types,
 * corrupt or cut entries, exact key matching, and the script hash reported for each page.
 */
#include "assets/asset_table.h"

#include <brotli/encode.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fstream>
#include <sstream>
#include <string>

#include "assets/asset_serving.h"

namespace vorlix {
namespace {

using ::testing::ElementsAre;

std::string text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

std::vector<std::uint8_t> brotli(std::string_view plain) {
  // The buffer gets the encoder's worst-case size plus slack; BrotliEncoderCompress writes the
  // real length back into size, and out is then trimmed to it.
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(plain.size()) + 16);
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                                    reinterpret_cast<const std::uint8_t*>(plain.data()), &size,
                                    out.data()));
  out.resize(size);
  return out;
}

// A small table of our own, with its index built the way the generator does.
class TestTable {
 public:
  explicit TestTable(std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files)
      : files_(std::move(files)) {
    std::vector<std::string_view> keys;
    for (const auto& [key, stored] : files_) {
      entries_.push_back({key, stored});
      keys.push_back(key);
    }
    index_ = *build_key_index(keys);
  }
  // The table is built from entries_ and a view of index_, so the TestTable must outlive it.
  AssetTable table() const { return AssetTable({entries_, index_.view(), {}, {}, {}}); }

 private:
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files_;
  std::vector<AssetEntry> entries_;
  BuiltIndex index_;
};

// Starts with the PNG signature; the same bytes are stored as /pic.svg to show that an SVG name is
// never overridden by sniffing.
const std::string kPng = "\x89PNG\r\n\x1a\n rest of a picture";
const std::string kWoff = "wOFF rest of a font";

TestTable serving_fixture() {
  return TestTable({
      {"/index.html", brotli("<p>settings")},
      {"/docs.html", brotli("<p>docs")},
      {"/guide/index.html", brotli("<p>guide")},
      {"/img.png", brotli(kPng)},
      {"/font.woff", brotli(kWoff)},
      {"/app.js", brotli("let a;")},
      {"/pic.svg", brotli(kPng)},
      {"/data.bin", brotli("plain")},
      {"/broken.png", {0x1b, 0xff, 0xff, 0x00, 0x42}},
  });
}

TEST(AssetServing, FallbacksAndContentTypes) {
  const TestTable fixture = serving_fixture();
  const AssetTable table = fixture.table();
  struct Case {
    std::string path, key, type;
  };
  // Each case gives the requested path, the key expected to be served and its content type.
  const Case cases[] = {
      {"", "/index.html", "text/html"},
      {"/", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"/docs", "/docs.html", "text/html"},
      {"/guide", "/guide/index.html", "text/html"},
      {"/guide/", "/guide/index.html", "text/html"},
      {"/missing.png", "/index.html", "text/html"},  // unknown files get the settings page
      {"/Index.html", "/index.html", "text/html"},   // through the last fallback, not a match
      {"/broken.png", "/index.html", "text/html"},   // an entry that does not decode
      {"/img.png", "/img.png", "image/png"},
      {"/font.woff", "/font.woff", "application/font-woff"},  // the signature beats the name
      {"/app.js", "/app.js", "text/javascript"},
      {"//app.js", "/app.js", "text/javascript"},
      {"/pic.svg", "/pic.svg", "image/svg+xml"},  // an SVG is never sniffed
      {"/data.bin", "/data.bin", "application/octet-stream"},
  };
  for (const auto& c : cases) {
    const auto served = serve_asset(table, c.path);
    ASSERT_TRUE(served.has_value()) << c.path;
    EXPECT_EQ(served->key, c.key) << c.path;
    EXPECT_EQ(served->content_type, c.type) << c.path;
  }
  EXPECT_EQ(text(serve_asset(table, "/guide")->bytes), "<p>guide");
}

TEST(AssetTable, CorruptOrCutEntriesAnswerNothing) {
  // Five thousand x's and a tail; halving the compressed stream leaves it unfinished, and trailing
  // gets one extra byte after a complete stream. Both must answer nullopt, like garbage and an
  // empty entry.
  std::vector<std::uint8_t> cut = brotli(std::string(5000, 'x') + "tail");
  cut.resize(cut.size() / 2);
  std::vector<std::uint8_t> trailing = brotli("whole");
  trailing.push_back(0x00);
  const TestTable fixture({
      {"/garbage", {0x1b, 0xff, 0xff, 0x00, 0x42}},
      {"/cut", cut},
      {"/trailing", trailing},
      {"/empty", {}},
      {"/fine", brotli("fine")},
  });
  const AssetTable table = fixture.table();
  for (const char* key : {"/garbage", "/cut", "/trailing", "/empty"}) {
    EXPECT_EQ(table.get(key), std::nullopt) << key;
  }
  EXPECT_EQ(text(*table.get("/fine")), "fine");
  // Nothing at all to answer with: not even the settings page.
  EXPECT_EQ(serve_asset(table, "/garbage"), std::nullopt);
}

// ---- the table built into the program ----

std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// What the program must answer for a key: the source file, with the maker's
// host put into the pages.
std::string expected_file(std::string_view key) {
  // The source checkout's path comes from the VORLIX_SOURCE_DIR macro; the library is read from
  // node_modules, and every other key from dist.
  const std::string source = std::string(VORLIX_SOURCE_DIR);
  std::string bytes = key == "/peerjs.min.js"
                          ? read(source + "/node_modules/peerjs/dist/peerjs.min.js")
                          : read(source + "/dist" + std::string(key));
  if (key.ends_with(".html")) {
    for (auto at = bytes.find("@MAKER_HOST@"); at != std::string::npos;
         at = bytes.find("@MAKER_HOST@")) {
      // Replaces each 12-character @MAKER_HOST@ with VORLIX_TEST_MAKER_HOST, searching again from
      // the start after each replacement.
      bytes.replace(at, 12, VORLIX_TEST_MAKER_HOST);
    }
  }
  return bytes;
}

TEST(EmbeddedAssets, SevenEntriesInStoredOrderDecodingToTheirFiles) {
  const AssetTable table(embedded_asset_data());
  std::vector<std::string> keys;
  for (const AssetEntry& entry : table.iterate()) {
    keys.emplace_back(entry.key);
    // iterate hands out the stored bytes: they decode to the file.
    EXPECT_FALSE(entry.stored.empty());
    const auto decoded = table.get(entry.key);
    ASSERT_TRUE(decoded.has_value()) << entry.key;
    EXPECT_EQ(text(*decoded), expected_file(entry.key)) << entry.key;
  }
  // The order checked is the stored order that iterate yields, not alphabetical.
  EXPECT_THAT(keys, ElementsAre("/host.html", "/peerjs.min.js", "/benzin-400.woff",
                                "/benzin-800.woff", "/index.html", "/mark.png", "/logo.png"));
}

TEST(EmbeddedAssets, KeysMatchExactly) {
  const AssetTable table(embedded_asset_data());
  // Near misses in case, leading or trailing slashes, a missing extension, the empty key and the
  // bare root: get does no fallback, so each must miss.
  for (const char* key :
       {"/Index.html", "index.html", "//index.html", "/index.html/", "/index", "", "/"}) {
    EXPECT_EQ(table.get(key), std::nullopt) << key;
  }
}

TEST(EmbeddedAssets, EveryPageHasJustTheLibrarysScriptHash) {
  const AssetTable table(embedded_asset_data());
  const std::string library = expected_file("/peerjs.min.js");
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  ASSERT_TRUE(EVP_Digest(library.data(), library.size(), digest, &length, EVP_sha256(), nullptr));
  unsigned char encoded[64] = {};
  EVP_EncodeBlock(encoded, digest, static_cast<int>(length));
  // SHA-256 gives 32 bytes, which base64-encode to 44 characters; with "'sha256-" in front and a
  // closing quote, that makes 53.
  const std::string hash = "'sha256-" + std::string(reinterpret_cast<char*>(encoded)) + "'";
  ASSERT_EQ(hash.size(), 53u);

  // Even "/nothing", which has no page, must report exactly the library's hash.
  for (const char* page : {"/index.html", "/host.html", "/nothing"}) {
    EXPECT_THAT(table.script_hashes(page), ElementsAre(hash)) << page;
  }
}

}  // namespace
}  // namespace vorlix
