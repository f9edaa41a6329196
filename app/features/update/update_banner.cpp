/*
 * Turns the update service's state into one of three views: nothing, the coloured bar, or the
 * blocking dialog. Status and forced changes go through rebuild(), which chooses the view; error
 * and progress changes go straight to rebuildBar(), which refreshes the bar's contents. The
 * buttons just call the service, and the view follows when the service signals back. The dialog is
 * opened from a queued call that checks the state again.
 */
#include "app/features/update/update_banner.h"

#include "app/features/update/forced_update_dialog.h"
#include "hollin_update_checker/update_service.h"
#include "platform/icons/material_icons.h"
#include "platform/ui/modal_overlay.h"
#include "platform/ui/progress_ring.h"
#include "platform/ui/screen_guard.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <cmath>

namespace corvalis {

namespace {

const QColor kAnnounceColour(0xFF1565C0);
const QColor kErrorColour(0xFFC62828);
constexpr int kIconSize = 20;

} // namespace

UpdateBanner::UpdateBanner(QWidget* parent)
    : UpdateBanner(update::UpdateService::instance(), parent)
{
}

UpdateBanner::UpdateBanner(update::UpdateService& service, QWidget* parent)
    : QWidget(parent)
    , service_(&service)
{
    setObjectName(QStringLiteral("updateBanner"));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    bar_ = new QFrame(this);
    bar_->setObjectName(QStringLiteral("updateBar"));
    // A plain frame does not paint its own background; without this the Window colour that
    // rebuildBar() sets would not show.
    bar_->setAutoFillBackground(true);
    outer->addWidget(bar_);

    auto* row = new QHBoxLayout(bar_);
    row->setContentsMargins(16, 8, 8, 8);
    row->setSpacing(12);
    icon_ = new QLabel(bar_);
    icon_->setFixedSize(kIconSize, kIconSize);
    row->addWidget(icon_);

    message_ = new QLabel(bar_);
    message_->setWordWrap(true);
    QFont text = message_->font();
    text.setPixelSize(14);
    message_->setFont(text);
    row->addWidget(message_, 1);

    // Makes the flat white buttons of the bar. Auto-default is off so that Enter in a surrounding
    // dialog does not press them.
    const auto textButton = [this] {
        auto* button = new QPushButton(bar_);
        button->setFlat(true);
        button->setAutoDefault(false);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QStringLiteral("QPushButton { color: white; font-weight: bold; border: none; "
                                             "padding: 6px 12px; background: transparent; }"));
        return button;
    };
    action_ = textButton();
    row->addWidget(action_);

    ring_ = new ProgressRing(bar_, 16);
    ring_->setColour(Qt::white);
    row->addWidget(ring_);
    percentage_ = new QLabel(bar_);
    percentage_->setFont(text);
    row->addWidget(percentage_);
    // A download from a server that has stalled must not hold the bar until the time-out.
    cancel_ = textButton();
    cancel_->setText(QStringLiteral("Cancel"));
    row->addWidget(cancel_);

    // White is set on the labels themselves, so it holds when rebuildBar() later gives the bar
    // another palette.
    QPalette palette = message_->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    message_->setPalette(palette);
    percentage_->setPalette(palette);

    connect(action_, &QPushButton::clicked, this, [this] {
        if (service_)
            service_->performUpdate();
    });
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (service_)
            service_->cancelUpdate();
    });
    connect(&service, &update::UpdateService::statusChanged, this, &UpdateBanner::rebuild);
    connect(&service, &update::UpdateService::forcedChanged, this, &UpdateBanner::rebuild);
    connect(&service, &update::UpdateService::errorChanged, this, &UpdateBanner::rebuildBar);
    connect(&service, &update::UpdateService::progressChanged, this, &UpdateBanner::rebuildBar);
    // Must come last: it uses all the widgets made above and sets the first view without waiting
    // for a signal.
    rebuild();
}

UpdateBanner::~UpdateBanner() = default;

QString UpdateBanner::percentText(double fraction)
{
    return QString::number(std::lround(fraction * 100.0)) + QLatin1Char('%');
}

void UpdateBanner::rebuild()
{
    if (!service_ || service_->status() == update::UpdateStatus::upToDate) {
        hide();
        return;
    }
    if (service_->forced()) {
        hide();
        // After the current frame, so that the dialog opens over the screens as they now stand.
        QTimer::singleShot(0, this, &UpdateBanner::maybeShowForcedDialog);
        return;
    }
    rebuildBar();
}

void UpdateBanner::rebuildBar()
{
    // Repeats the tests of rebuild() because error and progress signals arrive here directly;
    // without them such a signal could bring the bar back while the dialog has taken over.
    if (!service_ || service_->status() == update::UpdateStatus::upToDate || service_->forced()) {
        hide();
        return;
    }
    const std::optional<QString> error = service_->error();
    const QString text = error ? *error : QStringLiteral("A new version is available to install.");
    // An error that is present but has no text hides the bar instead of showing an empty red
    // strip.
    if (text.isEmpty()) {
        hide();
        return;
    }
    message_->setText(text);

    QPalette palette = bar_->palette();
    palette.setColor(QPalette::Window, error ? kErrorColour : kAnnounceColour);
    bar_->setPalette(palette);
    icon_->setPixmap(
        MaterialIcons::icon(error ? QStringLiteral("error") : QStringLiteral("system_update"), Qt::white)
            .pixmap(kIconSize, kIconSize));

    const std::optional<double> progress = service_->progress();
    // A running download swaps the action button for the ring, percentage and Cancel. The test is
    // for a present value, so 0.0 already counts as running. "Retry" and "Update" both lead to
    // performUpdate().
    action_->setVisible(!progress);
    action_->setText(error ? QStringLiteral("Retry") : QStringLiteral("Update"));
    ring_->setVisible(progress.has_value());
    percentage_->setVisible(progress.has_value());
    cancel_->setVisible(progress.has_value());
    if (progress)
        percentage_->setText(percentText(*progress));
    show();
}

void UpdateBanner::maybeShowForcedDialog()
{
    // The state may have changed since the call was queued, so it is read again. Several rebuilds
    // can queue several calls; the first test lets just one dialog exist at a time, and a
    // destroyed overlay clears forcedDialog_ by itself.
    if (forcedDialog_ || !service_ || !service_->forced() || !isShown(this))
        return;
    auto* overlay = new ModalOverlay(this, new ForcedUpdateDialog(*service_));
    overlay->setDismissible(false);
    // Stored before open(), so that a call arriving while the overlay opens finds it and returns.
    forcedDialog_ = overlay;
    overlay->open();
}

} // namespace corvalis

#include "moc_update_banner.cpp"
