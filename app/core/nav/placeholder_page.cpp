/*
 * Builds a page from a title bar, an empty slot for extra rows and a centred message. The kind
 * decides only what the title bar offers: the drawer menu, the bar's own back button, or a back
 * button that goes to the Watch branch.
 */
#include "app/core/nav/placeholder_page.h"

#include "app/core/nav/app_nav_drawer.h"
#include "app/core/widgets/header_actions.h"
#include "app/core/widgets/title_bar.h"
#include "platform/router/router.h"

#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvalis {

PlaceholderPage::PlaceholderPage(
    const QString& title, Kind kind, SavedPrefsStore* prefs, const QString& drawerPath, QWidget* parent)
    : QWidget(parent)
    , kind_(kind)
{
    setObjectName(QStringLiteral("corvalisPage"));
    // A plain QWidget subclass paints no style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    setProperty("pageTitle", title);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    titleBar_ = new TitleBar(title, this);
    switch (kind) {
    case Kind::shellBranch: {
        QToolButton* menu
            = titleBar_->setLeadingButton(QStringLiteral("menu"), QStringLiteral("Open navigation menu"));
        // The path is captured by value because the click comes long after the constructor's
        // reference has ended.
        connect(
            menu, &QToolButton::clicked, this, [this, drawerPath] { AppNavDrawer::open(this, drawerPath); });
        // Without a preferences store the branch simply has no header actions.
        if (prefs)
            titleBar_->addAction(new HeaderActions(*prefs, titleBar_));
        break;
    }
    case Kind::pushed: {
        titleBar_->setBackButton();
        break;
    }
    case Kind::standalone: {
        QToolButton* back = titleBar_->setLeadingButton(QStringLiteral("arrow_back"), QStringLiteral("Back"));
        connect(back, &QToolButton::clicked, this, [this] {
            // The router is looked up at the click, since the page may be built without a parent.
            if (Router* router = Router::of(this))
                router->go(QStringLiteral("/watch"));
        });
        break;
    }
    }
    column->addWidget(titleBar_);

    body_ = new QVBoxLayout;
    body_->setContentsMargins(0, 0, 0, 0);
    body_->setSpacing(0);
    column->addLayout(body_);

    message_ = new QLabel(QString::fromUtf8(kNotAvailable), this);
    message_->setObjectName(QStringLiteral("placeholderText"));
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    // The stretch gives the message the height left under the title bar and body rows.
    column->addWidget(message_, 1);
}

} // namespace corvalis

#include "moc_placeholder_page.cpp"
