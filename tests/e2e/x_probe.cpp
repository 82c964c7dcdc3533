// A small X client for the end-to-end road and its benchmark: a window that
// shows a known picture, logs the input that reaches it, and repaints on
// command so that the time of a screen change is known exactly.
//
//   x_probe [--geometry WxH+X+Y]
//
// Picture: four blocks, top-left red, top-right green, bottom-left blue,
// bottom-right yellow, each a quarter of the window.
//
// Commands on stdin, one a line:
//   fill RRGGBB     fill the whole window with one colour
//   pattern         draw the four blocks again
//   focus           take the input focus
//   close WINID     ask another window to close (WM_DELETE_WINDOW), as a
//                   window manager's close button would
//   buttons         tell which pointer buttons are down
//   quit
// Output on stdout, one JSON object a line:
//   {"ev":"ready","win":N}
//   {"ev":"painted","at":EPOCH_MS}       after the server has drawn a command
//   {"ev":"key","type":"press"|"release","keycode":N,"keysym":"a","text":"ü","state":N}
//   {"ev":"button","type":"press"|"release","button":N,"x":RX,"y":RY,"state":N}
//   {"ev":"motion","x":RX,"y":RY}        root coordinates
//   {"ev":"focus","in":true|false}
//   {"ev":"buttons","mask":N}            the core pointer's button state bits
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <sstream>
#include <string>

#include "support/utf8_encode.h"

namespace {

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

double epoch_ms() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

void emit(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::string json_escape(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The character a keysym types: Latin-1 keysyms are their own code points,
// Unicode keysyms carry theirs in the low bits; a few legacy ones by hand.
std::string keysym_text(KeySym ks) {
  if ((ks >= 0x20 && ks <= 0x7E) || (ks >= 0xA0 && ks <= 0xFF))
    return vorlix::test::utf8_encode(static_cast<char32_t>(ks));
  if ((ks & 0xFF000000UL) == 0x01000000UL)
    return vorlix::test::utf8_encode(static_cast<char32_t>(ks & 0x00FFFFFFUL));
  if (ks == XK_EuroSign) return vorlix::test::utf8_encode(U'\u20AC');
  return {};
}

unsigned long parse_rgb(const std::string& hex) { return std::strtoul(hex.c_str(), nullptr, 16); }

class Probe {
 public:
  Probe(Display* d, int x, int y, unsigned w, unsigned h) : d_(d), w_(w), h_(h) {
    const int screen = DefaultScreen(d_);
    XSetWindowAttributes attrs{};
    attrs.background_pixel = BlackPixel(d_, screen);
    attrs.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                       PointerMotionMask | ExposureMask | StructureNotifyMask | FocusChangeMask;
    win_ = XCreateWindow(d_, RootWindow(d_, screen), x, y, w, h, 0, CopyFromParent, InputOutput,
                         CopyFromParent, CWBackPixel | CWEventMask, &attrs);
    XStoreName(d_, win_, "vorlix-e2e-probe");
    // Placed where asked even under a window manager.
    XSizeHints hints{};
    hints.flags = USPosition | PPosition;
    hints.x = x;
    hints.y = y;
    XSetWMNormalHints(d_, win_, &hints);
    gc_ = XCreateGC(d_, win_, 0, nullptr);
    XMapRaised(d_, win_);
    XFlush(d_);
  }
  ~Probe() {
    XFreeGC(d_, gc_);
    XDestroyWindow(d_, win_);
  }
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;

  void fill(unsigned long rgb) {
    solid_ = rgb;
    patterned_ = false;
    paint();
  }
  void pattern() {
    patterned_ = true;
    paint();
  }

  void paint() {
    if (!patterned_) {
      rect(solid_, 0, 0, w_, h_);
    } else {
      const unsigned hw = w_ / 2, hh = h_ / 2;
      rect(0xFF0000, 0, 0, hw, hh);
      rect(0x00FF00, hw, 0, w_ - hw, hh);
      rect(0x0000FF, 0, hh, hw, h_ - hh);
      rect(0xFFFF00, hw, hh, w_ - hw, h_ - hh);
    }
    XSync(d_, False);
  }

  void focus() {
    XSetInputFocus(d_, win_, RevertToParent, CurrentTime);
    XSync(d_, False);
  }

  void close_other(Window target) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = target;
    ev.xclient.message_type = XInternAtom(d_, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d_, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(d_, target, False, NoEventMask, &ev);
    XSync(d_, False);
  }

  void handle(XEvent& ev) {
    switch (ev.type) {
      case MapNotify:
        if (!ready_) {
          ready_ = true;
          focus();
          paint();
          emit("{\"ev\":\"ready\",\"win\":" + std::to_string(win_) + "}");
        }
        break;
      case Expose:
        if (ev.xexpose.count == 0) paint();
        break;
      case MappingNotify:
        // The input backend may remap keys for text; read keys with the map of now.
        XRefreshKeyboardMapping(&ev.xmapping);
        break;
      case KeyPress:
      case KeyRelease: {
        const int index = (ev.xkey.state & ShiftMask) ? 1 : 0;
        KeySym ks = XLookupKeysym(&ev.xkey, index);
        if (ks == NoSymbol) ks = XLookupKeysym(&ev.xkey, 0);
        const char* name = XKeysymToString(ks);
        std::ostringstream line;
        line << "{\"ev\":\"key\",\"type\":\"" << (ev.type == KeyPress ? "press" : "release")
             << "\",\"keycode\":" << ev.xkey.keycode << ",\"keysym\":\""
             << json_escape(name ? name : "") << "\",\"text\":\"" << json_escape(keysym_text(ks))
             << "\",\"state\":" << ev.xkey.state << "}";
        emit(line.str());
        break;
      }
      case ButtonPress:
      case ButtonRelease: {
        std::ostringstream line;
        line << "{\"ev\":\"button\",\"type\":\"" << (ev.type == ButtonPress ? "press" : "release")
             << "\",\"button\":" << ev.xbutton.button << ",\"x\":" << ev.xbutton.x_root
             << ",\"y\":" << ev.xbutton.y_root << ",\"state\":" << ev.xbutton.state << "}";
        emit(line.str());
        break;
      }
      case MotionNotify:
        emit("{\"ev\":\"motion\",\"x\":" + std::to_string(ev.xmotion.x_root) +
             ",\"y\":" + std::to_string(ev.xmotion.y_root) + "}");
        break;
      case FocusIn:
      case FocusOut:
        emit(std::string("{\"ev\":\"focus\",\"in\":") + (ev.type == FocusIn ? "true" : "false") +
             "}");
        break;
      default:
        break;
    }
  }

 private:
  void rect(unsigned long rgb, int x, int y, unsigned w, unsigned h) {
    // 24-bit TrueColor, as Xvfb gives by default.
    XSetForeground(d_, gc_, rgb);
    XFillRectangle(d_, win_, gc_, x, y, w, h);
  }

  Display* d_;
  Window win_{};
  GC gc_{};
  unsigned w_, h_;
  bool ready_ = false;
  bool patterned_ = true;
  unsigned long solid_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  unsigned w = 640, h = 480;
  int x = 200, y = 150;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--geometry") == 0) {
      if (std::sscanf(argv[i + 1], "%ux%u+%d+%d", &w, &h, &x, &y) != 4) {
        std::fprintf(stderr, "bad geometry: %s\n", argv[i + 1]);
        return 2;
      }
    }
  }
  DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) {
    std::fprintf(stderr, "cannot open display\n");
    return 1;
  }
  Probe probe(display.get(), x, y, w, h);

  std::string pending;
  pollfd fds[2] = {{ConnectionNumber(display.get()), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
  bool stdin_open = true;
  for (;;) {
    while (XPending(display.get()) > 0) {
      XEvent ev;
      XNextEvent(display.get(), &ev);
      probe.handle(ev);
    }
    if (poll(fds, stdin_open ? 2 : 1, -1) < 0) continue;
    if (stdin_open && (fds[1].revents & (POLLIN | POLLHUP))) {
      char buf[512];
      const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
      if (n <= 0) {
        // The driver went away: nothing more will be asked of us.
        return 0;
      }
      pending.append(buf, static_cast<size_t>(n));
      for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
        std::istringstream cmd(pending.substr(0, nl));
        pending.erase(0, nl + 1);
        std::string verb, arg;
        cmd >> verb >> arg;
        if (verb == "fill") {
          probe.fill(parse_rgb(arg));
          char line[64];
          std::snprintf(line, sizeof line, "{\"ev\":\"painted\",\"at\":%.3f}", epoch_ms());
          emit(line);
        } else if (verb == "pattern") {
          probe.pattern();
          char line[64];
          std::snprintf(line, sizeof line, "{\"ev\":\"painted\",\"at\":%.3f}", epoch_ms());
          emit(line);
        } else if (verb == "focus") {
          probe.focus();
        } else if (verb == "close") {
          probe.close_other(std::strtoul(arg.c_str(), nullptr, 0));
        } else if (verb == "buttons") {
          Window root = 0, child = 0;
          int rx = 0, ry = 0, wx = 0, wy = 0;
          unsigned mask = 0;
          XQueryPointer(display.get(), DefaultRootWindow(display.get()), &root, &child, &rx, &ry,
                        &wx, &wy, &mask);
          char line[64];
          std::snprintf(line, sizeof line, "{\"ev\":\"buttons\",\"mask\":%u}", mask);
          emit(line);
        } else if (verb == "quit") {
          return 0;
        }
      }
    }
  }
}
