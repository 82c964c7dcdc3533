/*
 * Builds a top-level Qt window around a web view from WindowOptions: the options set its flags,
 * focus, background, size and placement, and a filtered page gets a web channel with the invoke
 * bridge and injected scripts before it loads the app's home address. When the page's render
 * process ends, the page is reloaded on a later event-loop turn unless the event handler returns
 * true for that event. A close request is refused in the same way when the handler returns true.
 */
#include "shell/qt/web_window.h"

#include <QCloseEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include <cstdio>

#include "shell/qt/screen_fit.h"

namespace vorlix {

namespace {

// Injected at document creation into the main world of the top frame only, so each new top-level
// document runs it before its own scripts, while subframes never get it.
QWebEngineScript document_script(const QString& name, const QString& source) {
  QWebEngineScript script;
  script.setName(name);
  script.setSourceCode(source);
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);
  return script;
}

// skip_taskbar picks Qt::Tool over Qt::Window. Without decorations the window is frameless and
// gets no button hints. With them, CustomizeWindowHint limits the buttons to the listed hints, and
// a maximize button is added only when the window is both maximizable and resizable.
Qt::WindowFlags window_flags(const WindowOptions& options) {
  Qt::WindowFlags flags = options.skip_taskbar ? Qt::Tool : Qt::Window;
  if (!options.decorations) return flags | Qt::FramelessWindowHint;
  flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;
  if (options.maximizable && options.resizable) flags |= Qt::WindowMaximizeButtonHint;
  return flags;
}

}  // namespace

ParsedUrl parsed_url(const QUrl& url) {
  return ParsedUrl{url.scheme().toLower().toStdString(), url.host().toLower().toStdString()};
}

// With no filter every navigation is accepted; type and frame are ignored, so subframe navigations
// go through the filter as well.
bool FilteredPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool) {
  return !filter_ || filter_(parsed_url(url));
}

WebWindow::WebWindow(const WindowOptions& options, QWebEngineProfile* profile, const QIcon& icon,
                     const CommandGrant& grant, const InvokeHandler& invoke)
    : QWidget(nullptr, window_flags(options)),
      view_(new QWebEngineView(this)),
      page_(new FilteredPage(profile, options.navigation_filter, view_)) {
  setWindowTitle(QString::fromStdString(options.title));
  if (!icon.isNull()) setWindowIcon(icon);
  // An unfocused window is not activated when shown, refuses focus, and its view never takes
  // keyboard focus.
  if (!options.focused) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowFlag(Qt::WindowDoesNotAcceptFocus);
    view_->setFocusPolicy(Qt::NoFocus);
  }
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(view_);

  if (options.background) {
    const QColor color(options.background->r, options.background->g, options.background->b,
                       options.background->a);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, color);
    setPalette(palette);
    setAutoFillBackground(true);
    view_->setPalette(palette);
    // The page's own background gets the same colour, so nothing of another colour shows before or
    // behind the content.
    page_->setBackgroundColor(color);
  }

  // A resizable window only starts at this size; any other window is locked to it.
  const QSize size(static_cast<int>(options.width), static_cast<int>(options.height));
  if (options.resizable) {
    resize(size);
  } else {
    setFixedSize(size);
  }
  if (options.position) {
    move(static_cast<int>(options.position->first), static_cast<int>(options.position->second));
  } else if (!options.resizable) {
    // A fixed size the user cannot change must still leave the whole window on a small screen.
    new ScreenFit(*this, size);
  }

  // Every page of the window gets the invoke call first, then the window's own
  // initialization scripts, in their order.
  auto* channel = new QWebChannel(page_);
  channel->registerObject(QString::fromLatin1(kBridgeObjectName),
                          new InvokeBridge(options.label, *page_, grant, invoke, channel));
  page_->setWebChannel(channel, QWebEngineScript::MainWorld);
  page_->scripts().insert(document_script(QStringLiteral("invoke"), invoke_bridge_script()));
  // Numbers the init scripts "init-0", "init-1", … in the order of the options, giving each a
  // distinct name.
  int n = 0;
  for (const auto& source : options.init_scripts) {
    page_->scripts().insert(
        document_script(QStringLiteral("init-%1").arg(n++), QString::fromStdString(source)));
  }
  view_->setPage(page_);
  const QUrl home(QString::fromUtf8(kAppScheme.data(), kAppScheme.size()) +
                  QStringLiteral("://localhost/") + QString::fromStdString(options.page));
  connect(page_, &QWebEnginePage::renderProcessTerminated, this,
          [this, home, label = options.label](QWebEnginePage::RenderProcessTerminationStatus status,
                                              int code) {
            std::fprintf(stderr, "window \"%s\": the page's process ended (status %d, code %d)\n",
                         label.c_str(), static_cast<int>(status), code);
            if (event_handler_ && event_handler_(WindowEvent::render_process_gone)) return;
            // Not from inside the engine's notification: it is still tearing the old process
            // down. A page lost before its first load has no address of its own yet.
            QTimer::singleShot(0, page_, [page = page_, home] {
              // Reloads the address the page last had, or the home address when it has none yet.
              page->load(page->url().isEmpty() ? home : page->url());
            });
          });
  page_->load(home);
}

WebWindow::~WebWindow() {
  // The page goes with the children, after this window's own members.
  QObject::disconnect(page_, nullptr, this, nullptr);
}

void WebWindow::closeEvent(QCloseEvent* event) {
  // A handler that returns true keeps the window open; otherwise the default close runs.
  if (event_handler_ && event_handler_(WindowEvent::close_requested)) {
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

}  // namespace vorlix
