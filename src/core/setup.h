#pragma once

#include <string>
#include <vector>

#include "core/shell.h"

namespace vorlix {

struct AppHandle;

// The set-up step: settings window, tray, keep-awake and keep-alive threads,
// host window. An error text ends the process (the shell's set-up failure).
std::optional<std::string> setup_app(AppHandle& handle, bool autostart);

bool allow_main_navigation(const ParsedUrl& url);
// Close request: prevent it and hide the window. Returns true to prevent.
bool on_main_window_event(AppHandle& handle, WindowEvent event);
void on_second_instance(AppHandle& handle, const std::vector<std::string>& args,
                        const std::string& cwd);
void show_main_window(AppHandle& handle);

void on_tray_menu_event(AppHandle& handle, const std::string& item_id);
void on_tray_icon_event(AppHandle& handle, const TrayIconEvent& event);

}  // namespace vorlix
