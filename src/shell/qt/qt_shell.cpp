#include "shell/qt/qt_shell.h"

#include <unistd.h>

#include <QDesktopServices>
#include <QDir>
#include <QImage>
#include <QLoggingCategory>
#include <QPixmap>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <cstdlib>

#include "core/fatal.h"
#include "core/host_bridge.h"
#include "core/product.h"
#include "shell/qt/engine_flags.h"

namespace vorlix {

namespace {

QString q(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Menu texts are plain text: a "&" must not turn into a keyboard accelerator.
QString menu_text(std::string_view text) { return q(text).replace('&', QStringLiteral("&&")); }

QIcon icon_from(const std::optional<WindowIcon>& icon) {
  if (!icon || icon->width == 0 || icon->height == 0) return {};
  const QImage image(icon->rgba.data(), static_cast<int>(icon->width),
                     static_cast<int>(icon->height), static_cast<int>(icon->width) * 4,
                     QImage::Format_RGBA8888);
  return QIcon(QPixmap::fromImage(image.copy()));
}

// A tray entry needs some image to stand in the tray; without the program's
// icon it gets an empty (transparent) one.
QIcon blank_icon() {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  return QIcon(pixmap);
}

TrayIconEvent tray_event(QSystemTrayIcon::ActivationReason reason) {
  using Kind = TrayIconEvent::Kind;
  switch (reason) {
    case QSystemTrayIcon::Trigger:  // a completed left click
      return {Kind::click, MouseButton::left, ButtonState::up};
    case QSystemTrayIcon::DoubleClick:
      return {Kind::double_click, MouseButton::left, ButtonState::up};
    case QSystemTrayIcon::MiddleClick:
      return {Kind::click, MouseButton::middle, ButtonState::up};
    case QSystemTrayIcon::Context:
    default:
      return {Kind::click, MouseButton::right, ButtonState::up};
  }
}

// Qt's fatal messages while the shell is built (no display, no platform
// plugin) end the process with the program's own start failure text.
void start_failure_handler(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtFatalMsg) fatal_end(std::string(kStartFailure) + message.toStdString());
  std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

}  // namespace

QtShell::QtShell(AppContext context, InvokeHandler invoke, std::string engine_browser_args,
                 std::unique_ptr<SingleInstance> instance, SecondInstanceHandler on_second_instance)
    : context_(std::move(context)),
      grant_{context_.command_windows, context_.local_scheme},
      invoke_(std::move(invoke)),
      engine_browser_args_(std::move(engine_browser_args)),
      instance_(std::move(instance)),
      on_second_instance_(std::move(on_second_instance)),
      icon_(icon_from(context_.default_window_icon)),
      scheme_handler_(std::make_unique<AppSchemeHandler>(context_.asset_table, nullptr)),
      // Off the record: the pages keep nothing between runs.
      profile_(std::make_unique<QWebEngineProfile>()) {
  profile_->installUrlSchemeHandler(q(context_.local_scheme).toUtf8(), scheme_handler_.get());
  if (!icon_.isNull()) QApplication::setWindowIcon(icon_);
}

QtShell::~QtShell() {
  trays_.clear();
  windows_.clear();
}

int QtShell::run(SetupStep setup) {
  QTimer::singleShot(0, this, [this, setup = std::move(setup)] {
    if (auto error = setup()) fatal_end(std::string(kStartFailure) + *error);
    if (instance_) {
      instance_->set_handler(on_second_instance_);
      instance_->release_hand_overs();
    }
  });
  const int code = QApplication::exec();
  trays_.clear();
  windows_.clear();
  return code;
}

WebWindow* QtShell::window(std::string_view label) {
  const auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

std::optional<std::string> QtShell::build_window(const WindowOptions& options) {
  if (windows_.contains(options.label)) {
    return "a window with the label \"" + options.label + "\" already exists";
  }
  if (options.browser_args != engine_browser_args_) {
    // The engine takes its switches once per process, before any window.
    std::fprintf(stderr, "window \"%s\": browser arguments differ from the engine's; ignored\n",
                 options.label.c_str());
  }
  auto window = std::make_unique<WebWindow>(options, profile_.get(), icon_, grant_, invoke_);
  WebWindow& built = *window;
  windows_.emplace(options.label, std::move(window));
  if (options.visible) {
    built.show();
    if (options.focused) built.activateWindow();
  }
  return std::nullopt;
}

bool QtShell::has_window(std::string_view label) { return window(label) != nullptr; }

void QtShell::on_window_event(std::string_view label, std::function<bool(WindowEvent)> handler) {
  if (WebWindow* w = window(label)) w->set_event_handler(std::move(handler));
}

void QtShell::eval_script(std::string_view label, std::string script) {
  QMetaObject::invokeMethod(
      this,
      [this, label = std::string(label), script = std::move(script)] {
        if (WebWindow* w = window(label)) w->page().runJavaScript(QString::fromStdString(script));
      },
      Qt::QueuedConnection);
}

bool QtShell::show_window(std::string_view label) {
  WebWindow* w = window(label);
  if (w == nullptr) return false;
  w->show();
  return true;
}

bool QtShell::hide_window(std::string_view label) {
  WebWindow* w = window(label);
  if (w == nullptr) return false;
  w->hide();
  return true;
}

bool QtShell::unminimize_window(std::string_view label) {
  WebWindow* w = window(label);
  if (w == nullptr) return false;
  w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
  return true;
}

bool QtShell::focus_window(std::string_view label) {
  WebWindow* w = window(label);
  if (w == nullptr) return false;
  w->raise();
  w->activateWindow();
  return true;
}

bool QtShell::destroy_window(std::string_view label) {
  const auto it = windows_.find(label);
  if (it == windows_.end()) return false;
  std::unique_ptr<WebWindow> doomed = std::move(it->second);
  windows_.erase(it);
  // Gone from the screen now; deleted once the events in flight for it are done.
  doomed->hide();
  doomed.release()->deleteLater();
  return true;
}

std::optional<std::string> QtShell::build_tray(const TrayOptions& options) {
  if (trays_.contains(options.id)) return "a tray icon with the id \"" + options.id + "\" exists";
  Tray tray;
  tray.menu = std::make_unique<QMenu>();
  for (const MenuItem& item : options.menu) {
    if (item.id.empty()) {
      tray.menu->addSeparator();
      continue;
    }
    QAction* action = tray.menu->addAction(menu_text(item.text));
    action->setEnabled(item.enabled);
    menu_items_[item.id] = action;
    if (options.on_menu) {
      connect(action, &QAction::triggered, this,
              [handler = options.on_menu, id = item.id] { handler(id); });
    }
  }
  tray.icon = std::make_unique<QSystemTrayIcon>(icon_.isNull() ? blank_icon() : icon_);
  tray.icon->setToolTip(q(options.tooltip));
  // Qt opens the menu on a right click by itself; a left click only reports.
  tray.icon->setContextMenu(tray.menu.get());
  if (options.on_icon) {
    connect(tray.icon.get(), &QSystemTrayIcon::activated, this,
            [handler = options.on_icon](QSystemTrayIcon::ActivationReason reason) {
              handler(tray_event(reason));
            });
  }
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    std::fprintf(stderr,
                 "Vorlix Remote: no system tray is running; the tray icon appears once one "
                 "starts.\n");
  }
  tray.icon->show();
  trays_.emplace(options.id, std::move(tray));
  return std::nullopt;
}

bool QtShell::has_tray_icon(std::string_view id) { return trays_.contains(id); }

bool QtShell::set_tray_tooltip(std::string_view id, std::string_view text) {
  const auto it = trays_.find(id);
  if (it == trays_.end()) return false;
  it->second.icon->setToolTip(q(text));
  return true;
}

bool QtShell::set_menu_item_text(std::string_view item_id, std::string_view text) {
  const auto it = menu_items_.find(item_id);
  if (it == menu_items_.end()) return false;
  it->second->setText(menu_text(text));
  return true;
}

bool QtShell::open_url(std::string_view url) {
  return QDesktopServices::openUrl(QUrl(q(url), QUrl::StrictMode));
}

void QtShell::exit(int code) { QCoreApplication::exit(code); }

QtShellBuilder& QtShellBuilder::single_instance(SecondInstanceHandler on_second_instance) {
  single_instance_ = true;
  on_second_instance_ = std::move(on_second_instance);
  return *this;
}

QtShellBuilder& QtShellBuilder::url_opener() {
  return *this;  // the system's handler through QDesktopServices; nothing to set up
}

QtShellBuilder& QtShellBuilder::invoke_handler(InvokeHandler invoke) {
  invoke_ = std::move(invoke);
  return *this;
}

QtShellBuilder::Built QtShellBuilder::build(AppContext context, int& argc, char** argv) {
  Built built;
  // The engine reads its switches once, when it starts: set them before.
  const std::string browser_args(webview_browser_args);
  // Neither page needs a GPU: the host page is never seen, and the settings
  // page is two small animations. Without these the engine may emulate one in
  // software (a far dearer road for the same pixels) wherever no real GPU is
  // found; canvas, its capture stream and WebRTC work the same without.
  const std::string program_flags = browser_args + " --disable-gpu --disable-gpu-compositing";
  const char* given = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
  const std::string flags = merge_engine_flags(program_flags, given ? given : "");
  setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1);
  // The host page handles a few large buffers per frame (the script, the JPEG, the decoded
  // picture). glibc's malloc raises its mmap threshold to the largest block freed, after which
  // such buffers come from its arenas, which keep what is freed: the renderer grew by hundreds
  // of MB while phones watched and kept it after they left. A fixed threshold hands them back
  // to the system when freed. Read by the engine's processes when they start, not by this one.
  setenv("MALLOC_MMAP_THRESHOLD_", "262144", 0);
  // The engine's sandbox cannot start for root.
  if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
  // The settings page animates without end (the copy button's shine and
  // stars). Composited through OpenGL on a machine without a GPU, that is
  // Mesa's software rasterizer at most of a core; Qt's software compositing
  // takes about a fifth of that, and the two small windows need no more.
  // QT_QUICK_BACKEND in the environment still decides.
  setenv("QT_QUICK_BACKEND", "software", 0);
  register_app_scheme();
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  // The engine's start-up report is for its developers; QT_LOGGING_RULES still
  // brings it back.
  QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));

  // Qt would act on options of its own (-platform, -display, -style, …); the
  // program gives no argument but "--autostart" a meaning, so Qt sees only the
  // program's name. QApplication keeps both references for its lifetime.
  static int qt_argc = 1;
  static char* qt_argv[] = {argc > 0 ? argv[0] : const_cast<char*>("vorlix-remote"), nullptr};
  const QtMessageHandler previous = qInstallMessageHandler(start_failure_handler);
  built.app = std::make_unique<QApplication>(qt_argc, qt_argv);
  qInstallMessageHandler(previous);
  QApplication::setQuitOnLastWindowClosed(false);  // closing the settings window only hides it
  QApplication::setApplicationName(q(context.product_name));
  QApplication::setApplicationVersion(q(context.version));

  std::unique_ptr<SingleInstance> instance;
  if (single_instance_) {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.push_back(QString::fromLocal8Bit(argv[i]).toStdString());
    auto claim = SingleInstance::claim(context.identifier, args, QDir::currentPath().toStdString());
    if (claim.outcome == SingleInstance::Outcome::handed_over) {
      std::fflush(nullptr);
      std::_Exit(0);
    }
    instance = std::move(claim.guard);
  }
  built.shell = std::make_unique<QtShell>(std::move(context), std::move(invoke_), browser_args,
                                          std::move(instance), std::move(on_second_instance_));
  return built;
}

}  // namespace vorlix
