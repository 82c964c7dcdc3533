#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/shell.h"

namespace vorlix::testing {

// A recording Shell. Every call is appended to `calls` as "<operation> <arg>"
// (e.g. "eval main", "tooltip main Vorlix Remote · Bereit", "destroy host"),
// so tests can check order; the per-target maps hold the latest effects.
// Operations named in `failing` (by the first word of their log entry) fail.
class FakeShell : public Shell {
 public:
  // Arrange.
  std::optional<std::string> build_window_error;  // next build_window fails with it
  std::optional<std::string> build_tray_error;
  std::set<std::string> failing;  // "show", "hide", "unminimize", "focus", "destroy",
                                  // "tooltip", "menu_text", "open_url", "eval"
  // Runs at the start of every call, with its log entry: lets a test check
  // what else is locked or true at that moment.
  std::function<void(const std::string& call)> on_call;

  // Inspect.
  std::vector<std::string> calls;
  std::vector<WindowOptions> built_windows;  // successful builds, in order
  std::set<std::string> windows;             // labels that exist now
  std::set<std::string> visible;             // labels shown now
  std::map<std::string, std::function<bool(WindowEvent)>> window_handlers;
  std::map<std::string, std::vector<std::string>> scripts;  // evaluated, per label
  std::vector<TrayOptions> built_trays;
  std::set<std::string> tray_icons;
  std::map<std::string, std::string> tooltips;    // latest, per tray id
  std::map<std::string, std::string> menu_texts;  // latest, per item id
  std::vector<std::string> opened_urls;
  std::vector<int> exit_codes;

  std::optional<std::string> build_window(const WindowOptions& options) override {
    std::lock_guard lock(mutex_);
    record("build_window " + options.label);
    if (build_window_error) {
      auto error = std::move(build_window_error);
      build_window_error.reset();
      return error;
    }
    built_windows.push_back(options);
    windows.insert(options.label);
    if (options.visible) visible.insert(options.label);
    return std::nullopt;
  }
  bool has_window(std::string_view label) override {
    std::lock_guard lock(mutex_);
    record("has_window " + std::string(label));
    return windows.contains(std::string(label));
  }
  void on_window_event(std::string_view label, std::function<bool(WindowEvent)> handler) override {
    std::lock_guard lock(mutex_);
    record("on_window_event " + std::string(label));
    window_handlers[std::string(label)] = std::move(handler);
  }
  void eval_script(std::string_view label, std::string script) override {
    std::lock_guard lock(mutex_);
    if (!record("eval " + std::string(label))) return;
    if (windows.contains(std::string(label)))
      scripts[std::string(label)].push_back(std::move(script));
  }
  bool show_window(std::string_view label) override {
    return window_op("show", label, [&](const std::string& l) { visible.insert(l); });
  }
  bool hide_window(std::string_view label) override {
    return window_op("hide", label, [&](const std::string& l) { visible.erase(l); });
  }
  bool unminimize_window(std::string_view label) override {
    return window_op("unminimize", label, [](const std::string&) {});
  }
  bool focus_window(std::string_view label) override {
    return window_op("focus", label, [](const std::string&) {});
  }
  bool destroy_window(std::string_view label) override {
    return window_op("destroy", label, [&](const std::string& l) {
      windows.erase(l);
      visible.erase(l);
      window_handlers.erase(l);
    });
  }

  std::optional<std::string> build_tray(const TrayOptions& options) override {
    std::lock_guard lock(mutex_);
    record("build_tray " + options.id);
    if (build_tray_error) {
      auto error = std::move(build_tray_error);
      build_tray_error.reset();
      return error;
    }
    built_trays.push_back(options);
    tray_icons.insert(options.id);
    tooltips[options.id] = options.tooltip;
    for (const auto& item : options.menu) {
      if (!item.id.empty()) menu_texts[item.id] = item.text;
    }
    return std::nullopt;
  }
  bool has_tray_icon(std::string_view id) override {
    std::lock_guard lock(mutex_);
    record("has_tray_icon " + std::string(id));
    return tray_icons.contains(std::string(id));
  }
  bool set_tray_tooltip(std::string_view id, std::string_view text) override {
    std::lock_guard lock(mutex_);
    if (!record("tooltip " + std::string(id) + " " + std::string(text))) return false;
    if (!tray_icons.contains(std::string(id))) return false;
    tooltips[std::string(id)] = std::string(text);
    return true;
  }
  bool set_menu_item_text(std::string_view item_id, std::string_view text) override {
    std::lock_guard lock(mutex_);
    if (!record("menu_text " + std::string(item_id) + " " + std::string(text))) return false;
    if (!menu_texts.contains(std::string(item_id))) return false;
    menu_texts[std::string(item_id)] = std::string(text);
    return true;
  }

  bool open_url(std::string_view url) override {
    std::lock_guard lock(mutex_);
    if (!record("open_url " + std::string(url))) return false;
    opened_urls.emplace_back(url);
    return true;
  }
  void exit(int code) override {
    std::lock_guard lock(mutex_);
    record("exit " + std::to_string(code));
    exit_codes.push_back(code);
  }

  // Test drivers: deliver events the way the event loop would.
  bool fire_window_event(const std::string& label, WindowEvent event) {
    std::function<bool(WindowEvent)> handler;
    {
      std::lock_guard lock(mutex_);
      const auto it = window_handlers.find(label);
      if (it == window_handlers.end()) return false;
      handler = it->second;
    }
    return handler(event);
  }
  void click_menu_item(const std::string& item_id, std::size_t tray = 0) {
    built_trays.at(tray).on_menu(item_id);
  }
  void fire_tray_icon_event(const TrayIconEvent& event, std::size_t tray = 0) {
    built_trays.at(tray).on_icon(event);
  }
  // Scripts evaluated in a window, or none.
  std::vector<std::string> scripts_of(const std::string& label) {
    std::lock_guard lock(mutex_);
    const auto it = scripts.find(label);
    return it == scripts.end() ? std::vector<std::string>{} : it->second;
  }
  std::vector<std::string> calls_snapshot() {
    std::lock_guard lock(mutex_);
    return calls;
  }

 private:
  // Logs the call and says whether it should succeed.
  bool record(std::string entry) {
    if (on_call) on_call(entry);
    const std::string operation = entry.substr(0, entry.find(' '));
    calls.push_back(std::move(entry));
    return !failing.contains(operation);
  }
  template <class Effect>
  bool window_op(const char* operation, std::string_view label, Effect effect) {
    std::lock_guard lock(mutex_);
    const std::string l(label);
    if (!record(std::string(operation) + " " + l)) return false;
    if (!windows.contains(l)) return false;
    effect(l);
    return true;
  }

  std::recursive_mutex mutex_;
};

}  // namespace vorlix::testing
