#pragma once

#include <QNetworkAccessManager>

namespace corvalis::http {

// One process-wide manager on the UI thread, shared by the HTTP clients and the image loader, so that
// connections, TLS sessions and the HTTP/2 pool are reused. It is created on first use and deleted with the
// application object. Call it on the UI thread only.
QNetworkAccessManager& sharedNetworkAccessManager();

} // namespace corvalis::http
