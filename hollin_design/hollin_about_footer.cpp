#include "hollin_design/hollin_about_footer.h"

#include "hollin_design/hollin_themes.h"
#include "platform/time/clock.h"
#include "platform/ui/material_icons.h"
#include "platform/ui/notice_host.h"
#include "platform/ui/screen_guard.h"

#include "corvalis/build_settings.h"

#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace hollin {

namespace {

HollinFooterPlatform& platform()
{
    static HollinFooterPlatform instance;
    return instance;
}

QCoro::Task<HollinVersionInfo> buildVersion()
{
    co_return HollinVersionInfo { QString::fromUtf8(corvalis::build::kVersion.data(),
                                      qsizetype(corvalis::build::kVersion.size())),
        QString::fromUtf8(
            corvalis::build::kBuildNumber.data(), qsizetype(corvalis::build::kBuildNumber.size())) };
}

QFont pixelFont(const QFont& base, int pixels, bool bold = false)
{
    QFont font = base;
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

} // namespace

void HollinAboutFooter::setPlatform(HollinFooterPlatform next) { platform() = std::move(next); }

QUrl HollinAboutFooter::supportMailUrl(const QString& appName, const QString& supportEmail)
{
    // Form encoding: a space is "+", everything else outside the unreserved set is percent-encoded.
    QByteArray subject = QUrl::toPercentEncoding(appName + QStringLiteral(" — Support"), " ");
    subject.replace(' ', '+');
    const QByteArray address = QUrl::toPercentEncoding(supportEmail, "@");
    return QUrl::fromEncoded("mailto:" + address + "?subject=" + subject, QUrl::StrictMode);
}

QString HollinAboutFooter::versionLine(const QString& version, const QString& buildNumber)
{
    QString line = QStringLiteral("Version ") + version;
    if (!buildNumber.isEmpty())
        line += QStringLiteral("  •  Build ") + buildNumber;
    return line;
}

HollinAboutFooter::HollinAboutFooter(
    QString appName, QString supportEmail, QString companyName, bool centered, QWidget* parent)
    : QWidget(parent)
    , appNameText_(std::move(appName))
    , supportEmail_(std::move(supportEmail))
{
    setObjectName(QStringLiteral("hollinAboutFooter"));
    const Qt::Alignment horizontal = centered ? Qt::AlignHCenter : Qt::AlignLeft;

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 12, 20, 20);
    column->setSpacing(6);

    auto* productRow = new QHBoxLayout;
    productRow->setSpacing(10);
    icon_ = new QLabel(this);
    icon_->setFixedSize(24, 24);
    productRow->addWidget(icon_, 0, Qt::AlignVCenter);
    auto* names = new QVBoxLayout;
    names->setSpacing(0);
    appName_ = new QLabel(appNameText_, this);
    appName_->setObjectName(QStringLiteral("footerAppName"));
    appName_->setFont(pixelFont(font(), 13, true));
    company_ = new QLabel(companyName, this);
    company_->setObjectName(QStringLiteral("footerCompany"));
    company_->setFont(pixelFont(font(), 11));
    names->addWidget(appName_);
    names->addWidget(company_);
    productRow->addLayout(names);
    column->addLayout(productRow);
    column->setAlignment(productRow, horizontal);

    version_ = new QLabel(this);
    version_->setObjectName(QStringLiteral("footerVersion"));
    version_->setFont(pixelFont(font(), 12));
    version_->hide();
    column->addWidget(version_, 0, horizontal);

    auto* link = new QToolButton(this);
    link->setObjectName(QStringLiteral("footerSupportLink"));
    link->setAutoRaise(true);
    link->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    link->setText(supportEmail_);
    link->setCursor(Qt::PointingHandCursor);
    QFont linkFont = pixelFont(font(), 12);
    linkFont.setUnderline(true);
    link->setFont(linkFont);
    link->setIconSize(QSize(16, 16));
    connect(link, &QToolButton::clicked, this, &HollinAboutFooter::emailSupport);
    link_ = link;
    column->addWidget(link_, 0, horizontal);

    applyColours();
    loadVersion();
}

HollinAboutFooter::~HollinAboutFooter() = default;

void HollinAboutFooter::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        applyColours();
}

void HollinAboutFooter::applyColours()
{
    const HollinTheme& theme = HollinThemes::current();
    const QColor primary = HollinTheme::colour(theme.colours.primary);
    const QColor muted = HollinTheme::colour(theme.colours.onSurfaceVariant);
    icon_->setPixmap(corvalis::MaterialIcons::icon(QStringLiteral("apps"), primary).pixmap(24, 24));
    setTextColour(appName_, HollinTheme::colour(theme.colours.onSurface));
    setTextColour(company_, muted);
    setTextColour(version_, muted);
    setTextColour(link_, primary);
    link_->setIcon(corvalis::MaterialIcons::icon(QStringLiteral("mail"), primary));
}

QCoro::Task<void> HollinAboutFooter::loadVersion()
{
    QPointer<HollinAboutFooter> self(this);
    corvalis::Clock& clock = platform().clock ? *platform().clock : corvalis::Clock::system();
    versionTimeout_ = clock.createTimer();
    connect(versionTimeout_.get(), &corvalis::ClockTimer::timeout, this, [this] { versionTimedOut_ = true; });
    versionTimeout_->start(std::chrono::milliseconds(kVersionTimeoutMs));

    HollinVersionInfo info;
    try {
        auto source = platform().loadVersion ? platform().loadVersion : &buildVersion;
        info = co_await source();
    } catch (...) {
        co_return;
    }
    if (!self || versionTimedOut_)
        co_return;
    versionTimeout_->stop();
    if (info.version.isEmpty())
        co_return;
    version_->setText(versionLine(info.version, info.buildNumber));
    version_->show();
}

void HollinAboutFooter::emailSupport()
{
    const QUrl url = supportMailUrl(appNameText_, supportEmail_);
    const bool opened = platform().openUrl ? platform().openUrl(url) : QDesktopServices::openUrl(url);
    if (opened || !corvalis::isShown(this))
        return;
    if (auto* notices = corvalis::NoticeHost::of(this))
        notices->show(QStringLiteral("Could not open email client"), std::chrono::seconds(4));
}

} // namespace hollin
