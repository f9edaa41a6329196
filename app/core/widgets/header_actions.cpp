/*
 * Lays out the quota meter, the zoom buttons with their percentage, and the account chip in one
 * row. A zoom click only asks the preferences store for a change; the label and the buttons follow
 * from the store's zoomChanged signal, so they also track changes made elsewhere. Icons and text
 * are recoloured on palette and style changes, and the chip is connected to the auth object when
 * the row is shown.
 */
#include "app/core/widgets/header_actions.h"

#include "app/app_core/context/app_dependencies.h"
#include "app/chat/prefs/saved_prefs_store.h"
#include "app/core/widgets/account_chip.h"
#include "app/core/widgets/quota_meter.h"
#include "hollin_design/hollin_themes.h"
#include "platform/icons/material_icons.h"

#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

#include <cmath>

namespace corvalis {

namespace {

// Ten steps of 0.1 do not add up to exactly 1 in binary; the limits must still switch the buttons off.
constexpr double kEpsilon = 1e-9;

QToolButton* zoomButton(const QString& icon, const QString& tooltip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    // The name is kept on the button so that recolour() can build its icon again in another
    // colour.
    button->setProperty("iconName", icon);
    button->setIconSize(QSize(20, 20));
    button->setToolTip(tooltip);
    return button;
}

// Handles a failed store here, because nudge() drops the returned task and nobody else would see
// the exception. The coroutine holds prefs by reference, so the store has to outlive the wait.
QCoro::Task<void> nudgeLogged(SavedPrefsStore& prefs, double delta)
{
    try {
        co_await prefs.nudgeZoom(delta);
    } catch (const std::exception& error) {
        qDebug().noquote() << "[prefs] zoom not stored:" << error.what();
    }
}

} // namespace

HeaderActions::HeaderActions(SavedPrefsStore& prefs, QWidget* parent)
    : QWidget(parent)
    , prefs_(prefs)
{
    setObjectName(QStringLiteral("headerActions"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    quota_ = new QuotaMeter(this);
    row->addWidget(quota_);
    zoomOut_ = zoomButton(QStringLiteral("zoom_out"), QStringLiteral("Zoom out"), this);
    zoomOut_->setObjectName(QStringLiteral("zoomOut"));
    row->addWidget(zoomOut_);
    percent_ = new QLabel(this);
    percent_->setObjectName(QStringLiteral("zoomPercent"));
    QFont small = percent_->font();
    small.setPixelSize(11);
    small.setWeight(QFont::Medium);
    percent_->setFont(small);
    row->addWidget(percent_);
    zoomIn_ = zoomButton(QStringLiteral("zoom_in"), QStringLiteral("Zoom in"), this);
    zoomIn_->setObjectName(QStringLiteral("zoomIn"));
    row->addWidget(zoomIn_);
    row->addSpacing(4);
    chip_ = new AccountChip(this);
    row->addWidget(chip_);
    row->addSpacing(4);

    connect(zoomOut_, &QToolButton::clicked, this, [this] { nudge(-kZoomStep); });
    connect(zoomIn_, &QToolButton::clicked, this, [this] { nudge(kZoomStep); });
    connect(&prefs_, &SavedPrefsStore::zoomChanged, this, &HeaderActions::refreshZoom);
    // The signal reports later changes only, so the first label and button states are set by hand.
    // The buttons likewise have no icon until recolour() runs.
    refreshZoom();
    recolour();
}

QString HeaderActions::zoomPercent(double zoom)
{
    return QString::number(std::lround(zoom * 100)) + QLatin1Char('%');
}

void HeaderActions::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Runs on every show, which is harmless as the chip subscribes only once. If no dependencies
    // are found, the next show tries again.
    if (const AppDependencies* deps = AppDependencies::find(this))
        chip_->follow(deps->platform().cloudAuth);
}

void HeaderActions::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        recolour();
}

void HeaderActions::recolour()
{
    // The cluster sits in the title bar, whose colours can differ from the page's.
    const QColor colour = hollin::HollinThemes::current().titleBarForeground;
    for (QToolButton* button : { zoomOut_, zoomIn_ })
        button->setIcon(MaterialIcons::icon(button->property("iconName").toString(), colour));
    hollin::setTextRole(percent_, hollin::ColourRole::onTitleBar);
}

void HeaderActions::refreshZoom()
{
    const double zoom = prefs_.zoom();
    percent_->setText(zoomPercent(zoom));
    // A zoom of 0.5000000001 already counts as the lower limit and 1.9999999999 as the upper one;
    // anything clearly between them leaves both buttons enabled.
    zoomOut_->setEnabled(zoom > 0.5 + kEpsilon);
    zoomIn_->setEnabled(zoom < 2.0 - kEpsilon);
}

// Does not touch the label: refreshZoom() runs when the store signals the new zoom.
void HeaderActions::nudge(double delta) { nudgeLogged(prefs_, delta); }

} // namespace corvalis

#include "moc_header_actions.cpp"
