#include "platform/linux/input_x11.h"

// gtest before Xlib: Xlib's macros (None, Bool, Status) break gtest's headers.
#include <gtest/gtest.h>

#include <X11/XF86keysym.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/input.h"

namespace vorlix {
namespace {

struct Seen {
  enum Kind { key_down, key_up, button_down, button_up, motion } kind;
  unsigned long detail;  // keysym (with the event's modifiers applied) or button
  int x = 0;
  int y = 0;
  bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Seen& s) {
  return os << "{" << s.kind << ", 0x" << std::hex << s.detail << std::dec << ", " << s.x << ","
            << s.y << "}";
}

Seen key_down(unsigned long keysym) { return {Seen::key_down, keysym}; }
Seen key_up(unsigned long keysym) { return {Seen::key_up, keysym}; }
Seen press(unsigned b, int x, int y) { return {Seen::button_down, b, x, y}; }
Seen release(unsigned b, int x, int y) { return {Seen::button_up, b, x, y}; }

// A focused window over the whole screen on a connection of its own, which
// records what reaches it the way an application would see it.
class TestWindow {
 public:
  TestWindow() : display_(XOpenDisplay(nullptr)) {
    if (!display_) return;
    Display* d = display_.get();
    const Window root = DefaultRootWindow(d);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                            PointerMotionMask | StructureNotifyMask;
    window_ = XCreateWindow(d, root, 0, 0, DisplayWidth(d, DefaultScreen(d)),
                            DisplayHeight(d, DefaultScreen(d)), 0, CopyFromParent, InputOutput,
                            CopyFromParent, CWOverrideRedirect | CWEventMask, &attributes);
    XMapRaised(d, window_);
    XEvent e;
    do XNextEvent(d, &e);
    while (e.type != MapNotify);
    XSetInputFocus(d, window_, RevertToParent, CurrentTime);
    XSync(d, False);
  }

  Display* display() { return display_.get(); }

  // Everything that arrived so far. The sink syncs its own connection after
  // each list, so a round trip here brings in all its events.
  std::vector<Seen> take() {
    Display* d = display_.get();
    XSync(d, False);
    std::vector<Seen> seen;
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      switch (e.type) {
        case MappingNotify:
          XRefreshKeyboardMapping(&e.xmapping);
          break;
        case KeyPress:
        case KeyRelease: {
          char text[16];
          KeySym keysym = NoSymbol;
          XLookupString(&e.xkey, text, sizeof text, &keysym, nullptr);
          seen.push_back({e.type == KeyPress ? Seen::key_down : Seen::key_up, keysym});
          break;
        }
        case ButtonPress:
        case ButtonRelease:
          seen.push_back({e.type == ButtonPress ? Seen::button_down : Seen::button_up,
                          e.xbutton.button, e.xbutton.x_root, e.xbutton.y_root});
          break;
        case MotionNotify:
          seen.push_back({Seen::motion, 0, e.xmotion.x_root, e.xmotion.y_root});
          break;
        default:
          break;
      }
    }
    return seen;
  }

  std::vector<unsigned long> pressed_keysyms() {
    std::vector<unsigned long> keysyms;
    for (const Seen& s : take()) {
      if (s.kind == Seen::key_down) keysyms.push_back(s.detail);
    }
    return keysyms;
  }

  std::pair<int, int> pointer() {
    Window root_return = 0, child = 0;
    int x = 0, y = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(display(), DefaultRootWindow(display()), &root_return, &child, &x, &y, &wx, &wy,
                  &mask);
    return {x, y};
  }

 private:
  struct Closer {
    void operator()(Display* d) const { XCloseDisplay(d); }
  };
  std::unique_ptr<Display, Closer> display_;
  Window window_ = 0;
};

class X11InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(window_.display(), nullptr) << "no X display";
    window_.take();
  }

  void inject(const char* json) { handle_input(mouse_down_, Json::parse(json), input_); }

  TestWindow window_;
  X11Input input_;
  bool mouse_down_ = false;
};

TEST_F(X11InputTest, AbsoluteMovesLandOnTheRecordedPixel) {
  move_cursor_to(input_, 300, 200);
  EXPECT_EQ(window_.take(), std::vector<Seen>{(Seen{Seen::motion, 0, 300, 200})});
  Point core;
  ASSERT_TRUE(input_.cursor_pos(core));
  EXPECT_EQ(std::pair(core.x, core.y), std::pair(300, 200));

  inject(R"({"t":"abs","x":1,"y":1})");
  EXPECT_EQ(window_.pointer(), (std::pair{1919, 1079}));
  inject(R"({"t":"move","dx":-19,"dy":-79})");
  EXPECT_EQ(window_.pointer(), (std::pair{1900, 1000}));
}

TEST_F(X11InputTest, ReportsTheSingleMonitorAsPrimary) {
  const ScreenMetrics m = input_.metrics();
  EXPECT_EQ(m.primary_w, 1920);
  EXPECT_EQ(m.primary_h, 1080);
  EXPECT_EQ(m.virtual_x, 0);
  EXPECT_EQ(m.virtual_y, 0);
  EXPECT_EQ(m.virtual_w, 1920);
  EXPECT_EQ(m.virtual_h, 1080);
}

// Two 960-wide monitors side by side, defined for the test's lifetime.
class TwoMonitors : public X11InputTest {
 protected:
  void add(bool right_is_primary) {
    Display* d = window_.display();
    for (const auto& [name, x] : {std::pair{"LEFT", 0}, std::pair{"RIGHT", 960}}) {
      XRRMonitorInfo* m = XRRAllocateMonitor(d, 0);
      m->name = XInternAtom(d, name, False);
      m->primary = right_is_primary && x == 960;
      m->x = x, m->y = 0, m->width = 960, m->height = 1080, m->mwidth = 240, m->mheight = 270;
      XRRSetMonitor(d, DefaultRootWindow(d), m);
      XRRFreeMonitors(m);
    }
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(d, DefaultRootWindow(d), True, &count);
    int ours = 0;
    for (int i = 0; i < count; ++i) ours += monitors[i].width == 960;
    XRRFreeMonitors(monitors);
    if (ours != 2) GTEST_SKIP() << "this X server ignores client-defined monitors";
  }
  void TearDown() override {
    Display* d = window_.display();
    for (const char* name : {"LEFT", "RIGHT"}) {
      XRRDeleteMonitor(d, DefaultRootWindow(d), XInternAtom(d, name, False));
    }
    XSync(d, False);
  }
};

TEST_F(TwoMonitors, PrimaryRightOfAnotherShiftsTheOrigin) {
  add(/*right_is_primary=*/true);
  const ScreenMetrics m = input_.metrics();
  EXPECT_EQ(m.primary_w, 960);
  EXPECT_EQ(m.primary_h, 1080);
  EXPECT_EQ(m.virtual_x, -960);
  EXPECT_EQ(m.virtual_w, 1920);
  inject(R"({"t":"abs","x":0.5,"y":0.5})");
  EXPECT_EQ(window_.pointer(), (std::pair{1440, 540}));
  Point core;
  ASSERT_TRUE(input_.cursor_pos(core));
  EXPECT_EQ(std::pair(core.x, core.y), std::pair(480, 540));
}

TEST_F(TwoMonitors, WithoutAPrimaryTheWholeDeskCounts) {
  add(/*right_is_primary=*/false);
  const ScreenMetrics m = input_.metrics();
  EXPECT_EQ(m.primary_w, 1920);
  EXPECT_EQ(m.virtual_x, 0);
  inject(R"({"t":"abs","x":0.5,"y":0.5})");
  EXPECT_EQ(window_.pointer(), (std::pair{960, 540}));
}

TEST_F(X11InputTest, ClicksPressTheButtonsWhereThePointerIs) {
  move_cursor_to(input_, 40, 50);
  window_.take();
  inject(R"({"t":"click","n":2})");
  inject(R"({"t":"click","b":"right"})");
  inject(R"({"t":"down"})");
  inject(R"({"t":"up"})");
  EXPECT_EQ(window_.take(),
            (std::vector<Seen>{press(1, 40, 50), release(1, 40, 50), press(1, 40, 50),
                               release(1, 40, 50), press(3, 40, 50), release(3, 40, 50),
                               press(1, 40, 50), release(1, 40, 50)}));
}

TEST_F(X11InputTest, WheelDataBecomesNotchesAndKeepsTheRemainder) {
  move_cursor_to(input_, 10, 10);
  window_.take();
  inject(R"({"t":"scroll","dy":90})");    // 180: one notch forward, 60 kept
  inject(R"({"t":"scroll","dy":30})");    // 60 + 60: a second notch
  inject(R"({"t":"scroll","dy":-120})");  // -240: two back
  inject(R"({"t":"scroll","dx":60})");    // -120: tilt left
  inject(R"({"t":"scroll","dx":-60})");   // 120: tilt right
  EXPECT_EQ(window_.take(),
            (std::vector<Seen>{press(4, 10, 10), release(4, 10, 10), press(4, 10, 10),
                               release(4, 10, 10), press(5, 10, 10), release(5, 10, 10),
                               press(5, 10, 10), release(5, 10, 10), press(6, 10, 10),
                               release(6, 10, 10), press(7, 10, 10), release(7, 10, 10)}));
}

TEST_F(X11InputTest, HugeWheelValuesAreCapped) {
  inject(R"({"t":"scroll","dy":1e300})");
  EXPECT_EQ(window_.take().size(), 200u);
}

TEST_F(X11InputTest, KeysArriveWithTheirModifiers) {
  inject(R"({"t":"key","code":0,"mods":["shift","cmd"]})");
  EXPECT_EQ(window_.take(),
            (std::vector<Seen>{key_down(XK_Shift_L), key_down(XK_Control_L), key_down(XK_A),
                               key_up(XK_A), key_up(XK_Control_L), key_up(XK_Shift_L)}));
  for (const char* json :
       {R"({"t":"key","code":36})", R"({"t":"key","code":117})", R"({"t":"key","code":123})",
        R"({"t":"key","code":24})", R"({"t":"key","code":122})", R"({"t":"key","code":49})",
        R"({"t":"vol","v":"up"})", R"({"t":"vol","v":"down"})", R"({"t":"vol"})"}) {
    inject(json);
  }
  EXPECT_EQ(window_.pressed_keysyms(),
            (std::vector<unsigned long>{
                XK_Return, XK_Delete, XK_Left, XK_equal, XK_F1, XK_space, XF86XK_AudioRaiseVolume,
                XF86XK_AudioRaiseVolume, XF86XK_AudioRaiseVolume, XF86XK_AudioLowerVolume,
                XF86XK_AudioLowerVolume, XF86XK_AudioLowerVolume, XF86XK_AudioMute}));
}

TEST_F(X11InputTest, TextIsTypedIndependentOfTheLayout) {
  inject(R"({"t":"text","s":"Grüße 😀\n"})");
  EXPECT_EQ(window_.pressed_keysyms(),
            (std::vector<unsigned long>{XK_G, XK_r, XK_udiaeresis, XK_ssharp, XK_e, XK_space,
                                        0x1000000 + 0x1F600, XK_Return}));
}

std::vector<KeySym> keyboard_mapping(Display* d) {
  int min_code = 0, max_code = 0, per_code = 0;
  XDisplayKeycodes(d, &min_code, &max_code);
  KeySym* map = XGetKeyboardMapping(d, min_code, max_code - min_code + 1, &per_code);
  std::vector<KeySym> copy(map, map + (max_code - min_code + 1) * per_code);
  XFree(map);
  return copy;
}

TEST_F(X11InputTest, TheBorrowedKeysAreGivenBackOnClose) {
  Display* d = window_.display();
  const std::vector<KeySym> before = keyboard_mapping(d);
  {
    X11Input input;
    input.metrics();  // opens the connection
    bool mouse_down = false;
    handle_input(mouse_down, Json::parse(R"({"t":"text","s":"€ü😀"})"), input);
    EXPECT_NE(keyboard_mapping(d), before);
  }
  EXPECT_EQ(keyboard_mapping(d), before);
}

TEST_F(X11InputTest, KeysLeftBorrowedByAnEndedProcessAreReclaimed) {
  Display* d = window_.display();
  const std::vector<KeySym> before = keyboard_mapping(d);
  const pid_t child = fork();
  if (child == 0) {
    X11Input input;
    bool mouse_down = false;
    handle_input(mouse_down, Json::parse(R"({"t":"text","s":"€ü"})"), input);
    std::_Exit(0);  // no destructors, as the program itself ends
  }
  ASSERT_GT(child, 0);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_NE(keyboard_mapping(d), before);
  X11Input next;
  next.metrics();  // connects
  EXPECT_EQ(keyboard_mapping(d), before);
}

TEST_F(X11InputTest, DpiComesFromTheRootResources) {
  Display* d = window_.display();
  const Window root = DefaultRootWindow(d);
  const std::string resources = "Xcursor.size:\t24\nXft.dpi:\t144\n";
  XChangeProperty(d, root, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(resources.data()),
                  static_cast<int>(resources.size()));
  XSync(d, False);
  EXPECT_EQ(input_.dpi(), 144u);
  XDeleteProperty(d, root, XA_RESOURCE_MANAGER);
  XSync(d, False);
  EXPECT_EQ(input_.dpi(), 96u);
}

TEST(XftDpi, ParsesTheResourceLine) {
  struct Row {
    const char* resources;
    unsigned dpi;
  };
  for (const Row& r :
       {Row{nullptr, 96}, Row{"", 96}, Row{"Xft.dpi:\t120", 120},
        Row{"Xft.antialias:\t1\n  Xft.dpi :  191.6\n", 192}, Row{"*dpi:\t120\n", 96},
        Row{"Xft.dpi:\tlots\n", 96}, Row{"Xft.dpi:\t0\n", 96}, Row{"Xft.dpi:\t1e30\n", 96}}) {
    EXPECT_EQ(xft_dpi(r.resources), r.dpi) << (r.resources ? r.resources : "null");
  }
}

TEST(X11InputWithoutDisplay, DoesNothing) {
  X11Input input(":4095");
  Point p{5, 5};
  EXPECT_FALSE(input.cursor_pos(p));
  EXPECT_EQ(input.metrics().virtual_w, 0);
  EXPECT_EQ(input.dpi(), 96u);
  const InputRecord r{};
  input.send_input({&r, 1});
}

}  // namespace
}  // namespace vorlix
