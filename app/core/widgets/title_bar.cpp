/*
 * Builds the bar at the top of a screen as one horizontal row: an optional leading button, a title
 * that takes the spare width, and the actions after it. iconButtons_ pairs the icon buttons made
 * here with their icon names, so that recolourIcons() can draw them afresh when the palette or
 * style changes. framePushedPage() sets such a bar at the top of a page's new column and hands
 * both back for the page to fill.
 */
#include "app/core/widgets/title_bar.h"

#include "hollin_design/hollin_themes.h"
#include "platform/icons/material_icons.h"
#include "platform/router/router.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvalis {

TitleBar::TitleBar(const QString& title, QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("titleBar"));
    setFixedHeight(kHeight);
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(8, 0, 4, 0);
    row_->setSpacing(4);
    title_ = new QLabel(title, this);
    title_->setObjectName(QStringLiteral("titleBarTitle"));
    QFont font = title_->font();
    font.setPixelSize(20);
    title_->setFont(font);
    row_->addSpacing(8);
    row_->addWidget(title_, 1);
}

PushedPageFrame framePushedPage(QWidget* page, const QString& title)
{
    page->setObjectName(QStringLiteral("corvalisPage"));
    page->setAttribute(Qt::WA_StyledBackground);
    page->setProperty("pageTitle", title);
    // The page must not have a layout yet: Qt refuses a second one on the same widget.
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new TitleBar(title, page);
    bar->setBackButton();
    column->addWidget(bar);
    return { column, bar };
}

QToolButton* TitleBar::setBackButton()
{
    QToolButton* back = setLeadingButton(QStringLiteral("arrow_back"), QStringLiteral("Back"));
    // Escape and the mouse's back button press it too.
    back->setProperty(Router::kBackControlProperty, true);
    // The router is looked up at the click, not here, because the bar may not be inside one while
    // the page is being built. Each call connects the same button once more, so a second call
    // would make one click pop twice.
    connect(back, &QToolButton::clicked, this, [this] {
        if (Router* router = Router::of(this))
            router->pop();
    });
    return back;
}

QToolButton* TitleBar::setLeadingButton(const QString& iconName, const QString& tooltip)
{
    if (!leading_) {
        leading_ = new QToolButton(this);
        leading_->setObjectName(QStringLiteral("titleBarLeading"));
        leading_->setAutoRaise(true);
        leading_->setIconSize(QSize(24, 24));
        row_->insertWidget(0, leading_);
        iconButtons_.append({ leading_, iconName });
    } else {
        // The leading button keeps its single entry and only the name changes, so recolourIcons()
        // sets its icon once.
        for (auto& entry : iconButtons_) {
            if (entry.first == leading_)
                entry.second = iconName;
        }
    }
    leading_->setToolTip(tooltip);
    recolourIcons();
    return leading_;
}

QToolButton* TitleBar::addIconAction(const QString& iconName, const QString& tooltip)
{
    auto* button = new QToolButton(this);
    button->setAutoRaise(true);
    button->setIconSize(QSize(24, 24));
    button->setToolTip(tooltip);
    iconButtons_.append({ button, iconName });
    addAction(button);
    recolourIcons();
    return button;
}

void TitleBar::setIconName(QToolButton* button, const QString& iconName)
{
    for (auto& entry : iconButtons_) {
        if (entry.first == button)
            entry.second = iconName;
    }
    recolourIcons();
}

// A widget added here directly has no entry in iconButtons_ and looks after its own colours.
void TitleBar::addAction(QWidget* widget) { row_->addWidget(widget); }

void TitleBar::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        recolourIcons();
}

void TitleBar::recolourIcons()
{
    // The bar can be dark on a light look (classic, high contrast): its icons take the bar's own colour
    // rather than the application's button text.
    const QColor colour = hollin::HollinThemes::current().titleBarForeground;
    for (const auto& [button, name] : std::as_const(iconButtons_))
        button->setIcon(MaterialIcons::icon(name, colour));
}

} // namespace corvalis

#include "moc_title_bar.cpp"
