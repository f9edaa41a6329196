#pragma once

#include "app/core/auth/google_auth.h"

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

#include <QCoroTask>

class QLabel;
class QLineEdit;
class QPushButton;

namespace hollin {
class HollinButton;
class HollinIcon;
} // namespace hollin

namespace corvalis::auth {
class SignInProgress;
}

namespace corvalis::cloud {
class CloudAuth;
}

namespace corvalis {

// The page of "/login": the product's name, a tagline and one button that runs the Google sign-in and then
// signs in to the cloud with the credential it gave. While the browser is out, the page says to finish
// there and offers Cancel; when no browser could be opened it shows the sign-in address to open by hand,
// with a copy button, and keeps waiting. A successful cloud sign-in changes the authentication state, and
// the router moves on; this screen never navigates itself.
class LoginScreen : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        // None when the person cancelled or the wait ran out. `progress` lives until the returned task ends.
        std::function<QCoro::Task<std::optional<auth::GoogleSignInResult>>(auth::SignInProgress* progress)>
            googleSignIn;
        std::function<QCoro::Task<void>(auth::GoogleSignInResult)> cloudSignIn;
    };

    static Actions actionsFor(auth::GoogleAuth& google, cloud::CloudAuth& cloud);

    explicit LoginScreen(Actions actions, QWidget* parent = nullptr);
    ~LoginScreen() override;

    bool isBusy() const { return busy_; }
    const std::optional<QString>& errorText() const { return error_; }
    // The address to open by hand, while no browser could be opened.
    std::optional<QUrl> manualAddress() const { return manualAddress_; }

    hollin::HollinButton* signInButton() const { return button_; }
    QPushButton* cancelButton() const;
    QPushButton* copyButton() const;
    QLineEdit* addressField() const { return address_; }

signals:
    void stateChanged();

protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fitColumn();
    QCoro::Task<void> signInWithGoogle();
    void setBusy(bool busy);
    void setError(std::optional<QString> error);
    void showManualAddress(std::optional<QUrl> address);
    void copyAddress();

    Actions actions_;
    bool busy_ = false;
    std::optional<QString> error_;
    std::optional<QUrl> manualAddress_;
    QPointer<auth::SignInProgress> progress_;
    QWidget* column_ = nullptr;
    hollin::HollinIcon* icon_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    QWidget* errorGap_ = nullptr;
    hollin::HollinButton* button_ = nullptr;
    QWidget* waiting_ = nullptr;
    QLabel* hint_ = nullptr;
    hollin::HollinButton* cancel_ = nullptr;
    QWidget* manual_ = nullptr;
    QLineEdit* address_ = nullptr;
    hollin::HollinButton* copy_ = nullptr;
};

} // namespace corvalis
