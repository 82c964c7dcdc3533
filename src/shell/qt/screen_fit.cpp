#include "shell/qt/screen_fit.h"

#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include "core/window_fit.h"

namespace vorlix {

ScreenFit::ScreenFit(QWidget& window, QSize wanted_content)
    : QObject(&window), window_(window), wanted_(wanted_content) {
  window_.installEventFilter(this);
}

bool ScreenFit::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &window_) {
    if (event->type() == QEvent::Show) {
      watch_native_window();
      // Before the window is mapped, and so framed: the size for the frame it had when last
      // shown (none at first), so that a window shown again does not change size twice. Where
      // a window that was never placed goes is the window manager's choice; it is moved only
      // if that place is not within the area.
      fit(window_.testAttribute(Qt::WA_Moved), false);
      placing_ = true;
    }
    return false;
  }
  QWindow* native = window_.windowHandle();
  if (watched != native) return false;
  // The frame is known only once the window manager has reparented the window, and may differ
  // from the last one; a window manager places a window before it is first exposed.
  if (event->type() == QEvent::Expose && placing_ && native->isExposed()) {
    placing_ = false;
    fit(true, true);
  } else if (event->type() == QEvent::Move && native->frameMargins() != frame_) {
    fit(true, true);
  }
  return false;
}

void ScreenFit::watch_native_window() {
  QWindow* native = window_.windowHandle();
  if (watching_native_ || native == nullptr) return;
  watching_native_ = true;
  native->installEventFilter(this);
  connect(native, &QWindow::screenChanged, this, [this](QScreen* screen) {
    follow_screen(screen);
    refit_if_shown();
  });
  follow_screen(native->screen());
}

void ScreenFit::follow_screen(QScreen* screen) {
  disconnect(screen_geometry_);
  disconnect(screen_area_);
  if (screen == nullptr) return;
  screen_geometry_ = connect(screen, &QScreen::geometryChanged, this, &ScreenFit::refit_if_shown);
  screen_area_ =
      connect(screen, &QScreen::availableGeometryChanged, this, &ScreenFit::refit_if_shown);
}

// A hidden window is fitted when it is shown.
void ScreenFit::refit_if_shown() {
  if (window_.isVisible()) fit(true, true);
}

void ScreenFit::fit(bool place, bool framed) {
  QWindow* native = window_.windowHandle();
  QScreen* screen = native != nullptr ? native->screen() : window_.screen();
  if (screen == nullptr) return;
  if (framed && native != nullptr) frame_ = native->frameMargins();
  const QRect area = screen->availableGeometry();
  // The native window learns of a move before the widget does.
  const QPoint frame_at = (native != nullptr ? native->position() : window_.geometry().topLeft()) -
                          QPoint(frame_.left(), frame_.top());
  const FittedWindow fitted =
      fit_window(wanted_.width(), wanted_.height(),
                 {frame_.left(), frame_.top(), frame_.right(), frame_.bottom()}, frame_at.x(),
                 frame_at.y(), {area.x(), area.y(), area.width(), area.height()});
  const QSize content(fitted.content_width, fitted.content_height);
  if (window_.size() != content) window_.setFixedSize(content);
  const QPoint frame_to(fitted.frame_x, fitted.frame_y);
  // A top-level widget's position is its frame's.
  if (place && frame_to != frame_at) window_.move(frame_to);
}

}  // namespace vorlix
