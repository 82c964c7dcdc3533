// A window manager reduced to what a window's size and place depend on: it frames each
// top-level window it is asked to map (a 28-pixel title bar, 4-pixel borders), announces the
// frame in _NET_FRAME_EXTENTS, places a window that asks for no place of its own at (40, 60)
// and keeps a strip at the bottom of the screen out of the work area, as a taskbar would.
//   framing_wm RESERVED_BOTTOM        runs until killed
//   framing_wm --work-area X Y W H    sets the work area for the running one
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace {

constexpr int kTitle = 28;
constexpr int kBorder = 4;
constexpr int kLeft = kBorder, kRight = kBorder, kTop = kTitle, kBottom = kBorder;
constexpr int kPlacedX = 40, kPlacedY = 60;

Display* display;
Window root;
std::map<Window, Window> frames;  // client -> its frame

Atom atom(const char* name) { return XInternAtom(display, name, False); }

void set_cardinals(Window window, const char* name, const long* values, int count) {
  XChangeProperty(display, window, atom(name), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(values), count);
}

void set_work_area(long x, long y, long width, long height) {
  const long area[] = {x, y, width, height};
  set_cardinals(root, "_NET_WORKAREA", area, 4);
}

// Tells the client where it now stands on the screen, as a window manager must after moving
// its frame (the client's own position within the frame does not change).
void tell_position(Window client, int frame_x, int frame_y, int width, int height) {
  XEvent event{};
  event.xconfigure.type = ConfigureNotify;
  event.xconfigure.event = client;
  event.xconfigure.window = client;
  event.xconfigure.x = frame_x + kLeft;
  event.xconfigure.y = frame_y + kTop;
  event.xconfigure.width = width;
  event.xconfigure.height = height;
  XSendEvent(display, client, False, StructureNotifyMask, &event);
}

// A client's position means its own top-left corner under static gravity, else (north-west,
// the only other one used here) the frame's.
bool static_gravity(Window client) {
  XSizeHints hints{};
  long supplied = 0;
  XGetWMNormalHints(display, client, &hints, &supplied);
  return (hints.flags & PWinGravity) && hints.win_gravity == StaticGravity;
}

// Where the frame goes for a position the client asked for.
void frame_position(Window client, int x, int y, int* frame_x, int* frame_y) {
  const bool is_static = static_gravity(client);
  *frame_x = is_static ? x - kLeft : x;
  *frame_y = is_static ? y - kTop : y;
}

void manage(Window client) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, client, &attributes)) return;
  XSizeHints hints{};
  long supplied = 0;
  XGetWMNormalHints(display, client, &hints, &supplied);
  int frame_x = kPlacedX, frame_y = kPlacedY;
  if (hints.flags & (USPosition | PPosition)) {
    frame_position(client, attributes.x, attributes.y, &frame_x, &frame_y);
  }
  const Window frame =
      XCreateSimpleWindow(display, root, frame_x, frame_y, attributes.width + kLeft + kRight,
                          attributes.height + kTop + kBottom, 0, 0, 0x5a5a66);
  XSelectInput(display, frame, SubstructureRedirectMask | SubstructureNotifyMask);
  XAddToSaveSet(display, client);
  XSetWindowBorderWidth(display, client, 0);
  XReparentWindow(display, client, frame, kLeft, kTop);
  const long extents[] = {kLeft, kRight, kTop, kBottom};
  set_cardinals(client, "_NET_FRAME_EXTENTS", extents, 4);
  const long normal[] = {NormalState, None};
  XChangeProperty(display, client, atom("WM_STATE"), atom("WM_STATE"), 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(normal), 2);
  // Placed before it is shown, as window managers do.
  tell_position(client, frame_x, frame_y, attributes.width, attributes.height);
  XMapWindow(display, client);
  XMapWindow(display, frame);
  frames[client] = frame;
}

// The client withdrew (unmapped itself) or is gone: its frame goes.
void release(Window client, bool exists) {
  const auto it = frames.find(client);
  if (it == frames.end()) return;
  const Window frame = it->second;
  frames.erase(it);
  if (exists) {
    // Back where its position means the same place, so that a window shown again stands where
    // it stood.
    XWindowAttributes outer;
    XGetWindowAttributes(display, frame, &outer);
    const bool is_static = static_gravity(client);
    XReparentWindow(display, client, root, outer.x + (is_static ? kLeft : 0),
                    outer.y + (is_static ? kTop : 0));
    XRemoveFromSaveSet(display, client);
    XDeleteProperty(display, client, atom("_NET_FRAME_EXTENTS"));
    XDeleteProperty(display, client, atom("WM_STATE"));
  }
  XDestroyWindow(display, frame);
}

void configure(const XConfigureRequestEvent& request) {
  const auto it = frames.find(request.window);
  if (it == frames.end()) {
    XWindowChanges changes{
        request.x,     request.y,     request.width, request.height, request.border_width,
        request.above, request.detail};
    XConfigureWindow(display, request.window, static_cast<unsigned>(request.value_mask), &changes);
    return;
  }
  const Window client = request.window;
  XWindowAttributes inner, outer;
  XGetWindowAttributes(display, client, &inner);
  XGetWindowAttributes(display, it->second, &outer);
  const int width = (request.value_mask & CWWidth) ? request.width : inner.width;
  const int height = (request.value_mask & CWHeight) ? request.height : inner.height;
  int frame_x = outer.x, frame_y = outer.y;
  if (request.value_mask & (CWX | CWY)) {
    int x = 0, y = 0;
    frame_position(client, (request.value_mask & CWX) ? request.x : outer.x + kLeft,
                   (request.value_mask & CWY) ? request.y : outer.y + kTop, &x, &y);
    if (request.value_mask & CWX) frame_x = x;
    if (request.value_mask & CWY) frame_y = y;
  }
  XResizeWindow(display, client, width, height);
  XMoveResizeWindow(display, it->second, frame_x, frame_y, width + kLeft + kRight,
                    height + kTop + kBottom);
  tell_position(client, frame_x, frame_y, width, height);
}

int ignore_errors(Display*, XErrorEvent*) { return 0; }  // windows vanish while we work

}  // namespace

int main(int argc, char** argv) {
  display = XOpenDisplay(nullptr);
  if (display == nullptr) return 1;
  root = DefaultRootWindow(display);
  if (argc == 6 && std::strcmp(argv[1], "--work-area") == 0) {
    set_work_area(std::atol(argv[2]), std::atol(argv[3]), std::atol(argv[4]), std::atol(argv[5]));
    XCloseDisplay(display);
    return 0;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: framing_wm RESERVED_BOTTOM | --work-area X Y W H\n");
    return 2;
  }
  XSetErrorHandler(ignore_errors);
  XSelectInput(display, root, SubstructureRedirectMask | SubstructureNotifyMask);

  const Window check = XCreateSimpleWindow(display, root, -1, -1, 1, 1, 0, 0, 0);
  const long check_id[] = {static_cast<long>(check)};
  XChangeProperty(display, root, atom("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(check_id), 1);
  XChangeProperty(display, check, atom("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(check_id), 1);
  XChangeProperty(display, check, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>("framing_wm"), 10);
  const long supported[] = {static_cast<long>(atom("_NET_SUPPORTING_WM_CHECK")),
                            static_cast<long>(atom("_NET_FRAME_EXTENTS")),
                            static_cast<long>(atom("_NET_WORKAREA"))};
  XChangeProperty(display, root, atom("_NET_SUPPORTED"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(supported), 3);
  const Screen* screen = DefaultScreenOfDisplay(display);
  set_work_area(0, 0, screen->width, screen->height - std::atol(argv[1]));
  XSync(display, False);

  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    switch (event.type) {
      case MapRequest:
        if (frames.contains(event.xmaprequest.window)) {
          XMapWindow(display, event.xmaprequest.window);
        } else {
          manage(event.xmaprequest.window);
        }
        break;
      case ConfigureRequest:
        configure(event.xconfigurerequest);
        break;
      case UnmapNotify:
        // Only the client's own unmap inside its frame; not the copy sent to the root.
        if (!event.xunmap.send_event && frames.contains(event.xunmap.window) &&
            event.xunmap.event == frames[event.xunmap.window]) {
          release(event.xunmap.window, true);
        }
        break;
      case DestroyNotify:
        release(event.xdestroywindow.window, false);
        break;
      default:
        break;
    }
  }
}
