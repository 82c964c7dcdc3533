// Plays the notification area's part for the program tests, so that they
// reach the program's own tray handlers without wine's routing of X clicks
// to a docked icon.
//   tray_driver icon CLASS MESSAGE ID EVENT...
//     posts each EVENT (lbuttondown, lbuttonup, rbuttondown, rbuttonup,
//     lbuttondblclk, mousemove) to the top-level window of CLASS as the
//     notification area reports a mouse event over an icon: MESSAGE (the
//     icon's callback message) with the icon's ID and the mouse message.
//   tray_driver menu CLASS [KEY...]
//     presses each KEY (home, end, up, down, return, escape) in the popup menu
//     that the process of that window has open, then waits until the menu has
//     closed: the last key must close it. Without keys it only asks whether a
//     menu is open.
// Exits 0 once done, else 1 with the reason on stderr ("no popup menu is
// open" when there is none).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <optional>
#include <span>

namespace {

struct Name {
  const wchar_t* name;
  UINT value;
};

constexpr Name kMouseMessages[] = {
    {L"lbuttondown", WM_LBUTTONDOWN},     {L"lbuttonup", WM_LBUTTONUP},
    {L"rbuttondown", WM_RBUTTONDOWN},     {L"rbuttonup", WM_RBUTTONUP},
    {L"lbuttondblclk", WM_LBUTTONDBLCLK}, {L"mousemove", WM_MOUSEMOVE},
};
constexpr Name kKeys[] = {
    {L"home", VK_HOME}, {L"end", VK_END},       {L"up", VK_UP},
    {L"down", VK_DOWN}, {L"return", VK_RETURN}, {L"escape", VK_ESCAPE},
};

std::optional<UINT> lookup(std::span<const Name> names, const wchar_t* name) {
  for (const Name& entry : names) {
    if (std::wcscmp(entry.name, name) == 0) return entry.value;
  }
  return std::nullopt;
}

int fail(const char* reason) {
  std::fprintf(stderr, "tray_driver: %s\n", reason);
  return 1;
}

// The visible popup menu (class #32768) of the process, if one is open.
HWND open_menu(DWORD process) {
  for (HWND menu = FindWindowExW(nullptr, nullptr, L"#32768", nullptr); menu != nullptr;
       menu = FindWindowExW(nullptr, menu, L"#32768", nullptr)) {
    DWORD owner = 0;
    GetWindowThreadProcessId(menu, &owner);
    if (owner == process && IsWindowVisible(menu)) return menu;
  }
  return nullptr;
}

int post_icon_events(HWND target, int argc, wchar_t** argv) {
  const auto message = static_cast<UINT>(std::wcstoul(argv[3], nullptr, 0));
  const auto id = static_cast<WPARAM>(std::wcstoul(argv[4], nullptr, 0));
  for (int i = 5; i < argc; ++i) {
    const auto mouse = lookup(kMouseMessages, argv[i]);
    if (!mouse) return fail("unknown mouse event");
    if (!PostMessageW(target, message, id, static_cast<LPARAM>(*mouse))) {
      return fail("the event cannot be posted");
    }
  }
  return 0;
}

int press_menu_keys(HWND target, int argc, wchar_t** argv) {
  DWORD process = 0;
  GetWindowThreadProcessId(target, &process);
  const HWND menu = open_menu(process);
  if (menu == nullptr) return fail("no popup menu is open");
  if (argc == 3) return 0;
  for (int i = 3; i < argc; ++i) {
    const auto key = lookup(kKeys, argv[i]);
    if (!key) return fail("unknown key");
    const auto scan = static_cast<LPARAM>(MapVirtualKeyW(*key, MAPVK_VK_TO_VSC)) << 16;
    PostMessageW(menu, WM_KEYDOWN, *key, 1 | scan);
    PostMessageW(menu, WM_KEYUP, *key, 1 | scan | (LPARAM{3} << 30));
  }
  // The menu window lives on after the menu closes; it only hides.
  for (int waited = 0; open_menu(process) == menu; waited += 20) {
    if (waited > 10'000) return fail("the menu is still open");
    Sleep(20);
  }
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const bool icon = argc >= 6 && std::wcscmp(argv[1], L"icon") == 0;
  const bool menu = argc >= 3 && std::wcscmp(argv[1], L"menu") == 0;
  if (!icon && !menu) return fail("usage: icon CLASS MESSAGE ID EVENT... | menu CLASS [KEY...]");
  const HWND target = FindWindowW(argv[2], nullptr);
  if (target == nullptr) return fail("no window of that class");
  return icon ? post_icon_events(target, argc, argv) : press_menu_keys(target, argc, argv);
}
