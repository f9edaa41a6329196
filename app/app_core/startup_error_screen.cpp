#include "app/app_core/startup_error_screen.h"

#include "platform/ui/material_icons.h"

#include <QLabel>
#include <QVBoxLayout>

namespace corvalis {

StartupErrorScreen::StartupErrorScreen(const QString& message, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("startupErrorScreen"));
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(0);
    column->addStretch(1);

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("startupErrorIcon"));
    icon->setPixmap(MaterialIcons::icon(QStringLiteral("error"), QColor(0xF4, 0x43, 0x36)).pixmap(48, 48));
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    column->addSpacing(16);

    title_ = new QLabel(QString::fromUtf8(kTitle), this);
    title_->setObjectName(QStringLiteral("startupErrorTitle"));
    QFont titleFont = title_->font();
    titleFont.setPixelSize(18);
    titleFont.setBold(true);
    title_->setFont(titleFont);
    title_->setAlignment(Qt::AlignCenter);
    column->addWidget(title_);
    column->addSpacing(12);

    message_ = new QLabel(message, this);
    message_->setObjectName(QStringLiteral("startupErrorMessage"));
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    message_->setTextFormat(Qt::PlainText);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->addWidget(message_);
    column->addStretch(1);
}

} // namespace corvalis
