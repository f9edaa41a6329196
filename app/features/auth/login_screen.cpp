/*
 * Builds the sign-in page and runs the attempt behind its button. One coroutine drives it: it
 * obtains a Google credential through the first action, hands it to the second for the cloud
 * sign-in, and ends by going back to idle, with an error text if something threw. Meanwhile a
 * progress object carries the Cancel click one way and, the other way, the address to open by hand
 * when no browser can be started. The visible state is set by three methods, for busy, error and
 * manual address, which each announce the change. The screen may disappear during either wait, so
 * it is checked again before it is touched.
 */
#include "app/features/auth/login_screen.h"

#include "app/core/api/user_facing_error.h"
#include "app/core/auth/sign_in_progress.h"
#include "corvalis/build_settings.h"
#include "hollin_design/hollin_about_footer.h"
#include "hollin_design/hollin_button.h"
#include "hollin_design/hollin_divider.h"
#include "hollin_design/hollin_icon.h"
#include "hollin_design/hollin_metrics.h"
#include "hollin_design/hollin_text_field.h"
#include "hollin_design/hollin_themes.h"
#include "platform/ui/notice_host.h"
#include "platform/ui/progress_ring.h"
#include "platform/ui/screen_guard.h"
#include "plugins/cloud_api/cloud_auth.h"
#include "plugins/cloud_api/cloud_error.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <exception>

namespace corvalis {

namespace {

constexpr int kColumnWidth = 420;
constexpr int kPadding = 24;

// A coroutine keeps its own copy of by-value parameters, so the pointer is held for the whole
// wait. If the Google object is already gone the result is empty, which the screen treats as an
// attempt that ended without a credential, not as an error.
QCoro::Task<std::optional<auth::GoogleSignInResult>> signInToGoogle(
    QPointer<auth::GoogleAuth> google, auth::SignInProgress* progress)
{
    if (!google)
        co_return std::nullopt;
    co_return co_await google->signIn(progress);
}

// The credential is taken by value so that its tokens live in the coroutine's frame until the call
// has finished. `cloud` is a plain pointer and must outlive the sign-in.
QCoro::Task<void> signInToCloud(cloud::CloudAuth* cloud, auth::GoogleSignInResult credential)
{
    co_await cloud->signInWithGoogleCredential(credential.idToken, credential.accessToken);
}

// `error` must not be null. The first matching handler wins, so the types with a wording of their
// own come before std::exception; anything not derived from it ends up as "Unknown error".
QString describe(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const UserFacingError& failure) {
        return failure.message();
    } catch (const cloud::CloudError& failure) {
        return failure.toString();
    } catch (const std::exception& failure) {
        return QString::fromUtf8(failure.what());
    } catch (...) {
    }
    return QStringLiteral("Unknown error");
}

QLabel* centredLabel(const QString& text, hollin::TypeRole type, hollin::ColourRole colour, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    // Error texts come from elsewhere, and plain text shows any markup in them literally.
    label->setTextFormat(Qt::PlainText);
    hollin::setType(label, type);
    hollin::setTextRole(label, colour);
    return label;
}

} // namespace

// The lambdas are ordinary functions that pass their captures on as arguments. Were they
// coroutines themselves, they would reach the captures through the lambda object, which could be
// gone by the time they resume. `google` may be destroyed before the actions are used, `cloud` may
// not.
LoginScreen::Actions LoginScreen::actionsFor(auth::GoogleAuth& google, cloud::CloudAuth& cloud)
{
    Actions actions;
    actions.googleSignIn = [auth = QPointer<auth::GoogleAuth>(&google)](
                               auth::SignInProgress* progress) { return signInToGoogle(auth, progress); };
    actions.cloudSignIn = [cloudAuth = &cloud](auth::GoogleSignInResult credential) {
        return signInToCloud(cloudAuth, std::move(credential));
    };
    return actions;
}

// Both the error and the waiting part are created here, hidden, and later only shown or hidden;
// hidden widgets take no room in the layout.
LoginScreen::LoginScreen(Actions actions, QWidget* parent)
    : QWidget(parent)
    , actions_(std::move(actions))
{
    setObjectName(QStringLiteral("loginScreen"));
    auto* column = new QWidget(this);
    column->setObjectName(QStringLiteral("loginColumn"));
    column_ = column;
    auto* layout = new QVBoxLayout(column);
    hollin::setMargins(layout, kPadding);
    layout->setSpacing(0);

    icon_ = new hollin::HollinIcon(QStringLiteral("forum"), 64, hollin::ColourRole::primary, column);
    icon_->setObjectName(QStringLiteral("loginIcon"));
    layout->addWidget(icon_, 0, Qt::AlignHCenter);
    hollin::addGap(layout, 16);

    auto* title = centredLabel(
        QStringLiteral("Corvalis"), hollin::TypeRole::headlineMedium, hollin::ColourRole::onSurface, column);
    title->setObjectName(QStringLiteral("loginTitle"));
    layout->addWidget(title);
    hollin::addGap(layout, 8);

    auto* tagline = centredLabel(
        QStringLiteral(
            "Read YouTube live chat your way — filter questions, hide spam, follow the conversation."),
        hollin::TypeRole::bodyMedium, hollin::ColourRole::onSurfaceVariant, column);
    tagline->setObjectName(QStringLiteral("loginTagline"));
    layout->addWidget(tagline);
    hollin::addGap(layout, 32);

    errorLabel_ = centredLabel(QString(), hollin::TypeRole::bodyMedium, hollin::ColourRole::error, column);
    errorLabel_->setObjectName(QStringLiteral("loginError"));
    // Lets the user select the message and copy it.
    errorLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    errorLabel_->hide();
    layout->addWidget(errorLabel_);
    // A widget rather than a layout gap, so that it can be hidden along with the error.
    errorGap_ = new QWidget(column);
    hollin::setFixedHeight(errorGap_, 16);
    errorGap_->hide();
    layout->addWidget(errorGap_);

    button_ = new hollin::HollinButton(
        QStringLiteral("Sign in with Google"), hollin::HollinButton::Variant::filled, column);
    button_->setObjectName(QStringLiteral("loginButton"));
    button_->setIconName(QStringLiteral("login"));
    button_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    layout->addWidget(button_);
    // One attempt at a time: a second one would replace `progress_` and leave Cancel without a
    // hold on the first.
    connect(button_, &QPushButton::clicked, this, [this] {
        if (!busy_)
            signInWithGoogle();
    });

    // While the browser is out: where to finish, and a way to stop waiting.
    waiting_ = new QWidget(column);
    waiting_->setObjectName(QStringLiteral("loginWaiting"));
    auto* waitingColumn = new QVBoxLayout(waiting_);
    hollin::setMargins(waitingColumn, 0, 16, 0, 0);
    hollin::setSpacing(waitingColumn, 8);
    // Stays hidden until the progress object reports that no browser could be opened.
    manual_ = new QWidget(waiting_);
    manual_->setObjectName(QStringLiteral("loginManualAddress"));
    auto* manualColumn = new QVBoxLayout(manual_);
    hollin::setMargins(manualColumn, 0);
    hollin::setSpacing(manualColumn, 8);
    auto* noBrowser = centredLabel(QStringLiteral("Could not open the browser for sign-in."),
        hollin::TypeRole::bodyMedium, hollin::ColourRole::error, manual_);
    noBrowser->setObjectName(QStringLiteral("loginNoBrowser"));
    manualColumn->addWidget(noBrowser);
    auto* addressRow = new QHBoxLayout;
    hollin::setSpacing(addressRow, 8);
    address_ = new hollin::HollinTextField(QString(), manual_);
    address_->setObjectName(QStringLiteral("loginAddress"));
    address_->setReadOnly(true);
    addressRow->addWidget(address_, 1);
    copy_ = new hollin::HollinButton(QStringLiteral("Copy"), hollin::HollinButton::Variant::tonal, manual_);
    copy_->setObjectName(QStringLiteral("loginCopyAddress"));
    copy_->setIconName(QStringLiteral("content_copy"));
    addressRow->addWidget(copy_, 0, Qt::AlignVCenter);
    manualColumn->addLayout(addressRow);
    connect(copy_, &QPushButton::clicked, this, &LoginScreen::copyAddress);
    manual_->hide();
    waitingColumn->addWidget(manual_);

    hint_ = centredLabel(
        QString(), hollin::TypeRole::bodyMedium, hollin::ColourRole::onSurfaceVariant, waiting_);
    hint_->setObjectName(QStringLiteral("loginHint"));
    waitingColumn->addWidget(hint_);
    cancel_
        = new hollin::HollinButton(QStringLiteral("Cancel"), hollin::HollinButton::Variant::text, waiting_);
    cancel_->setObjectName(QStringLiteral("loginCancel"));
    waitingColumn->addWidget(cancel_, 0, Qt::AlignHCenter);
    // This only passes the wish on. The page goes back to idle when the wait in signInWithGoogle()
    // ends.
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (progress_)
            progress_->cancel();
    });
    waiting_->hide();
    layout->addWidget(waiting_);

    hollin::addGap(layout, 32);
    layout->addWidget(new hollin::HollinDivider(column));
    auto* footer = new hollin::HollinAboutFooter(QStringLiteral("Corvalis"),
        QString::fromUtf8(build::kSupportEmail.data(), qsizetype(build::kSupportEmail.size())),
        QStringLiteral("Hollin App Development"), true, column);
    layout->addWidget(footer);

    // The column has the only stretch factor, so it grows first, up to the maximum set by
    // fitColumn(); what is left over is shared by the two sides, which centres it.
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(column, 1);
    row->addStretch();
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->addStretch();
    page->addLayout(row);
    page->addStretch();

    // Needs the button, the hint, the waiting part and the address field to exist already, so it
    // comes last.
    setBusy(false);
}

LoginScreen::~LoginScreen() = default;

bool LoginScreen::event(QEvent* event)
{
    // Measured once the screen has its place and its style, just before it is first laid out: measured
    // when built, every widget in it was polished before the router put it in the window and again after.
    if (event->type() == QEvent::Polish)
        fitColumn();
    return QWidget::event(event);
}

void LoginScreen::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Queued, so the measuring happens after the current change has been dealt with. The call is
    // dropped if the screen is destroyed first.
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)
        QMetaObject::invokeMethod(this, &LoginScreen::fitColumn, Qt::QueuedConnection);
}

// At most 420 wide at the zoom, but never narrower than its widest line (the support address at a small
// zoom, whose small type does not shrink in step).
void LoginScreen::fitColumn()
{
    column_->setMaximumWidth(QWIDGETSIZE_MAX);
    const int needed = column_->layout()->minimumSize().width();
    // If the zoomed width came to 336 and the content needed 350, the column would be allowed 350.
    column_->setMaximumWidth(std::max(hollin::dp(kColumnWidth), needed));
}

QPushButton* LoginScreen::cancelButton() const { return cancel_; }

QPushButton* LoginScreen::copyButton() const { return copy_; }

// Switches the button, its icon or ring, and the waiting part together. Becoming idle also forgets
// the manual address, so that case emits stateChanged() twice, and listeners must cope with the
// repeat.
void LoginScreen::setBusy(bool busy)
{
    busy_ = busy;
    button_->setEnabled(!busy);
    button_->setText(busy ? QStringLiteral("Signing in…") : QStringLiteral("Sign in with Google"));
    button_->setIconName(busy ? QString() : QStringLiteral("login"));
    if (busy) {
        auto* ring = new ProgressRing(nullptr, 18);
        ring->setObjectName(QStringLiteral("loginButtonRing"));
        button_->setLeadingWidget(ring);
        ring->setColour(button_->contentColour());
    } else {
        button_->setLeadingWidget(nullptr);
    }
    // Follows the text, which differs between idle and busy.
    button_->setAccessibleName(button_->text());
    hint_->setText(QStringLiteral("Finish signing in in your browser, then come back here."));
    waiting_->setVisible(busy);
    if (!busy)
        showManualAddress(std::nullopt);
    emit stateChanged();
}

// No value hides the label and its gap. An empty string still counts as an error and shows them.
void LoginScreen::setError(std::optional<QString> error)
{
    error_ = std::move(error);
    errorLabel_->setText(error_.value_or(QString()));
    errorLabel_->setVisible(error_.has_value());
    errorGap_->setVisible(error_.has_value());
    emit stateChanged();
}

// With an address, shows the field, the Copy button and the matching hint; without one, hides them
// and restores the hint about the browser.
void LoginScreen::showManualAddress(std::optional<QUrl> address)
{
    manualAddress_ = std::move(address);
    address_->setText(manualAddress_ ? manualAddress_->toString(QUrl::FullyEncoded) : QString());
    // A long address is then shown from its beginning, not its end.
    address_->setCursorPosition(0);
    manual_->setVisible(manualAddress_.has_value());
    hint_->setText(manualAddress_
            ? QStringLiteral("Open this address in your browser to sign in; this page keeps waiting.")
            : QStringLiteral("Finish signing in in your browser, then come back here."));
    emit stateChanged();
}

void LoginScreen::copyAddress()
{
    if (!manualAddress_)
        return;
    // Written in the same fully encoded form as the field shows. The copy is made even when there
    // is no notice host to confirm it.
    QApplication::clipboard()->setText(manualAddress_->toString(QUrl::FullyEncoded));
    if (auto* notices = NoticeHost::of(this))
        notices->show(QStringLiteral("Sign-in address copied"));
}

QCoro::Task<void> LoginScreen::signInWithGoogle()
{
    // Fire and forget: every failure is caught here, as nothing awaits this task.
    QPointer<LoginScreen> self(this);
    // Clears the message of an earlier attempt before the new one starts.
    setError(std::nullopt);
    setBusy(true);
    // Lives as long as the sign-in it watches: a child of the screen, deleted when the attempt ends.
    QPointer<auth::SignInProgress> progress = new auth::SignInProgress(this);
    // Gives the Cancel button its access to the attempt.
    progress_ = progress;
    connect(progress, &auth::SignInProgress::browserUnavailable, this,
        [this](const QUrl& address) { showManualAddress(address); });
    // The copy lives in the coroutine's frame, so the second action can still be called without
    // reading a member after the first wait.
    const Actions actions = actions_;
    std::exception_ptr failure;
    try {
        const auto credential = co_await actions.googleSignIn(progress.data());
        // The screen may have been deleted during the wait; no member may be used before this
        // check.
        if (!isShown(self))
            co_return;
        // Deferred to the event loop, as the object may still be in the middle of a call.
        if (progress)
            progress->deleteLater();
        // Ending without a credential is no failure: the page returns to idle with no message.
        if (!credential) {
            setBusy(false);
            co_return;
        }
        showManualAddress(std::nullopt);
        // The page stays busy for the cloud step, with the button still disabled, but the hint and
        // Cancel go.
        waiting_->hide(); // the browser's part is done
        co_await actions.cloudSignIn(*credential);
    } catch (...) {
        // Kept for later, so that success and failure share the checks and clean-up below.
        failure = std::current_exception();
    }
    // Checked again, because the second wait, or an exception from the first, leads here without
    // an earlier check.
    if (!isShown(self))
        co_return;
    // Needed when the Google step threw. After a success the deletion is already scheduled or
    // done, and asking again changes nothing.
    if (progress)
        progress->deleteLater();
    if (failure)
        setError(QStringLiteral("Sign-in failed: ") + describe(failure));
    // Success ends here too: the page just becomes idle, and this method does not move on to
    // another screen.
    setBusy(false);
}

} // namespace corvalis

#include "moc_login_screen.cpp"
