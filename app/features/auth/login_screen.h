#pragma once

#include "app/core/auth/google_auth.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include <QCoroTask>

class QLabel;
class QPushButton;

namespace corvalis {
class ProgressRing;
}

namespace corvalis::cloud {
class CloudAuth;
}

namespace corvalis {

// The page of "/login": the product's name, a tagline and one button that runs the Google sign-in and then
// signs in to the cloud with the credential it gave. A successful cloud sign-in changes the authentication
// state, and the router moves on; this screen never navigates itself.
class LoginScreen : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        // None when the person cancelled or the wait ran out.
        std::function<QCoro::Task<std::optional<auth::GoogleSignInResult>>()> googleSignIn;
        std::function<QCoro::Task<void>(auth::GoogleSignInResult)> cloudSignIn;
    };

    static Actions actionsFor(auth::GoogleAuth& google, cloud::CloudAuth& cloud);

    explicit LoginScreen(Actions actions, QWidget* parent = nullptr);
    ~LoginScreen() override;

    bool isBusy() const { return busy_; }
    const std::optional<QString>& errorText() const { return error_; }

signals:
    void stateChanged();

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyColours();
    QCoro::Task<void> signInWithGoogle();
    void setBusy(bool busy);
    void setError(std::optional<QString> error);

    Actions actions_;
    bool busy_ = false;
    std::optional<QString> error_;
    QLabel* icon_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    QWidget* errorGap_ = nullptr;
    QPushButton* button_ = nullptr;
    QLabel* buttonIcon_ = nullptr;
    ProgressRing* buttonRing_ = nullptr;
    QLabel* buttonText_ = nullptr;
};

} // namespace corvalis
