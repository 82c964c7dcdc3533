#pragma once

#include <QMargins>
#include <QObject>
#include <QSize>

class QScreen;
class QWidget;

namespace vorlix {

// Keeps a fixed-size top-level widget within the available area of its screen (see
// fit_window): when it is shown, once the window manager has framed and placed it, and when
// its screen or that screen's area changes. A child of the widget.
class ScreenFit final : public QObject {
 public:
  ScreenFit(QWidget& window, QSize wanted_content);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void watch_native_window();
  void follow_screen(QScreen* screen);
  void refit_if_shown();
  // framed: the window is mapped, so its frame (if any) is the one it has now.
  void fit(bool place, bool framed);

  QWidget& window_;
  QSize wanted_;
  bool watching_native_ = false;
  bool placing_ = false;  // shown, not yet placed by the window manager
  QMargins frame_;        // as last seen while the window was mapped
  QMetaObject::Connection screen_geometry_, screen_area_;
};

}  // namespace vorlix
