/*
 * Builds a centred column of icon, title, error text and two buttons, and turns the buttons into a
 * retry signal or a closed window. The screen never removes itself: runStartup waits for the
 * signal, then hides and deletes it before trying the cloud again, and a screen destroyed without
 * a retry ends that wait too. The title's font is set by hand, so it is worked out once at
 * construction and again on each style change.
 */
#include "app/app_core/startup_error_screen.h"

#include "hollin_design/hollin_button.h"
#include "hollin_design/hollin_icon.h"
#include "hollin_design/hollin_metrics.h"
#include "hollin_design/hollin_themes.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace corvalis {

StartupErrorScreen::StartupErrorScreen(const QString& message, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("startupErrorScreen"));
    // The page colour of the look, from the application palette.
    setAutoFillBackground(true);
    // A centred column of at most 560, whose wrapped texts take its whole width.
    auto* page = new QHBoxLayout(this);
    hollin::setMargins(page, 24);
    page->addStretch(1);
    auto* holder = new QWidget(this);
    holder->setObjectName(QStringLiteral("startupErrorColumn"));
    hollin::setMaximumWidth(holder, 560);
    // The column gets 100 parts of the width against 1 for each side: of 510 free pixels it takes
    // 500 and leaves 5 on either side. Once it reaches its maximum, the equal side stretches share
    // the rest and keep it centred.
    page->addWidget(holder, 100);
    page->addStretch(1);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addStretch(1);

    auto* icon = new hollin::HollinIcon(QStringLiteral("error"), 48, hollin::ColourRole::error, holder);
    icon->setObjectName(QStringLiteral("startupErrorIcon"));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    hollin::addGap(column, 16);

    title_ = new QLabel(QString::fromUtf8(kTitle), holder);
    title_->setObjectName(QStringLiteral("startupErrorTitle"));
    title_->setAlignment(Qt::AlignCenter);
    title_->setWordWrap(true);
    hollin::setTextRole(title_, hollin::ColourRole::onSurface);
    column->addWidget(title_);
    hollin::addGap(column, 12);

    message_ = new QLabel(message, holder);
    message_->setObjectName(QStringLiteral("startupErrorMessage"));
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    // The text comes from whatever error was caught. Left to detect the format, the label could
    // take angle brackets in it for markup and lose the line breaks.
    message_->setTextFormat(Qt::PlainText);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    hollin::setType(message_, hollin::TypeRole::bodyMedium);
    hollin::setTextRole(message_, hollin::ColourRole::onSurfaceVariant);
    column->addWidget(message_);
    hollin::addGap(column, 24);

    auto* buttons = new QHBoxLayout;
    hollin::setSpacing(buttons, 8);
    buttons->addStretch(1);
    auto* quit
        = new hollin::HollinButton(QStringLiteral("Quit"), hollin::HollinButton::Variant::outlined, holder);
    quit->setObjectName(QStringLiteral("startupErrorQuit"));
    quit_ = quit;
    buttons->addWidget(quit_);
    auto* retry
        = new hollin::HollinButton(QStringLiteral("Retry"), hollin::HollinButton::Variant::filled, holder);
    retry->setObjectName(QStringLiteral("startupErrorRetry"));
    retry->setIconName(QStringLiteral("refresh"));
    retry_ = retry;
    buttons->addWidget(retry_);
    buttons->addStretch(1);
    column->addLayout(buttons);
    column->addStretch(1);

    connect(retry_, &QPushButton::clicked, this, &StartupErrorScreen::retryRequested);
    // Closing the window ends the program, as closing it any other way does.
    connect(quit_, &QPushButton::clicked, this, [this] { window()->close(); });
    // Needs title_, so it can only run once the labels exist.
    applyFonts();
    retry_->setFocus();
}

// applyFonts sets the font on the label, not on this widget, so it does not bring another
// StyleChange here.
void StartupErrorScreen::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::StyleChange)
        applyFonts();
}

// The title is 18 and bold, at the current zoom.
void StartupErrorScreen::applyFonts()
{
    // Starting from the application font keeps its family. The floor of 1 matters because QFont
    // refuses a pixel size of 0 or less and would keep the old size.
    QFont font = QApplication::font();
    font.setPixelSize(std::max(1, hollin::dp(18)));
    font.setBold(true);
    title_->setFont(font);
}

} // namespace corvalis

#include "moc_startup_error_screen.cpp"
