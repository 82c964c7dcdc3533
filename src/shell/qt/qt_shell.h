#pragma once

#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <QWebEngineProfile>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/app_context.h"
#include "core/shell.h"
#include "shell/qt/app_scheme.h"
#include "shell/qt/invoke_bridge.h"
#include "shell/qt/single_instance.h"
#include "shell/qt/web_window.h"

namespace vorlix {

using SetupStep = std::function<std::optional<std::string>()>;

// The desktop shell on Qt Widgets and WebEngine. Everything but eval_script
// runs on the event-loop thread.
class QtShell final : public QObject, public Shell {
 public:
  QtShell(AppContext context, InvokeHandler invoke, std::string engine_browser_args,
          std::unique_ptr<SingleInstance> instance, SecondInstanceHandler on_second_instance);
  ~QtShell() override;

  // Runs the set-up step once the loop has started, then the loop itself;
  // returns the exit code. A failed set-up is a fatal end.
  int run(SetupStep setup);

  std::optional<std::string> build_window(const WindowOptions& options) override;
  bool has_window(std::string_view label) override;
  void on_window_event(std::string_view label, std::function<bool(WindowEvent)> handler) override;
  void eval_script(std::string_view label, std::string script) override;
  bool show_window(std::string_view label) override;
  bool hide_window(std::string_view label) override;
  bool unminimize_window(std::string_view label) override;
  bool focus_window(std::string_view label) override;
  bool destroy_window(std::string_view label) override;

  std::optional<std::string> build_tray(const TrayOptions& options) override;
  bool has_tray_icon(std::string_view id) override;
  bool set_tray_tooltip(std::string_view id, std::string_view text) override;
  bool set_menu_item_text(std::string_view item_id, std::string_view text) override;

  bool open_url(std::string_view url) override;
  void exit(int code) override;

 private:
  struct Tray {
    std::unique_ptr<QMenu> menu;
    std::unique_ptr<QSystemTrayIcon> icon;
  };
  WebWindow* window(std::string_view label);

  AppContext context_;
  CommandGrant grant_;
  InvokeHandler invoke_;
  std::string engine_browser_args_;
  std::unique_ptr<SingleInstance> instance_;
  SecondInstanceHandler on_second_instance_;
  QIcon icon_;
  // Declared in the order they may go: windows before the profile, the
  // profile before the scheme handler it uses.
  std::unique_ptr<AppSchemeHandler> scheme_handler_;
  std::unique_ptr<QWebEngineProfile> profile_;
  std::map<std::string, std::unique_ptr<WebWindow>, std::less<>> windows_;
  std::map<std::string, Tray, std::less<>> trays_;
  std::map<std::string, QAction*, std::less<>> menu_items_;  // owned by their menus
};

// Builds the shell in the order start-up configures it.
class QtShellBuilder {
 public:
  QtShellBuilder& single_instance(SecondInstanceHandler on_second_instance);
  QtShellBuilder& url_opener();
  QtShellBuilder& invoke_handler(InvokeHandler invoke);

  struct Built {
    std::unique_ptr<QApplication> app;  // outlives the shell
    std::unique_ptr<QtShell> shell;
    std::optional<std::string> error;
  };
  // Sets up the engine, creates the application and claims the single
  // instance: a later start hands over to the running one here and the process
  // ends with code 0, before any window exists.
  Built build(AppContext context, int& argc, char** argv);

 private:
  SecondInstanceHandler on_second_instance_;
  bool single_instance_ = false;
  InvokeHandler invoke_;
};

}  // namespace vorlix
