// Keeping the display awake on a real X server: the session's idle time (what
// screen savers and idle suspend watch) goes back to zero.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "platform/linux/os_linux.h"

// Last: Xlib's macros (None, Bool, …) clash with the test framework.
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace vorlix {
namespace {

TEST(LinuxOsKeepAwakeX11, DisplayResetClearsTheIdleTimeAndSystemOnlyLeavesIt) {
  std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
  ASSERT_TRUE(display);
  std::unique_ptr<XScreenSaverInfo, int (*)(void*)> info(XScreenSaverAllocInfo(), XFree);
  const auto idle_ms = [&] {
    XScreenSaverQueryInfo(display.get(), DefaultRootWindow(display.get()), info.get());
    return info->idle;
  };
  LinuxOs os;
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  os.keep_awake(false);  // the system alone: the display may idle on
  EXPECT_GE(idle_ms(), 500u);
  os.keep_awake(true);
  EXPECT_LT(idle_ms(), 500u);
}

}  // namespace
}  // namespace vorlix
