// The Windows program: GDI capture, SendInput and the Win32 shell under the
// common start-up. GUI subsystem: no console.

#include <memory>
#include <string>
#include <vector>

#include "app/program.h"
#include "core/fatal.h"
#include "platform/windows/input_sendinput.h"
#include "platform/windows/os_windows.h"
#include "platform/windows/screen_gdi.h"
#include "platform/windows/win32.h"
#include "shell/win32/command_line.h"
#include "shell/win32/dpi_awareness.h"
#include "shell/win32/web_view_factory.h"
#include "shell/win32/win32_shell.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  using namespace vorlix;
  // First of all: Windows fixes the awareness at the process's first window,
  // and the single-instance guard makes one.
  declare_dpi_awareness();
  set_thread_name("main");
  end_on_memory_exhaustion();
  static WindowsOs os;
  static GdiScreen screen;
  static SendInputSink input;

  app_main(command_line_args(), {os, screen, input}, [](AppContext context, ShellHooks hooks) {
    Win32ShellBuilder builder;
    builder.single_instance(std::move(hooks.on_second_instance));
    builder.url_opener();
    builder.invoke_handler(std::move(hooks.invoke));
    builder.web_views(make_web_view_factory());
    builder.views_failed(std::move(hooks.on_views_failed));
    static Win32ShellBuilder::Built win = builder.build(std::move(context));
    BuiltShell built;
    built.error = win.error;
    built.shell = win.shell.get();
    built.run = [](std::function<std::optional<std::string>()> setup) {
      return win.shell->run(std::move(setup));
    };
    return built;
  });
}
