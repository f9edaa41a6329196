/*
 * Builds the content of the mandatory update dialog and keeps its single action in step with the
 * update service. A click starts the update, and each progress change runs sync(), which shows
 * either the button or the progress text in the same place.
 */
#include "app/features/update/forced_update_dialog.h"

#include "app/features/update/update_banner.h"
#include "hollin_update_checker/update_service.h"
#include "platform/ui/dialog_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvalis {

ForcedUpdateDialog::ForcedUpdateDialog(update::UpdateService& service, QWidget* parent)
    : QWidget(parent)
    , service_(&service)
{
    setObjectName(QStringLiteral("forcedUpdateDialog"));
    DialogCard card(this, QStringLiteral("Update required"));
    title_ = card.title();
    text_ = card.addText(QStringLiteral("This version is no longer supported. Please update to continue."));

    // One action at the right, as the card's buttons sit: a filled "Update" button, or the progress.
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    update_ = new QPushButton(QStringLiteral("Update"), this);
    update_->setObjectName(QStringLiteral("forcedUpdateButton"));
    update_->setAutoDefault(false);
    update_->setStyleSheet(
        QStringLiteral("QPushButton#forcedUpdateButton { background: palette(highlight); "
                       "color: palette(highlighted-text); border: none; border-radius: 16px; "
                       "min-height: 32px; padding: 0 24px; }"));
    downloading_ = new QLabel(this);
    downloading_->setObjectName(QStringLiteral("forcedUpdateDownloading"));
    actions->addWidget(update_);
    actions->addWidget(downloading_);
    card.body()->addSpacing(8);
    card.body()->addLayout(actions);

    // service_ turns null if the service is destroyed first, and the click then does nothing.
    connect(update_, &QPushButton::clicked, this, [this] {
        if (service_)
            service_->performUpdate();
    });
    connect(&service, &update::UpdateService::progressChanged, this, &ForcedUpdateDialog::sync);
    // Needed at the start too, as the dialog may open while a download is already running.
    sync();
}

void ForcedUpdateDialog::sync()
{
    // What counts is whether a progress exists, not its value: 0.0 is a running download and shows
    // "Downloading… 0%", while no value, or no service, brings the button.
    const std::optional<double> progress = service_ ? service_->progress() : std::nullopt;
    update_->setVisible(!progress);
    downloading_->setVisible(progress.has_value());
    if (progress)
        downloading_->setText(QStringLiteral("Downloading… ") + UpdateBanner::percentText(*progress));
}

} // namespace corvalis

#include "moc_forced_update_dialog.cpp"
