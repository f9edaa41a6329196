#include "app/features/auth/login_screen.h"

#include "app/core/api/user_facing_error.h"
#include "corvalis/build_settings.h"
#include "hollin_design/hollin_about_footer.h"
#include "hollin_design/hollin_themes.h"
#include "platform/ui/material_icons.h"
#include "platform/ui/progress_ring.h"
#include "platform/ui/screen_guard.h"
#include "plugins/cloud_api/cloud_auth.h"
#include "plugins/cloud_api/cloud_error.h"

#include <QDebug>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

namespace corvalis {

namespace {

constexpr int kColumnWidth = 420;
constexpr int kPadding = 24;
constexpr int kIconSize = 64;
constexpr int kButtonIconSize = 18;

QCoro::Task<std::optional<auth::GoogleSignInResult>> signInToGoogle(QPointer<auth::GoogleAuth> google)
{
    if (!google)
        co_return std::nullopt;
    co_return co_await google->signIn();
}

QCoro::Task<void> signInToCloud(cloud::CloudAuth* cloud, auth::GoogleSignInResult credential)
{
    co_await cloud->signInWithGoogleCredential(credential.idToken, credential.accessToken);
}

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

QLabel* centredLabel(const QString& text, int pixelSize, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
    return label;
}

} // namespace

LoginScreen::Actions LoginScreen::actionsFor(auth::GoogleAuth& google, cloud::CloudAuth& cloud)
{
    Actions actions;
    actions.googleSignIn = [auth = QPointer<auth::GoogleAuth>(&google)]() { return signInToGoogle(auth); };
    actions.cloudSignIn = [cloudAuth = &cloud](auth::GoogleSignInResult credential) {
        return signInToCloud(cloudAuth, std::move(credential));
    };
    return actions;
}

LoginScreen::LoginScreen(Actions actions, QWidget* parent)
    : QWidget(parent)
    , actions_(std::move(actions))
{
    setObjectName(QStringLiteral("loginScreen"));
    auto* column = new QWidget(this);
    column->setMaximumWidth(kColumnWidth);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    layout->setSpacing(0);

    icon_ = new QLabel(column);
    icon_->setObjectName(QStringLiteral("loginIcon"));
    icon_->setAlignment(Qt::AlignHCenter);
    layout->addWidget(icon_);
    layout->addSpacing(16);

    auto* title = centredLabel(QStringLiteral("Corvalis"), 28, column);
    title->setObjectName(QStringLiteral("loginTitle"));
    layout->addWidget(title);
    layout->addSpacing(8);

    auto* tagline = centredLabel(
        QStringLiteral(
            "Read YouTube live chat your way — filter questions, hide spam, follow the conversation."),
        14, column);
    tagline->setObjectName(QStringLiteral("loginTagline"));
    layout->addWidget(tagline);
    layout->addSpacing(32);

    errorLabel_ = centredLabel(QString(), 14, column);
    errorLabel_->setObjectName(QStringLiteral("loginError"));
    errorLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    errorLabel_->hide();
    layout->addWidget(errorLabel_);
    errorGap_ = new QWidget(column);
    errorGap_->setFixedHeight(16);
    errorGap_->hide();
    layout->addWidget(errorGap_);

    // A filled button whose content is an icon (or, while busy, a progress ring) beside its text.
    button_ = new QPushButton(column);
    button_->setObjectName(QStringLiteral("loginButton"));
    button_->setMinimumHeight(40);
    auto* content = new QHBoxLayout(button_);
    content->setContentsMargins(16, 0, 16, 0);
    content->setSpacing(8);
    content->addStretch();
    buttonIcon_ = new QLabel(button_);
    content->addWidget(buttonIcon_);
    buttonRing_ = new ProgressRing(button_, kButtonIconSize);
    buttonRing_->hide();
    content->addWidget(buttonRing_);
    buttonText_ = new QLabel(button_);
    buttonText_->setObjectName(QStringLiteral("loginButtonText"));
    content->addWidget(buttonText_);
    content->addStretch();
    for (QWidget* child : { static_cast<QWidget*>(buttonIcon_), static_cast<QWidget*>(buttonRing_),
             static_cast<QWidget*>(buttonText_) })
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(button_);
    connect(button_, &QPushButton::clicked, this, [this] {
        if (!busy_)
            signInWithGoogle();
    });

    layout->addSpacing(32);
    auto* divider = new QFrame(column);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setObjectName(QStringLiteral("hollinDivider"));
    divider->setFixedHeight(1);
    layout->addWidget(divider);
    auto* footer = new hollin::HollinAboutFooter(QStringLiteral("Corvalis"),
        QString::fromUtf8(build::kSupportEmail.data(), qsizetype(build::kSupportEmail.size())),
        QStringLiteral("Hollin App Development"), true, column);
    layout->addWidget(footer);

    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(column, 1);
    row->addStretch();
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->addStretch();
    page->addLayout(row);
    page->addStretch();

    applyColours();
    setBusy(false);
}

LoginScreen::~LoginScreen() = default;

void LoginScreen::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        applyColours();
}

// The colours of the current look: the primary colour for the icon and the filled button, the error colour
// for the error line.
void LoginScreen::applyColours()
{
    const auto& colours = hollin::HollinThemes::current().colours;
    const QColor primary = hollin::HollinTheme::colour(colours.primary);
    const QColor onPrimary = hollin::HollinTheme::colour(colours.onPrimary);
    icon_->setPixmap(MaterialIcons::icon(QStringLiteral("forum"), primary).pixmap(kIconSize, kIconSize));

    QPalette errorPalette = errorLabel_->palette();
    errorPalette.setColor(QPalette::WindowText, hollin::HollinTheme::colour(colours.error));
    errorLabel_->setPalette(errorPalette);

    QPalette filled = button_->palette();
    filled.setColor(QPalette::Button, primary);
    filled.setColor(QPalette::ButtonText, onPrimary);
    filled.setColor(QPalette::WindowText, onPrimary);
    button_->setPalette(filled);
    // The text label takes its colour from its own palette; the button's would not reach it under every
    // style.
    QPalette onFilled = buttonText_->palette();
    for (QPalette::ColorRole role : { QPalette::WindowText, QPalette::ButtonText, QPalette::Text })
        onFilled.setColor(role, onPrimary);
    buttonText_->setPalette(onFilled);
    buttonIcon_->setPixmap(
        MaterialIcons::icon(QStringLiteral("login"), onPrimary).pixmap(kButtonIconSize, kButtonIconSize));
    buttonRing_->setColour(onPrimary);
}

void LoginScreen::setBusy(bool busy)
{
    busy_ = busy;
    button_->setEnabled(!busy);
    buttonIcon_->setVisible(!busy);
    buttonRing_->setVisible(busy);
    const QString text = busy ? QStringLiteral("Signing in…") : QStringLiteral("Sign in with Google");
    buttonText_->setText(text);
    button_->setAccessibleName(text);
    emit stateChanged();
}

void LoginScreen::setError(std::optional<QString> error)
{
    error_ = std::move(error);
    errorLabel_->setText(error_.value_or(QString()));
    errorLabel_->setVisible(error_.has_value());
    errorGap_->setVisible(error_.has_value());
    emit stateChanged();
}

QCoro::Task<void> LoginScreen::signInWithGoogle()
{
    // Fire and forget: every failure is caught here, as nothing awaits this task.
    QPointer<LoginScreen> self(this);
    setBusy(true);
    setError(std::nullopt);
    const Actions actions = actions_;
    std::exception_ptr failure;
    try {
        const auto credential = co_await actions.googleSignIn();
        if (!isShown(self))
            co_return;
        if (!credential) {
            setBusy(false);
            co_return;
        }
        co_await actions.cloudSignIn(*credential);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!isShown(self))
        co_return;
    if (failure)
        setError(QStringLiteral("Sign-in failed: ") + describe(failure));
    setBusy(false);
}

} // namespace corvalis
