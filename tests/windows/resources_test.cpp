// The executable's resources and the window icon read from them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/window_icon.h"
#include "platform/windows/dib_info.h"
#include "platform/windows/handles.h"
#include "platform/windows/icon_pixels.h"
#include "platform/windows/run_value.h"

namespace vorlix {
namespace {

// Every resource lookup below asks for its resource in this language.
constexpr WORD kEnglishUs = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
// The wide forms of RT_ICON, RT_GROUP_ICON and RT_MANIFEST.
const wchar_t* const kIconType = MAKEINTRESOURCEW(3);
const wchar_t* const kIconGroupType = MAKEINTRESOURCEW(14);
const wchar_t* const kManifestType = MAKEINTRESOURCEW(24);

// Returns the raw bytes of one resource of the running executable (a null module handle), or an
// empty view when FindResourceExW finds none; the view points into the loaded image, so callers
// copy nothing and free nothing.
std::string_view resource_bytes(const wchar_t* type, const wchar_t* name) {
  const HRSRC found = FindResourceExW(nullptr, type, name, kEnglishUs);
  // Stopping here keeps LoadResource and SizeofResource from getting a null handle, and the empty
  // view then fails the size checks in the callers.
  if (found == nullptr) return {};
  const HGLOBAL loaded = LoadResource(nullptr, found);
  return {static_cast<const char*>(LockResource(loaded)), SizeofResource(nullptr, found)};
}

// Reads the group directory by hand: a 6-byte header of three WORDs (reserved, type, count), then
// one 14-byte entry per image, each naming an RT_ICON resource by its id.
TEST(Resources, IconGroupHoldsSixPngImages) {
  const std::string_view group = resource_bytes(kIconGroupType, MAKEINTRESOURCEW(32512));
#pragma pack(push, 2)
  // Packing of 2 drops the padding a 4-byte DWORD would add at the end, so the entry is 14 bytes
  // rather than 16 and matches the bytes in the resource.
  struct Entry {
    BYTE width, height, colors, reserved;
    WORD planes, bit_count;
    DWORD bytes;
    WORD id;
  };
#pragma pack(pop)
  // Checked before the header is copied, so an empty view from a missing group fails here instead
  // of reading past its end.
  ASSERT_GE(group.size(), 6u);
  WORD header[3];
  std::memcpy(header, group.data(), sizeof header);
  // The type WORD is 1 for icons; a cursor group would hold 2.
  ASSERT_EQ(header[1], 1);  // icons
  ASSERT_EQ(header[2], 6);
  // With six entries the group must be exactly 6 + 6 × 14 = 90 bytes, so an extra or missing entry
  // fails here before the loop reads any entry.
  ASSERT_EQ(group.size(), 6 + 6 * sizeof(Entry));
  std::vector<int> sides;
  for (int i = 0; i < 6; ++i) {
    Entry entry;
    // Copied rather than cast because entry i starts at byte 6 + 14·i, which is not aligned for
    // the DWORD member.
    std::memcpy(&entry, group.data() + 6 + i * sizeof(Entry), sizeof entry);
    // A width byte of 0 stands for 256, since one byte cannot hold it.
    sides.push_back(entry.width == 0 ? 256 : entry.width);
    EXPECT_EQ(entry.width, entry.height);
    EXPECT_EQ(entry.bit_count, 32);
    const std::string_view image = resource_bytes(kIconType, MAKEINTRESOURCEW(entry.id));
    // The 8-byte PNG signature at the start of each image shows that every size is stored
    // PNG-compressed rather than as a bitmap.
    EXPECT_TRUE(image.starts_with("\x89PNG\r\n\x1a\n")) << "image " << i;
  }
  // The comparison is ordered, so the entries must also run from the smallest side to the largest.
  EXPECT_EQ(sides, (std::vector<int>{16, 24, 32, 48, 64, 256}));
}

// Manifest resource id 1 is the one the loader applies to the executable itself; the test looks
// for the common-controls dependency by its name, version and public key token.
TEST(Resources, ManifestAsksForCommonControlsSix) {
  const std::string_view manifest = resource_bytes(kManifestType, MAKEINTRESOURCEW(1));
  EXPECT_NE(manifest.find(R"(name="Microsoft.Windows.Common-Controls" version="6.0.0.0")"),
            std::string_view::npos)
      << manifest;
  EXPECT_NE(manifest.find(R"(publicKeyToken="6595b64144ccf1df")"), std::string_view::npos);
}

TEST(Resources, VersionBlockNamesTheProduct) {
  // Reads the version block from the executable file on disk, not from the mapped image.
  const std::wstring exe = win::executable_path().value();
  DWORD ignored = 0;
  // GetFileVersionInfoSizeW returns 0 for a file without a version resource, which leaves the
  // buffer empty and stops the test at the next check.
  std::vector<BYTE> block(GetFileVersionInfoSizeW(exe.c_str(), &ignored));
  ASSERT_FALSE(block.empty());
  ASSERT_TRUE(GetFileVersionInfoW(exe.c_str(), 0, static_cast<DWORD>(block.size()), block.data()));
  auto text = [&](const wchar_t* name) {
    void* value = nullptr;
    UINT length = 0;
    // The string table is looked up under language 0000 and code page 0x04b0, which is 1200,
    // UTF-16.
    const std::wstring path = std::wstring(L"\\StringFileInfo\\000004b0\\") + name;
    // A missing string yields an empty string, so a failure shows as a mismatch on that field
    // rather than a crash.
    if (!VerQueryValueW(block.data(), path.c_str(), &value, &length)) return std::wstring();
    return std::wstring(static_cast<const wchar_t*>(value));
  };
  EXPECT_EQ(text(L"ProductName"), L"Vorlix Remote");
  EXPECT_EQ(text(L"FileDescription"), L"Vorlix Remote");
  EXPECT_EQ(text(L"ProductVersion"), L"1.0.0");
  EXPECT_EQ(text(L"FileVersion"), L"1.0.0");
  EXPECT_EQ(text(L"CompanyName"), L"Vorlix Studio");
  EXPECT_NE(text(L"LegalCopyright").find(L"Vorlix Studio"), std::wstring::npos);

  void* fixed_raw = nullptr;
  UINT length = 0;
  // The root path returns the VS_FIXEDFILEINFO block with the binary version numbers.
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", &fixed_raw, &length));
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(fixed_raw);
  // The MS word holds the major part in its high half and the minor in its low half, so 1.0 is
  // 0x00010000; the LS word holds build and revision, here both 0.
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
  EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
}

TEST(DefaultWindowIcon, IsTheIconGroupAtTheLargeIconSize) {
  // The large-icon size is fixed at 32 here, the size default_window_icon is expected to pick from
  // the group.
  ASSERT_EQ(GetSystemMetrics(SM_CXICON), 32);
  const std::optional<WindowIcon> icon = default_window_icon();
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width, 32u);
  EXPECT_EQ(icon->height, 32u);
  // 32 × 32 pixels at 4 bytes each gives 4096.
  ASSERT_EQ(icon->rgba.size(), 4096u);
  bool any_alpha = false;
  // Alpha is every fourth byte from index 3; one non-zero value is enough to rule out a fully
  // transparent result.
  for (std::size_t i = 3; i < icon->rgba.size(); i += 4) any_alpha |= icon->rgba[i] != 0;
  EXPECT_TRUE(any_alpha);
}

// A 2 × 2 icon made from 32-bit colour pixels (blue, green, red, alpha; rows
// top-down) and a mask (true = white).
win::UniqueIcon make_icon(const std::vector<std::uint8_t>& bgra, const bool (&white)[4]) {
  // A 2 × 2 top-down 32-bit DIB section; bits receives a pointer to its 16 bytes of pixels.
  BITMAPINFO info = win::top_down_32bit_info(2, 2);
  void* bits = nullptr;
  const win::UniqueBitmap color(
      CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  // Copies the caller's bytes straight into the section, so bgra must hold no more than 16 bytes.
  std::memcpy(bits, bgra.data(), bgra.size());
  // Monochrome rows are padded to 16 bits; the leftmost pixel is the top bit.
  const BYTE mask_rows[4] = {static_cast<BYTE>((white[0] ? 0x80 : 0) | (white[1] ? 0x40 : 0)), 0,
                             static_cast<BYTE>((white[2] ? 0x80 : 0) | (white[3] ? 0x40 : 0)), 0};
  const win::UniqueBitmap mask(CreateBitmap(2, 2, 1, 1, mask_rows));
  // TRUE makes it an icon, so the two hot-spot fields are ignored.
  ICONINFO icon_info{TRUE, 0, 0, mask.get(), color.get()};
  return win::UniqueIcon(CreateIconIndirect(&icon_info));
}

// With the mask black, white, black, white: in the first case some alpha is non-zero, so every
// alpha byte is kept as given; in the second all are zero, so alpha becomes 255 at pixels 0 and 2
// (black mask) and 0 at pixels 1 and 3; both cases swap blue and red, turning 10, 20, 30 into 30,
// 20, 10.
TEST(IconPixels, SwapsToRgbaAndTakesAlphaFromTheImageOrElseFromTheMask) {
  const bool mask[4] = {false, true, false, true};
  const struct {
    const char* name;
    std::vector<std::uint8_t> bgra;
    std::vector<std::uint8_t> rgba;
  } cases[] = {
      {"alpha kept, even where the mask is white",
       {10, 20, 30, 255, 1, 2, 3, 128, 40, 50, 60, 7, 0, 0, 0, 0},
       {30, 20, 10, 255, 3, 2, 1, 128, 60, 50, 40, 7, 0, 0, 0, 0}},
      {"no alpha at all: opaque where the mask is black",
       {10, 20, 30, 0, 1, 2, 3, 0, 40, 50, 60, 0, 4, 5, 6, 0},
       {30, 20, 10, 255, 3, 2, 1, 0, 60, 50, 40, 255, 6, 5, 4, 0}},
  };
  for (const auto& c : cases) {
    const win::UniqueIcon icon = make_icon(c.bgra, mask);
    ASSERT_TRUE(icon) << c.name;
    const std::optional<WindowIcon> pixels = win::icon_pixels(icon.get(), 2, 2);
    ASSERT_TRUE(pixels) << c.name;
    EXPECT_EQ(pixels->rgba, c.rgba) << c.name;
    EXPECT_EQ(pixels->width, 2u);
    EXPECT_EQ(pixels->height, 2u);
  }
}

// A one-bit-per-pixel icon from CreateIcon; icon_pixels gives back nothing for it instead of
// converting it.
TEST(IconPixels, MonochromeIconsAreNotSupported) {
  const BYTE and_plane[4] = {0, 0, 0, 0};
  const BYTE xor_plane[4] = {0xC0, 0, 0x40, 0};
  const win::UniqueIcon icon(CreateIcon(nullptr, 2, 2, 1, 1, and_plane, xor_plane));
  ASSERT_TRUE(icon);
  EXPECT_FALSE(win::icon_pixels(icon.get(), 2, 2).has_value());
}

}  // namespace
}  // namespace vorlix
