/*
 * Builds a footer widget that shows product and company names, a version line and a support mail
 * link. The constructor creates the labels, gives them their colour roles and fonts, and starts
 * the version lookup last, because the lookup writes to a label that must exist by then. The
 * version line stays hidden unless the lookup returns a non-empty version in time. Outside
 * services come from one struct shared by all footers and read at the moment of use, so a clock or
 * version source has to be set before a footer is constructed, while the URL opener and notice are
 * read at each click.
 */
#include "hollin_design/hollin_about_footer.h"

#include "hollin_design/hollin_icon.h"
#include "hollin_design/hollin_metrics.h"
#include "hollin_design/hollin_themes.h"
#include "platform/icons/material_icons.h"
#include "platform/time/clock.h"

#include "corvalis/build_settings.h"

#include <QApplication>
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
    // Constructed on the first call, so setPlatform() works however early it runs.
    static HollinFooterPlatform instance;
    return instance;
}

QCoro::Task<HollinVersionInfo> buildVersion()
{
    // Sizes are passed explicitly, so the text need not end in a null. Nothing is awaited; the
    // coroutine form only gives this the same signature as a loadVersion override.
    co_return HollinVersionInfo { QString::fromUtf8(corvalis::build::kVersion.data(),
                                      qsizetype(corvalis::build::kVersion.size())),
        QString::fromUtf8(
            corvalis::build::kBuildNumber.data(), qsizetype(corvalis::build::kBuildNumber.size())) };
}

} // namespace

// Replaces the whole struct: a member left empty in the new one goes back to its default rather
// than keeping the earlier value.
void HollinAboutFooter::setPlatform(HollinFooterPlatform next) { platform() = std::move(next); }

QUrl HollinAboutFooter::supportMailUrl(const QString& appName, const QString& supportEmail)
{
    // Form encoding: a space is "+", everything else outside the unreserved set is percent-encoded.
    QByteArray subject = QUrl::toPercentEncoding(appName + QStringLiteral(" — Support"), " ");
    // The encoding above left spaces alone, so each one can become "+" here. A plus sign in the
    // name is already %2B by now and cannot be mistaken for a space: "My App" gives
    // "My+App+%E2%80%94+Support".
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
    setMargins(column, 20, 12, 20, 20);
    setSpacing(column, 6);

    auto* productRow = new QHBoxLayout;
    setSpacing(productRow, 10);
    icon_ = new HollinIcon(QStringLiteral("apps"), 24, ColourRole::primary, this);
    productRow->addWidget(icon_, 0, Qt::AlignVCenter);
    auto* names = new QVBoxLayout;
    names->setSpacing(0);
    appName_ = new QLabel(appNameText_, this);
    appName_->setObjectName(QStringLiteral("footerAppName"));
    company_ = new QLabel(companyName, this);
    company_->setObjectName(QStringLiteral("footerCompany"));
    names->addWidget(appName_);
    names->addWidget(company_);
    productRow->addLayout(names);
    column->addLayout(productRow);
    column->setAlignment(productRow, horizontal);

    version_ = new QLabel(this);
    version_->setObjectName(QStringLiteral("footerVersion"));
    // A hidden widget takes no room in the layout, so no gap shows while the version is unknown.
    version_->hide();
    column->addWidget(version_, 0, horizontal);

    auto* link = new QToolButton(this);
    link->setObjectName(QStringLiteral("footerSupportLink"));
    link->setAutoRaise(true);
    link->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    link->setText(supportEmail_);
    link->setCursor(Qt::PointingHandCursor);
    connect(link, &QToolButton::clicked, this, &HollinAboutFooter::emailSupport);
    link_ = link;
    column->addWidget(link_, 0, horizontal);

    // The footer's own small sizes: 13 bold, 11 and 12, in the roles of the text they carry.
    setTextRole(appName_, ColourRole::onSurface);
    setTextRole(company_, ColourRole::onSurfaceVariant);
    setTextRole(version_, ColourRole::onSurfaceVariant);
    setTextRole(link_, ColourRole::primary);
    applyColours();
    // The returned task is dropped: a QCoro task starts at once and runs on without its handle.
    loadVersion();
}

HollinAboutFooter::~HollinAboutFooter() = default;

void HollinAboutFooter::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        applyColours();
}

// The fonts follow the zoom, the link's icon the look; the text colours come from their roles.
void HollinAboutFooter::applyColours()
{
    const auto sized = [](int pixels, bool bold = false, bool underline = false) {
        QFont font = QApplication::font();
        // QFont refuses a pixel size of zero or less, hence the floor of 1 at small zooms.
        font.setPixelSize(std::max(1, dp(pixels)));
        font.setBold(bold);
        font.setUnderline(underline);
        return font;
    };
    appName_->setFont(sized(13, true));
    company_->setFont(sized(11));
    version_->setFont(sized(12));
    link_->setFont(sized(12, false, true));
    static_cast<QToolButton*>(link_)->setIconSize(QSize(dp(16), dp(16)));
    // The colour is passed in when the icon is made, so a change of look needs a new icon.
    link_->setIcon(corvalis::MaterialIcons::icon(QStringLiteral("mail"), role(ColourRole::primary)));
}

QCoro::Task<void> HollinAboutFooter::loadVersion()
{
    // The footer can be destroyed while the lookup is awaited, and the coroutine outlives it. This
    // pointer is what tells the code after the wait whether the members still exist.
    QPointer<HollinAboutFooter> self(this);
    corvalis::Clock& clock = platform().clock ? *platform().clock : corvalis::Clock::system();
    versionTimeout_ = clock.createTimer();
    // The timeout does not cancel the lookup; it only marks its result as too late. A version that
    // arrives after 5 seconds finds the flag set at 3 and is dropped.
    connect(versionTimeout_.get(), &corvalis::ClockTimer::timeout, this, [this] { versionTimedOut_ = true; });
    versionTimeout_->start(std::chrono::milliseconds(kVersionTimeoutMs));

    HollinVersionInfo info;
    try {
        // A copy, kept in the coroutine's frame, so a setPlatform() during the wait does not
        // destroy the callable that is running.
        auto source = platform().loadVersion ? platform().loadVersion : &buildVersion;
        info = co_await source();
    } catch (...) {
        // A failed lookup leaves the line hidden. No member is touched here, as the footer may be
        // gone.
        co_return;
    }
    // The pointer is tested first, because reading the flag needs a living footer.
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
    // Without a notice handler a failure to open stays silent.
    if (!opened && platform().showNotice)
        platform().showNotice(this, QStringLiteral("Could not open email client"));
}

} // namespace hollin

#include "moc_hollin_about_footer.cpp"
