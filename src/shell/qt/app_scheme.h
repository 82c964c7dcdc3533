#pragma once

#include <QWebEngineUrlSchemeHandler>

#include "assets/asset_table.h"

namespace vorlix {

// Registers the program's own scheme with the engine. Must run before the
// QApplication exists.
void register_app_scheme();

// Answers every request under the program's own scheme from the asset table.
class AppSchemeHandler final : public QWebEngineUrlSchemeHandler {
 public:
  AppSchemeHandler(const AssetTable& table, QObject* parent)
      : QWebEngineUrlSchemeHandler(parent), table_(table) {}
  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  const AssetTable& table_;
};

}  // namespace vorlix
