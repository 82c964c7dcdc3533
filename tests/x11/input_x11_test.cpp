/*
 * Tests X11Input and its helpers against a live X server with a 1920x1080 screen. Each fixture
 * opens connections of its own and maps an override-redirect window that takes input focus.
 * Messages then go through handle_input into an X11Input whose sink runs on a thread of its own.
 * Every check first waits for that sink to go idle, then reads back what the server delivered:
 * events, pointer position, keyboard mapping, root-window properties or monitors. Typing tests
 * check that characters arrive exactly through keys lent to them, and that those keys are given
 * back afterwards, even after a process ended without cleanup.
 */
#include "platform/linux/input_x11.h"

// gtest before Xlib: Xlib's macros (None, Bool, Status) break gtest's headers.
#include <gtest/gtest.h>

#include <X11/XF86keysym.h>
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/input.h"
#include "platform/linux/x11_error_trap.h"
#include "platform/linux/x11_handles.h"
#include "platform/linux/x11_injector.h"
#include "support/utf8_encode.h"
#include "support/xkb_keys.h"

namespace vorlix {
namespace {

// One recorded event; compared by value, so a whole expected sequence can be written as a vector.
struct Seen {
  enum Kind { key_down, key_up, button_down, button_up, motion } kind;
  unsigned long detail;  // keysym (with the event's modifiers applied) or button
  // Root coordinates for buttons and motion; key events leave both at zero.
  int x = 0;
  int y = 0;
  // The defaulted comparison covers all four fields, so expected key events must also keep x and y
  // at zero.
  bool operator==(const Seen&) const = default;
};

// Lets gtest print mismatching events: the kind as its enum number, then detail in hex, with
// std::dec restored for the coordinates.
std::ostream& operator<<(std::ostream& os, const Seen& s) {
  return os << "{" << s.kind << ", 0x" << std::hex << s.detail << std::dec << ", " << s.x << ","
            << s.y << "}";
}

// Builders for expected events; the key ones leave x and y zero, as take records them.
Seen key_down(unsigned long keysym) { return {Seen::key_down, keysym}; }
Seen key_up(unsigned long keysym) { return {Seen::key_up, keysym}; }
Seen press(unsigned b, int x, int y) { return {Seen::button_down, b, x, y}; }
Seen release(unsigned b, int x, int y) { return {Seen::button_up, b, x, y}; }

// A focused window over the whole screen on a connection of its own, which
// records what reaches it the way an application would see it.
class TestWindow {
 public:
  // If the connection fails, display_ stays null and no window is made; SetUp asserts on that. The
  // window covers the whole default screen, so any pointer position lands on it, and
  // override_redirect keeps a window manager from moving it.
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
    // Waits for MapNotify (selected through StructureNotifyMask) because focus cannot be set on a
    // window that is not yet viewable.
    do XNextEvent(d, &e);
    while (e.type != MapNotify);
    XSetInputFocus(d, window_, RevertToParent, CurrentTime);
    // Makes the focus change take effect before a test starts injecting.
    XSync(d, False);
  }

  Display* display() { return display_.get(); }

  // Everything that arrived so far; the sink must be idle first.
  std::vector<Seen> take() {
    Display* d = display_.get();
    // XSync waits for the server, so every event it already produced is queued locally and
    // XPending counts it.
    XSync(d, False);
    std::vector<Seen> seen;
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      switch (e.type) {
        case MappingNotify:
          // Without this refresh, XLookupString would keep using the cached keymap and miss keys
          // lent to characters after the window opened.
          XRefreshKeyboardMapping(&e.xmapping);
          break;
        case KeyPress:
        case KeyRelease: {
          char text[16];
          KeySym keysym = NoSymbol;
          // XLookupString applies the event's modifier state, so Shift+a yields XK_A; the text
          // buffer is not used.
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
        // MapNotify, ConfigureNotify and the rest are dropped.
        default:
          break;
      }
    }
    return seen;
  }

  // Drains the queue through take and keeps only key presses, in order.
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
    // Queried on the root window, so x and y are screen coordinates independent of the test
    // window.
    XQueryPointer(display(), DefaultRootWindow(display()), &root_return, &child, &x, &y, &wx, &wy,
                  &mask);
    return {x, y};
  }

 private:
  // Deleter that closes the connection when display_ is destroyed.
  struct Closer {
    void operator()(Display* d) const { XCloseDisplay(d); }
  };
  std::unique_ptr<Display, Closer> display_;
  Window window_ = 0;
};

// Members are constructed in declaration order: the window exists and has focus before input_ is
// built, and input_ is destroyed first.
class X11InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(window_.display(), nullptr) << "no X display";
    // Drops the events from window creation so each test starts with an empty queue.
    window_.take();
  }

  // mouse_down_ persists across calls, so handle_input can carry button state from one message to
  // the next.
  void inject(const char* json) { handle_input(mouse_down_, Json::parse(json), input_); }
  // The sink runs its lists on a thread of its own: what was queued has
  // reached the X server once it is idle.
  std::vector<Seen> take() {
    input_.wait_idle();
    return window_.take();
  }
  std::vector<unsigned long> pressed_keysyms() {
    input_.wait_idle();
    return window_.pressed_keysyms();
  }
  std::pair<int, int> pointer() {
    input_.wait_idle();
    return window_.pointer();
  }

  TestWindow window_;
  X11Input input_;
  bool mouse_down_ = false;
};

TEST_F(X11InputTest, AbsoluteMovesLandOnTheRecordedPixel) {
  // A single motion event is expected at the target, and cursor_pos must read the same point back.
  move_cursor_to(input_, 300, 200);
  EXPECT_EQ(take(), std::vector<Seen>{(Seen{Seen::motion, 0, 300, 200})});
  Point core;
  ASSERT_TRUE(input_.cursor_pos(core));
  EXPECT_EQ(std::pair(core.x, core.y), std::pair(300, 200));

  // x=1, y=1 maps to the last pixel of the 1920x1080 screen, 1919,1079; the relative move of
  // -19,-79 then lands on 1900,1000.
  inject(R"({"t":"abs","x":1,"y":1})");
  EXPECT_EQ(pointer(), (std::pair{1919, 1079}));
  inject(R"({"t":"move","dx":-19,"dy":-79})");
  EXPECT_EQ(pointer(), (std::pair{1900, 1000}));
}

// With only the server's own screen, the primary and the virtual desktop are both the whole
// 1920x1080 at 0,0.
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
  // Defines LEFT at x=0 and RIGHT at x=960, each 960x1080 (mwidth and mheight are millimetres),
  // with only RIGHT primary when asked. It then reads the monitors back and marks the test skipped
  // unless both 960-wide ones are present.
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
    // Only monitors 960 wide are counted, so the server's own 1920-wide monitor does not count
    // toward the two.
    for (int i = 0; i < count; ++i) ours += monitors[i].width == 960;
    XRRFreeMonitors(monitors);
    if (ours != 2) GTEST_SKIP() << "this X server ignores client-defined monitors";
  }
  // Deletes both names whether or not add succeeded, and syncs so the next test sees the plain
  // screen.
  void TearDown() override {
    Display* d = window_.display();
    for (const char* name : {"LEFT", "RIGHT"}) {
      XRRDeleteMonitor(d, DefaultRootWindow(d), XInternAtom(d, name, False));
    }
    XSync(d, False);
  }
};

// The primary is RIGHT, so coordinates are relative to its origin and LEFT lies at -960. abs
// 0.5,0.5 lands at 960 + 480 = 1440, 540 on screen, which cursor_pos reports as 1440 - 960 = 480,
// 540.
TEST_F(TwoMonitors, PrimaryRightOfAnotherShiftsTheOrigin) {
  add(/*right_is_primary=*/true);
  const ScreenMetrics m = input_.metrics();
  EXPECT_EQ(m.primary_w, 960);
  EXPECT_EQ(m.primary_h, 1080);
  EXPECT_EQ(m.virtual_x, -960);
  EXPECT_EQ(m.virtual_w, 1920);
  inject(R"({"t":"abs","x":0.5,"y":0.5})");
  EXPECT_EQ(pointer(), (std::pair{1440, 540}));
  Point core;
  ASSERT_TRUE(input_.cursor_pos(core));
  EXPECT_EQ(std::pair(core.x, core.y), std::pair(480, 540));
}

// With no primary, the 1920-wide desktop is used, so 0.5,0.5 lands at 960,540.
TEST_F(TwoMonitors, WithoutAPrimaryTheWholeDeskCounts) {
  add(/*right_is_primary=*/false);
  const ScreenMetrics m = input_.metrics();
  EXPECT_EQ(m.primary_w, 1920);
  EXPECT_EQ(m.virtual_x, 0);
  inject(R"({"t":"abs","x":0.5,"y":0.5})");
  EXPECT_EQ(pointer(), (std::pair{960, 540}));
}

// "n":2 gives two press/release pairs of button 1, "right" gives button 3, and down followed by up
// gives one more pair of button 1, all at the pointer.
TEST_F(X11InputTest, ClicksPressTheButtonsWhereThePointerIs) {
  move_cursor_to(input_, 40, 50);
  take();
  inject(R"({"t":"click","n":2})");
  inject(R"({"t":"click","b":"right"})");
  inject(R"({"t":"down"})");
  inject(R"({"t":"up"})");
  EXPECT_EQ(take(), (std::vector<Seen>{press(1, 40, 50), release(1, 40, 50), press(1, 40, 50),
                                       release(1, 40, 50), press(3, 40, 50), release(3, 40, 50),
                                       press(1, 40, 50), release(1, 40, 50)}));
}

// Forward vertical notches are button 4 and backward ones button 5; dx 60 gives button 6 and dx
// -60 button 7. Each notch is a press and release.
TEST_F(X11InputTest, WheelDataBecomesNotchesAndKeepsTheRemainder) {
  move_cursor_to(input_, 10, 10);
  take();
  inject(R"({"t":"scroll","dy":90})");    // 180: one notch forward, 60 kept
  inject(R"({"t":"scroll","dy":30})");    // 60 + 60: a second notch
  inject(R"({"t":"scroll","dy":-120})");  // -240: two back
  inject(R"({"t":"scroll","dx":60})");    // -120: tilt left
  inject(R"({"t":"scroll","dx":-60})");   // 120: tilt right
  EXPECT_EQ(take(), (std::vector<Seen>{press(4, 10, 10), release(4, 10, 10), press(4, 10, 10),
                                       release(4, 10, 10), press(5, 10, 10), release(5, 10, 10),
                                       press(5, 10, 10), release(5, 10, 10), press(6, 10, 10),
                                       release(6, 10, 10), press(7, 10, 10), release(7, 10, 10)}));
}

TEST_F(X11InputTest, HugeWheelValuesAreCapped) {
  // 1e300 is capped to 200 events, which is 100 press/release pairs.
  inject(R"({"t":"scroll","dy":1e300})");
  EXPECT_EQ(take().size(), 200u);
}

TEST_F(X11InputTest, KeysArriveWithTheirModifiers) {
  // Key code 0 with shift and cmd: expected is Shift_L, then Control_L, then A (capital because
  // Shift is down), released in reverse order.
  inject(R"({"t":"key","code":0,"mods":["shift","cmd"]})");
  EXPECT_EQ(take(), (std::vector<Seen>{key_down(XK_Shift_L), key_down(XK_Control_L), key_down(XK_A),
                                       key_up(XK_A), key_up(XK_Control_L), key_up(XK_Shift_L)}));
  // Codes 36, 117, 123, 24, 122 and 49 are expected to give Return, Delete, Left, equal, F1 and
  // space. A volume step presses its key three times, and a message with no "v" gives mute.
  for (const char* json :
       {R"({"t":"key","code":36})", R"({"t":"key","code":117})", R"({"t":"key","code":123})",
        R"({"t":"key","code":24})", R"({"t":"key","code":122})", R"({"t":"key","code":49})",
        R"({"t":"vol","v":"up"})", R"({"t":"vol","v":"down"})", R"({"t":"vol"})"}) {
    inject(json);
  }
  EXPECT_EQ(pressed_keysyms(),
            (std::vector<unsigned long>{
                XK_Return, XK_Delete, XK_Left, XK_equal, XK_F1, XK_space, XF86XK_AudioRaiseVolume,
                XF86XK_AudioRaiseVolume, XF86XK_AudioRaiseVolume, XF86XK_AudioLowerVolume,
                XF86XK_AudioLowerVolume, XF86XK_AudioLowerVolume, XF86XK_AudioMute}));
}

// The text a key event types, as an application that reads keysyms sees it.
std::string typed_text(KeySym keysym) {
  // Return and Tab map to their control characters, and Latin-1 keysyms equal their code points.
  // Keysyms 0x01000000|cp carry a Unicode code point. Modifier keys add nothing, and anything else
  // shows as "<keysym N>", so stray keys are visible in a mismatch.
  char32_t cp = 0;
  if (keysym == XK_Return) {
    cp = U'\n';
  } else if (keysym == XK_Tab) {
    cp = U'\t';
  } else if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF)) {
    cp = static_cast<char32_t>(keysym);
  } else if ((keysym & 0xFF000000) == 0x01000000) {
    cp = static_cast<char32_t>(keysym & 0xFFFFFF);
  } else if (IsModifierKey(keysym)) {
    return {};
  } else {
    return "<keysym " + std::to_string(keysym) + ">";
  }
  return test::utf8_encode(cp);
}

// A focused text field on a connection and thread of its own that turns key
// presses into text as they arrive, with the keyboard mapping of the moment,
// the way an application does.
class TextField {
 public:
  // The same setup as TestWindow, but 200x100 at 0,0; the reader thread starts only after the
  // window is mapped, focused and synced.
  TextField() : display_(XOpenDisplay(nullptr)) {
    if (!display_) return;
    Display* d = display_.get();
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.event_mask = KeyPressMask | ButtonPressMask | StructureNotifyMask;
    window_ = XCreateWindow(d, DefaultRootWindow(d), 0, 0, 200, 100, 0, CopyFromParent, InputOutput,
                            CopyFromParent, CWOverrideRedirect | CWEventMask, &attributes);
    XMapRaised(d, window_);
    XEvent e;
    do XNextEvent(d, &e);
    while (e.type != MapNotify);
    XSetInputFocus(d, window_, RevertToParent, CurrentTime);
    XSync(d, False);
    // The reader owns the connection from here on; the other thread reaches it only through
    // display() for requests.
    reader_ = std::thread([this] { read(); });
  }

  // The reader checks stop_ at least every 20 ms through the poll timeout, so join returns
  // promptly. The join happens before the members, the connection included, are destroyed.
  ~TextField() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
  }

  Display* display() { return display_.get(); }

  // Locked, because the reader appends to text_ concurrently.
  std::size_t size() {
    std::lock_guard lock(mutex_);
    return text_.size();
  }

  // The text typed so far once it holds at least `bytes` bytes (or after
  // ten seconds, whatever it holds); the field is empty again afterwards.
  std::string take(std::size_t bytes) {
    // Polls every 10 ms, up to 1000 times, which gives the ten-second limit.
    for (int i = 0; i < 1000 && size() < bytes; ++i) usleep(10'000);
    usleep(20'000);  // anything beyond it shows up too
    std::lock_guard lock(mutex_);
    return std::exchange(text_, {});
  }

 private:
  void read() {
    Display* d = display_.get();
    // XPending comes first because Xlib may already hold buffered events that poll on the socket
    // would not report. The 20 ms timeout bounds the wait for stop_.
    pollfd fd{ConnectionNumber(d), POLLIN, 0};
    while (!stop_) {
      if (!XPending(d)) {
        poll(&fd, 1, 20);
        continue;
      }
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == MappingNotify) {
        // Refreshes the cached keymap so each press is read with the keys as lent at that moment.
        XRefreshKeyboardMapping(&e.xmapping);
      } else if (e.type == KeyPress) {
        char buffer[32];
        KeySym keysym = NoSymbol;
        XLookupString(&e.xkey, buffer, sizeof buffer, &keysym, nullptr);
        std::lock_guard lock(mutex_);
        text_ += typed_text(keysym);
      } else if (e.type == ButtonPress) {
        std::lock_guard lock(mutex_);
        text_ += "<click>";
      }
    }
  }

  struct Closer {
    void operator()(Display* d) const { XCloseDisplay(d); }
  };
  std::unique_ptr<Display, Closer> display_;
  Window window_ = 0;
  // Atomic because the destructor writes it on another thread than the reader.
  std::atomic<bool> stop_ = false;
  std::mutex mutex_;
  std::string text_;
  std::thread reader_;
};

// field_ is built after the base's window_ and input_, so the text field takes input focus last
// and receives the typed keys.
class TypingTest : public X11InputTest {
 protected:
  void SetUp() override {
    X11InputTest::SetUp();
    ASSERT_NE(field_.display(), nullptr);
  }

  // Types `text` and gives back what the field received.
  std::string type(const std::string& text) {
    // The Json is built directly, so any bytes in text pass without JSON escaping. It then waits
    // until the field holds at least text.size() bytes.
    handle_input(mouse_down_, Json{{"t", "text"}, {"s", text}}, input_);
    input_.wait_idle();
    return field_.take(text.size());
  }

  TextField field_;
};

// Three runs let keys lent in one run be reused or reassigned in later ones. Runs such as "aaaaaa"
// and "зззз" repeat a character back to back.
TEST_F(TypingTest, EveryCharacterArrivesAsSentRunAfterRun) {
  const std::vector<std::string> texts = {
      "Grüße aus Köln! 0123456789 hello world, (a+b)*c=d; \"quoted\" 'single' "
      "~`^|\\{}[]<>?/@#$%&_-",
      "Привет мир. Съешь же ещё этих мягких французских булок, да выпей чаю.\n",
      "😀🎉👍🏽 ÄÖÜäöüß €µ§ aaaaaa Mississippi 1111000 зззз "
      "😀😀😀\tend",
      "Ελληνικά αβγδε ζηθ; 日本語のテキスト; עברית; ĳ ŀ Œ œ Ÿ ﬁ",
      "0123456789 hello world Привет мир 0u23s56789",
  };
  for (int run = 0; run < 3; ++run) {
    for (const std::string& text : texts) EXPECT_EQ(type(text), text) << "run " << run;
  }
}

TEST_F(TypingTest, ModifiersOnAtThePcDoNotChangeTheText) {
  Display* d = field_.display();
  // Reads the locked modifiers and locked group of the core keyboard through XKB.
  const auto locked = [d] {
    XkbStateRec state{};
    XkbGetState(d, XkbUseCoreKbd, &state);
    return std::pair<unsigned, int>(state.locked_mods, state.locked_group);
  };
  const std::string text = "aBc xyZ 123 !@# Grüße Привет 😀";
  // Locks Caps Lock, then Shift. The text must come through unchanged, the lock must still be set
  // afterwards, and it is unlocked before the next pass.
  for (unsigned mods : {unsigned{LockMask}, unsigned{ShiftMask}}) {
    XkbLockModifiers(d, XkbUseCoreKbd, mods, mods);
    XSync(d, False);
    EXPECT_EQ(type(text), text) << "locked modifiers " << mods;
    EXPECT_EQ(locked(), std::pair(mods, 0)) << "given back after the text";
    XkbLockModifiers(d, XkbUseCoreKbd, mods, 0);
    XSync(d, False);
  }
  // Shift held down at the PC while the phone types.
  const KeyCode shift = XKeysymToKeycode(d, XK_Shift_L);
  XTestFakeKeyEvent(d, shift, True, CurrentTime);
  XSync(d, False);
  EXPECT_EQ(type(text), text) << "shift held";
  XTestFakeKeyEvent(d, shift, False, CurrentTime);
  XSync(d, False);
  EXPECT_EQ(type(text), text);
}

TEST_F(TypingTest, MoreDistinctCharactersThanSpareKeys) {
  // Three hundred ideographs, twice: every spare key is given another
  // character again and again.
  std::string text;
  // 300 ideographs from U+4E00, encoded through their Unicode keysyms, with "ab" after every code
  // point divisible by 37 to mix in ordinary keys; the whole text is typed twice.
  for (char32_t cp = 0x4E00; cp < 0x4E00 + 300; ++cp) {
    text += typed_text(0x01000000 | cp);
    if (cp % 37 == 0) text += "ab";
  }
  EXPECT_EQ(type(text), text);
  EXPECT_EQ(type(text), text);
}

TEST_F(TypingTest, TextArrivesAsSentAfterHostileMessages) {
  // Control characters, repeated and invalid modifiers, an out-of-range code, a negative code, a
  // code not listed elsewhere and a non-string text, each sent 20 times.
  for (const char* json : {
           R"({"t":"text","s":"\u0001\u0002\u0003\u001b\u007f\b"})",
           R"({"t":"key","code":40,"mods":["shift","ctrl","alt","cmd","shift","x",5]})",
           R"({"t":"key","code":1e308,"mods":["shift"]})",
           R"({"t":"key","code":-1})",
           R"({"t":"key","code":51})",
           R"({"t":"vol","v":"up"})",
           R"({"t":"text","s":7})",
       }) {
    for (int i = 0; i < 20; ++i) inject(json);
  }
  // Invalid UTF-8 bytes, then a key with 10000 alternating modifiers.
  handle_input(mouse_down_, Json{{"t", "text"}, {"s", "\xff\xed\xa0\x80k\xc0"}}, input_);
  Json many_mods = Json::array();
  for (int i = 0; i < 10000; ++i) many_mods.push_back(i % 2 ? "shift" : "alt");
  handle_input(mouse_down_, Json{{"t", "key"}, {"code", 40}, {"mods", many_mods}}, input_);
  input_.wait_idle();
  // Waits a further 100 ms, then discards whatever the hostile run typed; take(0) returns after
  // its 20 ms settle.
  usleep(100'000);
  field_.take(0);  // what the hostile run typed

  // Only normal typing afterwards is checked, not what the hostile messages produced.
  EXPECT_EQ(type("k"), "k");
  const std::string text = "kkk Hello, World! Привет 😀 0123456789";
  EXPECT_EQ(type(text), text);
}

TEST_F(TypingTest, AHugeTextIsCutAndTypedWhileTheCallerGoesOn) {
  const std::string line = "Grüße, Привет 0123456789 ÄÖÜ😀 the quick brown fox\n";
  std::string text;
  while (text.size() < (5u << 20)) text += line;
  // The first kMaxTextCharacters characters: count the bytes that start one.
  std::size_t end = 0;
  // Counts bytes that are not UTF-8 continuation bytes (10xxxxxx). The loop stops at the start of
  // character number kMaxTextCharacters, so text.substr(0, end) holds exactly the first
  // kMaxTextCharacters characters.
  for (std::size_t chars = 0; end < text.size(); ++end) {
    if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80 && chars++ == kMaxTextCharacters) {
      break;
    }
  }
  // 50,50 lies inside the 200x100 field, so the later click is recorded there as "<click>".
  move_cursor_to(input_, 50, 50);  // over the field
  handle_input(mouse_down_, Json{{"t", "text"}, {"s", text}}, input_);
  // Read right after handle_input returns, before any wait_idle.
  const std::size_t typed_on_return = field_.size();
  // The click queued after the cut text must arrive after all of it.
  inject(R"({"t":"click"})");
  input_.wait_idle();
  const std::string expected = text.substr(0, end) + "<click>";
  EXPECT_EQ(field_.take(expected.size()), expected);
  // The call only queued the text: the typing went on after it returned.
  EXPECT_LT(typed_on_return, expected.size());
}

TEST_F(X11InputTest, TextTypesKeysymsOnlyForItsCharacters) {
  // TestWindow has focus here, so its keysyms are read directly. ü and ß have Latin-1 keysyms, the
  // emoji comes as Unicode keysym 0x1000000+U+1F600, and "\n" comes as Return; modifier keys are
  // filtered out.
  inject(R"({"t":"text","s":"Grüße 😀\n"})");
  std::vector<unsigned long> keysyms = pressed_keysyms();
  std::erase_if(keysyms, [](unsigned long k) { return IsModifierKey(k); });
  EXPECT_EQ(keysyms, (std::vector<unsigned long>{XK_G, XK_r, XK_udiaeresis, XK_ssharp, XK_e,
                                                 XK_space, 0x1000000 + 0x1F600, XK_Return}));
}

// Copies the core keyboard's whole mapping, (max-min+1)*per_code keysyms, and frees Xlib's buffer.
std::vector<KeySym> keyboard_mapping(Display* d) {
  int min_code = 0, max_code = 0, per_code = 0;
  XDisplayKeycodes(d, &min_code, &max_code);
  KeySym* map = XGetKeyboardMapping(d, min_code, max_code - min_code + 1, &per_code);
  std::vector<KeySym> copy(map, map + (max_code - min_code + 1) * per_code);
  XFree(map);
  return copy;
}

TEST_F(X11InputTest, LendingKeysLeavesTheKeyboardsOwnKeysAsTheyWere) {
  Display* d = window_.display();
  // Keys that have symbols before any typing; during typing, more keys must have symbols, while
  // those already present must be unchanged.
  const auto before = device_keys(d, XkbUseCoreKbd, Keycodes::with_symbols);
  inject(R"({"t":"text","s":"Grüße Привет 😀 日本語"})");
  input_.wait_idle();
  auto during = device_keys(d, XkbUseCoreKbd, Keycodes::with_symbols);
  EXPECT_GT(during.size(), before.size()) << "no key was lent";
  std::erase_if(during, [&before](const auto& key) { return !before.contains(key.first); });
  EXPECT_EQ(during, before);
}

TEST_F(X11InputTest, TheBorrowedKeysAreGivenBackOnClose) {
  Display* d = window_.display();
  const std::vector<KeySym> before = keyboard_mapping(d);
  {
    // A separate X11Input whose connection is opened by metrics(); leaving the block destroys it,
    // and the mapping must then match the one taken before.
    X11Input input;
    input.metrics();  // opens the connection
    bool mouse_down = false;
    handle_input(mouse_down, Json::parse(R"({"t":"text","s":"€ü😀"})"), input);
    input.wait_idle();
    EXPECT_NE(keyboard_mapping(d), before);
  }
  EXPECT_EQ(keyboard_mapping(d), before);
}

TEST_F(X11InputTest, KeysLeftBorrowedByAnEndedProcessAreReclaimed) {
  Display* d = window_.display();
  const std::vector<KeySym> before = keyboard_mapping(d);
  // The child types with keys lent to characters and ends with _Exit, so nothing is given back. A
  // fresh X11Input must restore the mapping before it injects its first record.
  const pid_t child = fork();
  if (child == 0) {
    X11Input input;
    bool mouse_down = false;
    handle_input(mouse_down, Json::parse(R"({"t":"text","s":"€ü"})"), input);
    input.wait_idle();
    std::_Exit(0);  // no destructors, as the program itself ends
  }
  ASSERT_GT(child, 0);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_NE(keyboard_mapping(d), before);
  X11Input next;  // gives them back before it first injects
  // A mouse record carrying only left_up, enough to trigger the first injection.
  const InputRecord nothing{.type = InputRecord::Type::mouse, .flags = input_flags::left_up};
  next.send_input({&nothing, 1});
  next.wait_idle();
  EXPECT_EQ(keyboard_mapping(d), before);
}

// The keycodes lent to characters, as noted on the root window for a later
// start.
std::vector<long> lent_keys_note(Display* d) {
  // Reads up to 4096 longs of the root property as INTEGER; returns an empty list when the request
  // fails or the property is absent.
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  const Atom note = XInternAtom(d, "_VORLIX_REMOTE_SCRATCH_KEYS", False);
  std::vector<long> codes;
  if (XGetWindowProperty(d, DefaultRootWindow(d), note, 0, 4096, False, XA_INTEGER, &type, &format,
                         &items, &after, &data) != Success) {
    return codes;
  }
  XPtr<unsigned char> owned(data);
  const long* pairs = reinterpret_cast<const long*>(data);  // keycode, keysym
  // Format-32 data is returned by Xlib as longs, laid out in keycode/keysym pairs. i + 1 < items
  // reads only whole pairs, and the keysyms are skipped.
  for (unsigned long i = 0; data != nullptr && i + 1 < items; i += 2) codes.push_back(pairs[i]);
  return codes;
}

// A keymap whose highest keycode is below some of the lent keys, loaded on
// the typing keyboard between two texts or after the last one: the keys past
// its end are dropped unread and unwritten, no request past it is made, and
// the keys within it go back at the end. (Run in the sanitizer build too.)
TEST(SpareKeysPastTheKeymap, AreLeftAloneAndTheRestGoBack) {
  DisplayPtr display(XOpenDisplay(nullptr));
  ASSERT_TRUE(display);
  Display* d = display.get();
  // The XTest keyboard is the device whose keymap is replaced and checked.
  const int typing = device_named(d, "Virtual core XTEST keyboard");
  ASSERT_GT(typing, 0);
  // Sun's type 6 keyboard ends at keycode 132; Xvfb's spare keys reach 255.
  const std::string fewer_keycodes =
      "setxkbmap -device " + std::to_string(typing) +
      " -keycodes 'sun(type6)' -symbols 'sun_vndr/us' -types complete -compat complete";
  const std::string many_characters = "€ÄÖÜ Привет ひらがな 😀 日本語 ĀĒĪŌŪ";
  // Runs once with a second text typed after the smaller keymap is loaded, and once where the
  // X11Input closes right after loading it.
  for (const bool between_texts : {true, false}) {
    SCOPED_TRACE(between_texts ? "between two texts" : "before the end");
    const SavedKeymap saved(typing);
    ASSERT_TRUE(saved.saved());
    std::map<int, std::string> loaded;
    // stderr is captured so the test can check that no refused request was logged.
    testing::internal::CaptureStderr();
    {
      X11Input input;
      bool mouse_down = false;
      handle_input(mouse_down, Json{{"t", "text"}, {"s", many_characters}}, input);
      input.wait_idle();
      const std::vector<long> lent = lent_keys_note(d);
      // At least one lent key lies above 132, so the smaller keymap drops it.
      EXPECT_TRUE(std::any_of(lent.begin(), lent.end(), [](long code) { return code > 132; }));
      EXPECT_EQ(run_command(fewer_keycodes), 0);
      loaded = device_keys(d, static_cast<unsigned>(typing));
      EXPECT_EQ(loaded.rbegin()->first, 132);
      if (between_texts) {
        handle_input(mouse_down, Json{{"t", "text"}, {"s", many_characters + "abc"}}, input);
        input.wait_idle();
      }
    }
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("refused"), std::string::npos) << log;
    // After the X11Input is gone, the device's keys must equal the loaded keymap exactly, and the
    // root note of lent keys must be removed.
    EXPECT_EQ(key_differences(loaded, device_keys(d, static_cast<unsigned>(typing))), "");
    EXPECT_EQ(lent_keys_note(d), std::vector<long>{});
    // This X server corrupts its memory when a change of keys widens a
    // keymap's range again; a keymap loaded by name replaces it whole.
    EXPECT_EQ(run_command("setxkbmap -device " + std::to_string(typing) +
                          " -rules evdev -model pc105 -layout us"),
              0);
  }
}

// Where the X server has no keyboard of XTest's own, the core keyboard is not
// changed, as every keyboard attached to it would take the change: the
// characters the keyboard has are typed, the others dropped with a line.
TEST_F(X11InputTest, WithoutAnXTestKeyboardNoKeyIsLent) {
  Display* d = window_.display();
  const auto before = device_keys(d, XkbUseCoreKbd);
  testing::internal::CaptureStderr();
  {
    // The lambda reports that no XTest keyboard exists, forcing the path where no key is lent.
    const auto injector =
        X11Injector::open({}, [](Display*) -> std::optional<unsigned> { return std::nullopt; });
    ASSERT_TRUE(injector);
    std::vector<XStep> steps;
    // Each UTF-16 unit gives a key-down and a key-up record flagged key_unicode; € and é are not
    // on the keyboard.
    for (const char16_t unit : std::u16string(u"a€b\u00e9c")) {
      for (const std::uint32_t up : {0u, input_flags::key_up}) {
        steps.push_back(XStep{InputRecord{.type = InputRecord::Type::keyboard,
                                          .scan = static_cast<std::uint16_t>(unit),
                                          .flags = input_flags::key_unicode | up}});
      }
    }
    // Run twice, so each run drops its 2 characters with its own log line.
    injector->run(steps);
    injector->run(steps);
    injector->sync();
    EXPECT_EQ(key_differences(before, device_keys(d, XkbUseCoreKbd)), "");
  }
  const std::string log = testing::internal::GetCapturedStderr();
  // Only a, b and c arrive, once per run.
  EXPECT_EQ(window_.pressed_keysyms(),
            (std::vector<unsigned long>{XK_a, XK_b, XK_c, XK_a, XK_b, XK_c}));
  const auto lines = [&log](const char* text) {
    std::size_t n = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  };
  // The missing keyboard is logged once, and the drop message once per run.
  EXPECT_EQ(lines("no XTest keyboard"), 1u) << log;
  EXPECT_EQ(lines("input: 2 characters dropped: no key could be given them"), 2u) << log;
  EXPECT_EQ(key_differences(before, device_keys(d, XkbUseCoreKbd)), "");
}

TEST_F(X11InputTest, DpiComesFromTheRootResources) {
  Display* d = window_.display();
  const Window root = DefaultRootWindow(d);
  // The dpi is read from Xft.dpi in the RESOURCE_MANAGER string; once the property is deleted, the
  // default of 96 is expected.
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

// A refusal on a trapped connection reaches neither the process's error
// handler (whose default ends the program) nor stops the connection; other
// connections keep that handler. Each kind of refusal is logged once.
TEST(X11ErrorTrap, NotesRefusalsOfItsOwnConnectionOnly) {
  // Static, so the captureless lambda can use it and still convert to the function pointer
  // XSetErrorHandler takes.
  static int handled = 0;
  const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return ++handled, 0; });
  DisplayPtr trapped(XOpenDisplay(nullptr)), other(XOpenDisplay(nullptr));
  ASSERT_TRUE(trapped && other);
  Display* d = trapped.get();
  {
    X11ErrorTrap trap(d, "test");
    testing::internal::CaptureStderr();
    // Errors are matched to requests by serial: refused_since(before) covers the two XFreePixmap
    // calls.
    const unsigned long before = NextRequest(d);
    XFreePixmap(d, 0x1);  // no such pixmap
    XFreePixmap(d, 0x2);
    XSync(d, False);
    trap.log_new();
    EXPECT_TRUE(trap.refused_since(before));
    const std::string log = testing::internal::GetCapturedStderr();
    // Two BadPixmap refusals yield a single log line, since each kind is logged once.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_NE(log.find("test: the X server refused a request (BadPixmap"), std::string::npos)
        << log;

    // After a request that succeeds, nothing is refused since the new serial.
    const unsigned long after = NextRequest(d);
    EXPECT_NE(XInternAtom(d, "VORLIX_TRAP_TEST", False), static_cast<Atom>(None));
    XSync(d, False);
    EXPECT_FALSE(trap.refused_since(after));

    // The error on the untrapped connection reaches the process handler, which raises handled to
    // 1.
    XFreePixmap(other.get(), 0x1);
    XSync(other.get(), False);
    EXPECT_EQ(handled, 1);
  }
  // With the trap destroyed, its connection's errors reach the process handler again, which raises
  // handled to 2.
  XFreePixmap(d, 0x1);  // the trap is gone: the usual handling again
  XSync(d, False);
  EXPECT_EQ(handled, 2);
  XSetErrorHandler(previous);
}

TEST(XftDpi, ParsesTheResourceLine) {
  // Null or empty text gives 96. Spaces around the key and colon are allowed, and 191.6 rounds to
  // 192. A wildcard *dpi is not read, and non-numbers, 0 and 1e30 fall back to 96.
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
  // The connection to ":4095" is expected to fail. Each call must then be harmless: cursor_pos
  // returns false and leaves the point alone, metrics are zero, dpi is 96, and send_input returns.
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
