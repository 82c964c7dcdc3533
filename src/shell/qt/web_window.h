#pragma once

#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QWidget>

#include <functional>

#include "core/shell.h"
#include "shell/qt/invoke_bridge.h"

namespace vorlix {

// A page that asks the window's navigation filter before every navigation.
class FilteredPage final : public QWebEnginePage {
 public:
  FilteredPage(QWebEngineProfile* profile, std::function<bool(const ParsedUrl&)> filter,
               QObject* parent)
      : QWebEnginePage(profile, parent), filter_(std::move(filter)) {}

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;

 private:
  std::function<bool(const ParsedUrl&)> filter_;
};

ParsedUrl parsed_url(const QUrl& url);

// One labelled top-level window with its web view, built from WindowOptions.
class WebWindow final : public QWidget {
 public:
  WebWindow(const WindowOptions& options, QWebEngineProfile* profile, const QIcon& icon,
            const CommandGrant& grant, const InvokeHandler& invoke);
  ~WebWindow() override;

  QWebEnginePage& page() { return *page_; }
  void set_event_handler(std::function<bool(WindowEvent)> handler) {
    event_handler_ = std::move(handler);
  }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QWebEngineView* view_;  // child of this window
  FilteredPage* page_;    // child of the view, so it goes before the view does
  std::function<bool(WindowEvent)> event_handler_;
};

}  // namespace vorlix
