#include "shell/qt/app_scheme.h"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "assets/asset_serving.h"
#include "core/shell.h"

namespace vorlix {

void register_app_scheme() {
  QWebEngineUrlScheme scheme(QByteArray(kAppScheme.data(), kAppScheme.size()));
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setDefaultPort(QWebEngineUrlScheme::PortUnspecified);
  // Secure, so that the pages are secure contexts (WebRTC, clipboard).
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalAccessAllowed |
                  QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
}

void AppSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  if (job->requestMethod() != "GET") {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  const QByteArray path = job->requestUrl().path(QUrl::FullyDecoded).toUtf8();
  auto served = serve_asset(table_, std::string_view(path.constData(), path.size()));
  if (!served) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  // The job reads the buffer after this returns; it owns it as its child.
  auto* body = new QBuffer(job);
  body->setData(reinterpret_cast<const char*>(served->bytes.data()),
                static_cast<qsizetype>(served->bytes.size()));
  job->reply(QByteArray::fromStdString(served->content_type), body);
}

}  // namespace vorlix
