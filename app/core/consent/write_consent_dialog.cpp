/*
 * Builds the consent card and turns its two buttons into a yes or no that a coroutine can await.
 * ask() puts a new dialog into a ModalOverlay and suspends on the overlay's result; the buttons
 * look up that overlay and finish it with true or false. A process-wide test hook, when set,
 * answers in place of all this. The texts sit in a scroll area whose height follows the wrapped
 * content, while the buttons stay outside it and so remain in view.
 */
#include "app/core/consent/write_consent_dialog.h"

#include "hollin_design/hollin_button.h"
#include "hollin_design/hollin_themes.h"
#include "platform/icons/material_icons.h"
#include "platform/ui/dialog_card.h"
#include "platform/ui/modal_overlay.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace corvalis {

namespace {

// Returned by reference so that setTestHook() can write the same function that ask() reads. Being
// a local static, it is created on first use and lasts as long as the process.
std::function<bool(const QString&)>& testHook()
{
    static std::function<bool(const QString&)> hook;
    return hook;
}

constexpr int kIconSize = 20;
constexpr int kNoteRadius = 12;

// A scroll area as tall as its content at the width it is given, so the dialog's card fits the text and
// only scrolls once the window is too short for it.
class FittingScrollArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

    bool hasHeightForWidth() const override { return widget() && widget()->hasHeightForWidth(); }
    // Call this only after hasHeightForWidth() has answered true, since the content widget is used
    // without a check. The frame is taken off the width and added to the height: with a 1 pixel
    // frame, width 400 measures the content at 398 and adds 2 to the result.
    int heightForWidth(int width) const override
    {
        const int frame = 2 * frameWidth();
        return widget()->heightForWidth(width - frame) + frame;
    }
    QSize sizeHint() const override
    {
        const QSize content = widget() ? widget()->sizeHint() : QSize();
        return content + QSize(2 * frameWidth(), 2 * frameWidth());
    }
};

// The shaded panel of the note, drawn in the look's highest surface container whenever it paints.
class NotePanel : public QFrame {
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(hollin::role(hollin::ColourRole::surfaceContainerHighest));
        painter.drawRoundedRect(QRectF(rect()), kNoteRadius, kNoteRadius);
    }
};

QLabel* wrappedLabel(const QString& text, QWidget* parent, qreal fontScale = 1.0)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    // Plain text keeps Qt from guessing at rich text, so a caller's action text containing markup
    // appears literally.
    label->setTextFormat(Qt::PlainText);
    // pointSizeF() is -1 for a font set in pixels, which leads to the second branch. There 14
    // pixels at 0.85 give 11.9, rounded to 12; the lower bound of 1 is needed because Qt refuses a
    // pixel size of zero.
    if (fontScale != 1.0) {
        QFont font = label->font();
        // The application font is set in pixels, so that it follows the zoom.
        if (font.pointSizeF() > 0)
            font.setPointSizeF(font.pointSizeF() * fontScale);
        else
            font.setPixelSize(std::max(1, int(std::lround(font.pixelSize() * fontScale))));
        label->setFont(font);
    }
    return label;
}

} // namespace

// The order here is the order on the card and in useIcons() and useLabels(). The icon name also
// becomes the icon label's object name, so it should stay unique within the list.
QList<WriteConsentDialog::Use> WriteConsentDialog::uses()
{
    return {
        { QStringLiteral("reply"), QStringLiteral("Reply — post a chat message as you.") },
        { QStringLiteral("shield"),
            QStringLiteral("Moderate — delete a message, or time out / ban a user, but only on streams where "
                           "you’re the owner or a moderator.") },
        { QStringLiteral("thumb_up"),
            QStringLiteral("Like — like (or un-like) the video you’re watching, including auto-like if you "
                           "switch it on.") },
        { QStringLiteral("subscriptions"),
            QStringLiteral("Subscribe — subscribe to or unsubscribe from a channel.") },
        { QStringLiteral("schedule_send"),
            QStringLiteral("Auto-post — post your scheduled messages during a live, only while you’re "
                           "watching and only when you arm it.") },
    };
}

// The action must read as a verb phrase after "To": "reply" gives "To reply, Corvalis needs
// permission…".
QString WriteConsentDialog::introText(const QString& actionText)
{
    return QStringLiteral("To ") + actionText
        + QStringLiteral(", Corvalis needs permission to act on YouTube as you. Here’s exactly how that "
                         "permission is used:");
}

WriteConsentDialog::WriteConsentDialog(const QString& actionText, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("writeConsentDialog"));
    // The card helper lives only as long as the constructor; the title and buttons it hands out
    // are kept in members.
    DialogCard card(this, QStringLiteral("Enable posting & moderation"));
    title_ = card.title();

    // Created without a parent, because setWidget() below hands it to the scroll area, which then
    // owns it.
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    intro_ = wrappedLabel(introText(actionText), content);
    intro_->setObjectName(QStringLiteral("consentIntro"));
    column->addWidget(intro_);

    const QColor primary = palette().color(QPalette::Highlight);
    for (const Use& use : uses()) {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        auto* icon = new QLabel(content);
        icon->setPixmap(MaterialIcons::icon(use.icon, primary).pixmap(kIconSize, kIconSize));
        icon->setFixedSize(kIconSize, kIconSize);
        icon->setAlignment(Qt::AlignCenter);
        icon->setObjectName(use.icon);
        auto* text = wrappedLabel(use.text, content);
        // Top alignment keeps the icon beside the first line when the text wraps, and the stretch
        // gives the text all the remaining width.
        row->addWidget(icon, 0, Qt::AlignTop);
        row->addWidget(text, 1);
        column->addLayout(row);
        // Both lists grow together, so the same index in each belongs to the same use.
        useIcons_.append(icon);
        useLabels_.append(text);
    }

    auto* note = new NotePanel(content);
    note->setObjectName(QStringLiteral("consentScopeNote"));
    auto* noteLayout = new QVBoxLayout(note);
    noteLayout->setContentsMargins(12, 12, 12, 12);
    scopeNote_ = wrappedLabel(
        QStringLiteral(
            "Google will show a broad “manage your YouTube account” request. That’s because YouTube "
            "provides no narrower permission for posting, rating or subscribing — it’s the only "
            "scope that allows them. Corvalis only ever uses it for the actions above, always "
            "started by you, and never touches your videos, playlists or account settings."),
        note, 0.85);
    noteLayout->addWidget(scopeNote_);
    column->addWidget(note);

    revoke_ = wrappedLabel(
        QStringLiteral("You can turn this off anytime in Profile, and revoke access in your Google Account."),
        content, 0.85);
    column->addWidget(revoke_);

    scroll_ = new FittingScrollArea(this);
    scroll_->setObjectName(QStringLiteral("consentScroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    // The content takes the viewport's width, which is what makes the labels wrap. Without this it
    // would keep its own preferred width, and the part beyond the edge could not be reached with
    // the horizontal bar off.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidget(content);
    // The dialog's own surface shows through.
    scroll_->viewport()->setAutoFillBackground(false);
    // setWidget() switches background filling on for its widget, so this has to come after that
    // call.
    content->setAutoFillBackground(false);
    card.body()->addWidget(scroll_, 1);

    notNow_ = card.addButton(QStringLiteral("Not now"));
    enable_ = card.addButton(QStringLiteral("Enable & continue"));
    enable_->setObjectName(QStringLiteral("dialogConfirm"));
    // The cast is unchecked and relies on addButton() creating a HollinButton.
    static_cast<hollin::HollinButton*>(enable_)->setVariant(hollin::HollinButton::Variant::filled);

    // The dialog never closes itself: it passes the answer to the overlay around it. Shown without
    // an overlay, its buttons do nothing.
    connect(notNow_, &QPushButton::clicked, this, [this] {
        if (auto* overlay = ModalOverlay::of(this))
            overlay->finish(false);
    });
    connect(enable_, &QPushButton::clicked, this, [this] {
        if (auto* overlay = ModalOverlay::of(this))
            overlay->finish(true);
    });
}

// The action text is taken by value so that it lives in the coroutine's frame, and `from` is not
// used after the suspension.
QCoro::Task<bool> WriteConsentDialog::ask(QWidget* from, QString actionText)
{
    // The hook comes before the null check, so tests can call this without any widget.
    if (testHook())
        co_return testHook()(actionText);
    if (!from)
        co_return false;
    auto* overlay = new ModalOverlay(from, new WriteConsentDialog(actionText));
    overlay->open();
    const std::optional<QVariant> answer = co_await overlay->result();
    // An overlay that ends without a result gives an empty optional, which counts as a refusal
    // just like a stored false.
    co_return answer && answer->toBool();
}

// The hook stays in place until the next call replaces it, so it carries over from one test to
// another.
void WriteConsentDialog::setTestHook(std::function<bool(const QString& actionText)> hook)
{
    testHook() = std::move(hook);
}

} // namespace corvalis

#include "moc_write_consent_dialog.cpp"
