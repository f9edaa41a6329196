#pragma once

#include <QObject>
#include <QUrl>

namespace corvalis::auth {

// What the screen that started a sign-in learns of it while it waits for the browser, and how the person
// stops it. With one given, a browser that cannot be opened does not end the sign-in: the address is
// handed out to be opened by hand, and the wait for the redirect goes on.
class SignInProgress : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Ends the wait for the browser; the sign-in then gives none, as when the person gave up.
    void cancel()
    {
        if (cancelled_)
            return;
        cancelled_ = true;
        emit cancelled();
    }
    bool isCancelled() const { return cancelled_; }

signals:
    void browserOpened(const QUrl& address);
    void browserUnavailable(const QUrl& address);
    void cancelled();

private:
    bool cancelled_ = false;
};

} // namespace corvalis::auth
