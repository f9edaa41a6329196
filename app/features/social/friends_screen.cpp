/*
 * Draws the friends page and keeps it in step with the signed-in user. Data runs one way: follow()
 * opens a stream for the current user, each list it sends goes through showFriends(), which
 * rebuilds the rows, and the row buttons only write through the repository. No handler edits a row
 * itself, so a change shows when the stream sends its next list. The sign-in state is read afresh
 * through uid() and never stored; a change of user runs follow() again. Operations that wait hold
 * guarded pointers, since the page can be destroyed meanwhile.
 */
#include "app/features/social/friends_screen.h"

#include "app/core/widgets/title_bar.h"
#include "app/features/profile/profile_identity.h"
#include "app/features/social/data/social_repository.h"
#include "hollin_design/hollin_icon.h"
#include "hollin_design/hollin_themes.h"
#include "platform/icons/material_icons.h"
#include "platform/router/router.h"
#include "platform/ui/busy_button.h"
#include "platform/ui/confirm_dialog.h"
#include "platform/ui/notice_host.h"
#include "platform/ui/progress_ring.h"
#include "platform/ui/screen_guard.h"
#include "plugins/cloud_api/cloud_auth.h"

#include <QClipboard>
#include <QDebug>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvalis {

namespace {

constexpr QColor kAcceptColour(0x2E, 0x7D, 0x32);

// A QFrame starts without a frame shape, so nothing here paints a line: the object name is the
// handle for a style, and the fixed height keeps the strip one pixel tall in the column.
QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setObjectName(QStringLiteral("hollinDivider"));
    line->setFixedHeight(1);
    return line;
}

QLabel* sectionLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("friendsSection"));
    label->setContentsMargins(16, 16, 16, 4);
    QFont font = label->font();
    font.setPixelSize(14);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

QToolButton* rowButton(const QString& icon, const QColor& colour, const QString& tooltip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    // Callers pass {} for the colour when they want the default icon: that makes an invalid
    // QColor, which picks the overload without one.
    button->setIcon(colour.isValid() ? MaterialIcons::icon(icon, colour) : MaterialIcons::icon(icon));
    button->setIconSize(QSize(22, 22));
    button->setToolTip(tooltip);
    // The button has an icon and no text, so the tooltip also serves as the name a screen reader
    // speaks.
    button->setAccessibleName(tooltip);
    button->setAutoRaise(true);
    button->setFixedSize(40, 40);
    return button;
}

// Accepting, declining and cancelling report nothing: on failure the list simply stays as it is.
QCoro::Task<void> quietly(QCoro::Task<void> task, const char* what)
{
    // The click handlers drop the task they get back, so nobody above could catch an exception; it
    // has to end here. Dropping a QCoro task does not stop it: the coroutine runs on, and the
    // inner task lives in its frame because it was taken by value. `what` is only a pointer kept
    // across the wait, so pass string literals.
    try {
        co_await std::move(task);
    } catch (const cloud::CloudError& error) {
        qDebug().noquote() << "[friends]" << what << "failed:" << error.toString();
    } catch (const std::exception& error) {
        qDebug().noquote() << "[friends]" << what << "failed:" << error.what();
    }
}

// Turns the bool task of acceptFriend into the void task quietly() takes. The answer false (no
// pending request any more) is dropped; an exception passes through the co_await and is logged
// there.
QCoro::Task<void> accepted(QCoro::Task<bool> task) { co_await std::move(task); }

QString cloudErrorText(const std::exception& error)
{
    // The pointer form of dynamic_cast gives null for other exception types instead of throwing,
    // so those fall through to what().
    if (const auto* cloudError = dynamic_cast<const cloud::CloudError*>(&error))
        return cloudError->toString();
    return QString::fromUtf8(error.what());
}

} // namespace

const QString FriendsScreen::kRequestSent = QStringLiteral("Request sent — they need to accept.");
const QString FriendsScreen::kCodeCopied = QStringLiteral("Code copied");
const QString FriendsScreen::kCodeUnavailable
    = QStringLiteral("Your friend code isn’t available yet. Try again later.");

FriendSections FriendSections::of(const QList<Friend>& list)
{
    FriendSections sections;
    for (const Friend& entry : list) {
        // The first matching test decides, so an entry lands in one part at most. For example, A
        // accepted, B incoming, C outgoing, D incoming gives requests B, D, friends A and sent C.
        if (entry.isIncoming())
            sections.requests.append(entry);
        else if (entry.isAccepted())
            sections.friends.append(entry);
        else if (entry.isOutgoing())
            sections.sent.append(entry);
    }
    return sections;
}

FriendsScreen::FriendsScreen(SocialRepository& social, cloud::CloudAuth* auth, QWidget* parent)
    : QWidget(parent)
    , social_(social)
    , auth_(auth)
{
    const PushedPageFrame frame = framePushedPage(this, QStringLiteral("Friends"));
    auto* column = frame.column;
    titleBar_ = frame.titleBar;

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    column->addWidget(scroll, 1);
    auto* content = new QWidget(scroll);
    scroll->setWidget(content);
    auto* list = new QVBoxLayout(content);
    list->setContentsMargins(0, 8, 0, 0);
    list->setSpacing(0);

    // The own code.
    auto* card = new QFrame(content);
    card->setObjectName(QStringLiteral("friendCodeCard"));
    card->setFrameShape(QFrame::StyledPanel);
    auto* cardRow = new QHBoxLayout(card);
    cardRow->setContentsMargins(16, 12, 8, 12);
    cardRow->setSpacing(16);
    // Painted in its role each time, so it follows a change of look.
    cardRow->addWidget(
        new hollin::HollinIcon(QStringLiteral("qr_code"), 28, hollin::ColourRole::onSurface, card));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(new QLabel(QStringLiteral("Your friend code"), card));
    code_ = new QLabel(card);
    code_->setObjectName(QStringLiteral("friendCode"));
    code_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont codeFont = code_->font();
    codeFont.setPixelSize(20);
    codeFont.setWeight(QFont::Bold);
    codeFont.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    code_->setFont(codeFont);
    texts->addWidget(code_);
    codeUnavailable_ = new QLabel(kCodeUnavailable, card);
    codeUnavailable_->setObjectName(QStringLiteral("friendCodeUnavailable"));
    codeUnavailable_->setWordWrap(true);
    hollin::setTextRole(codeUnavailable_, hollin::ColourRole::onSurfaceVariant);
    codeUnavailable_->hide();
    texts->addWidget(codeUnavailable_);
    cardRow->addLayout(texts, 1);
    copy_ = rowButton(QStringLiteral("content_copy"), {}, QStringLiteral("Copy"), card);
    connect(copy_, &QToolButton::clicked, this, &FriendsScreen::copyCode);
    cardRow->addWidget(copy_);
    auto* cardMargin = new QHBoxLayout;
    cardMargin->setContentsMargins(16, 0, 16, 0);
    cardMargin->addWidget(card);
    list->addLayout(cardMargin);

    // Adding by code.
    auto* addRow = new QHBoxLayout;
    addRow->setContentsMargins(16, 16, 16, 16);
    addRow->setSpacing(12);
    box_ = new QLineEdit(content);
    box_->setObjectName(QStringLiteral("friendCodeBox"));
    box_->setPlaceholderText(QStringLiteral("Add a friend by their code"));
    box_->setAccessibleName(QStringLiteral("Add a friend by their code"));
    // Only a hint to on-screen keyboards: lower-case text can still arrive, and addFriendByCode
    // upper-cases it itself.
    box_->setInputMethodHints(Qt::ImhUppercaseOnly);
    box_->setMinimumHeight(40);
    // Enter and the Add button lead to the same coroutine, which is why it checks busy_ itself and
    // does not rely on the state of the button.
    connect(box_, &QLineEdit::returnPressed, this, &FriendsScreen::addByCode);
    addRow->addWidget(box_, 1);
    add_ = new QPushButton(QStringLiteral("Add"), content);
    add_->setObjectName(QStringLiteral("filledButton"));
    add_->setMinimumHeight(40);
    connect(add_, &QPushButton::clicked, this, &FriendsScreen::addByCode);
    addRow->addWidget(add_);
    list->addLayout(addRow);
    list->addWidget(divider(content));

    // The friends area: a spinner until the first list.
    areaStack_ = new QStackedWidget(content);
    auto* spinnerPage = new QWidget(areaStack_);
    auto* spinnerColumn = new QVBoxLayout(spinnerPage);
    spinnerColumn->setContentsMargins(0, 32, 0, 32);
    spinnerColumn->addWidget(new ProgressRing(spinnerPage, 32), 0, Qt::AlignHCenter);
    // Must be the first page added: follow() returns to the spinner by index 0.
    areaStack_->addWidget(spinnerPage);
    area_ = new QWidget(areaStack_);
    area_->setObjectName(QStringLiteral("friendsArea"));
    areaColumn_ = new QVBoxLayout(area_);
    areaColumn_->setContentsMargins(0, 0, 0, 0);
    areaColumn_->setSpacing(0);
    areaStack_->addWidget(area_);
    list->addWidget(areaStack_);
    // Takes up the spare height, so a short list stays at the top of the page.
    list->addStretch(1);

    // Without an auth object nothing is connected, and the follow() below finds an empty uid and
    // treats the page as signed out.
    if (auth_)
        connect(auth_, &cloud::CloudAuth::authStateChanged, this, &FriendsScreen::follow);
    // Start-up claims the code without waiting for this screen, so the answer may come while it is open.
    connect(&social_, &SocialRepository::friendCodeOwnershipChanged, this, [this](const QString& changed) {
        // The signal is sent for whichever uid changed; one that is not the current user's leaves
        // this card as it is.
        if (changed == uid())
            showCode();
    });
    // Comes last because it uses the code labels, the copy button and the page stack made above.
    follow();
}

FriendsScreen::~FriendsScreen() = default;

// Judged by the visible page alone, so it is also true while signed out and when the stream could
// not be started.
bool FriendsScreen::isWaitingForList() const { return areaStack_->currentWidget() != area_; }

QString FriendsScreen::uid() const
{
    // auth_ is a QPointer, so an auth object destroyed before the screen reads as signed out here.
    // Callers take an empty uid to mean nobody is signed in.
    if (!auth_)
        return {};
    const auto user = auth_->currentUser();
    return user ? user->uid : QString();
}

// Starts over for whoever is signed in now; run once by the constructor and again on each change
// of the sign-in state.
void FriendsScreen::follow()
{
    // Done before the signed-out return, so that signing out also clears the code of the previous
    // user.
    showCode();
    const QString me = uid();
    // The old stream goes before a new one is made, so no list of the previous user can arrive
    // afterwards. Deleting sets the QPointer to null, and deleting null on the first run does
    // nothing.
    delete stream_.data();
    areaStack_->setCurrentIndex(0);
    if (me.isEmpty())
        return; // signed out: the spinner stays
    try {
        // The screen is the stream's owner, so the stream ends with it. When this throws, stream_
        // stays null and the spinner stays up.
        stream_ = social_.streamFriends(me, this);
        connect(stream_, &FriendsStream::friendsChanged, this, &FriendsScreen::showFriends);
        // Only logged: the page keeps showing what it had, the last list or the spinner.
        connect(stream_, &FriendsStream::failed, this, [](const cloud::CloudError& error) {
            qDebug().noquote() << "[friends] the friends list stopped:" << error.toString();
        });
    } catch (const cloud::CloudError& error) {
        qDebug().noquote() << "[friends] cannot follow the friends list:" << error.toString();
    }
}

void FriendsScreen::showCode()
{
    const QString me = uid();
    // A code that names someone else is not this user's to hand out; copying nothing would still say
    // "Code copied".
    const bool taken = !me.isEmpty() && social_.friendCodeBelongsToAnotherUser(me);
    // The code is computed from the uid, with no database read, so it can be shown at once. Three
    // cases follow: signed out gives an empty, visible label; a taken code hides the label and
    // shows the explanation; otherwise the code appears. Copy is enabled only in the last.
    code_->setText(me.isEmpty() || taken ? QString() : friendCodeForUid(me));
    code_->setVisible(!taken);
    codeUnavailable_->setVisible(taken);
    copy_->setEnabled(!code_->text().isEmpty());
}

// Rebuilds the whole area from each list instead of comparing it with the old rows.
void FriendsScreen::showFriends(const QList<Friend>& list)
{
    sections_ = FriendSections::of(list);
    // takeAt hands the layout item to the caller, so the item is deleted here and its widget
    // separately; the closing spacing has no widget. The widgets go by deleteLater, so a button is
    // not destroyed inside its own click signal.
    while (QLayoutItem* item = areaColumn_->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    if (!sections_.requests.isEmpty()) {
        areaColumn_->addWidget(sectionLabel(QStringLiteral("Requests"), area_));
        for (const Friend& entry : std::as_const(sections_.requests)) {
            QWidget* row = friendRow(entry, QStringLiteral("Wants to be your friend"));
            auto* accept = rowButton(QStringLiteral("check"), kAcceptColour, QStringLiteral("Accept"), row);
            auto* decline = rowButton(
                QStringLiteral("close"), ConfirmDialog::destructiveColour(), QStringLiteral("Decline"), row);
            // The uid is copied into the handler because `entry` refers into sections_, which the
            // next list replaces. The user's own uid is read when the button is clicked.
            connect(accept, &QToolButton::clicked, this, [this, other = entry.uid] {
                quietly(accepted(social_.acceptFriend(uid(), other)), "accept");
            });
            // Declining, cancelling and removing are the same write, the deletion of both sides;
            // only the word in the log differs.
            connect(decline, &QToolButton::clicked, this,
                [this, other = entry.uid] { quietly(social_.removeFriend(uid(), other), "decline"); });
            row->layout()->addWidget(accept);
            row->layout()->addWidget(decline);
            areaColumn_->addWidget(row);
        }
    }
    // This heading is shown even with no friends, with a hint below it, while the two request
    // sections disappear when empty.
    areaColumn_->addWidget(sectionLabel(QStringLiteral("Friends"), area_));
    if (sections_.friends.isEmpty()) {
        auto* none = new QLabel(
            QStringLiteral("No friends yet. Share your code above, or add a friend by theirs."), area_);
        none->setObjectName(QStringLiteral("noFriends"));
        none->setWordWrap(true);
        none->setContentsMargins(16, 4, 16, 8);
        hollin::setTextRole(none, hollin::ColourRole::onSurfaceVariant);
        areaColumn_->addWidget(none);
    }
    for (const Friend& entry : std::as_const(sections_.friends)) {
        QWidget* row = friendRow(entry, QString());
        auto* remove = rowButton(QStringLiteral("person_remove"), {}, QStringLiteral("Remove"), row);
        // Captures the whole entry, since the question needs the name and the removal needs the
        // uid.
        connect(remove, &QToolButton::clicked, this, [this, entry] { confirmRemove(entry); });
        row->layout()->addWidget(remove);
        areaColumn_->addWidget(row);
    }
    if (!sections_.sent.isEmpty()) {
        areaColumn_->addWidget(sectionLabel(QStringLiteral("Sent requests"), area_));
        for (const Friend& entry : std::as_const(sections_.sent)) {
            QWidget* row = friendRow(entry, QStringLiteral("Waiting for them to accept"));
            auto* cancel = rowButton(QStringLiteral("close"), {}, QStringLiteral("Cancel"), row);
            connect(cancel, &QToolButton::clicked, this,
                [this, other = entry.uid] { quietly(social_.removeFriend(uid(), other), "cancel"); });
            row->layout()->addWidget(cancel);
            areaColumn_->addWidget(row);
        }
    }
    areaColumn_->addSpacing(24);
    // Ends the spinner on the first list; for later lists the area is already the current page.
    areaStack_->setCurrentWidget(area_);
}

// Builds the part the three kinds of row share. The caller appends its buttons to the row's
// layout, and they end up at the right edge because the texts take all the stretch. An empty
// `line` leaves out the subtitle.
QWidget* FriendsScreen::friendRow(const Friend& entry, const QString& line)
{
    auto* row = new QWidget(area_);
    row->setObjectName(QStringLiteral("friendRow"));
    row->setProperty("uid", entry.uid);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 6, 8, 6);
    layout->setSpacing(12);
    auto* avatar = new ProfileAvatar(row);
    // A missing address and an empty one are treated alike: the avatar is given no picture.
    if (entry.photoUrl && !entry.photoUrl->isEmpty())
        avatar->setPictureUrl(QUrl(*entry.photoUrl));
    layout->addWidget(avatar);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* name = new QLabel(entry.displayName, row);
    name->setObjectName(QStringLiteral("friendName"));
    texts->addWidget(name);
    if (!line.isEmpty()) {
        auto* subtitle = new QLabel(line, row);
        subtitle->setObjectName(QStringLiteral("friendLine"));
        hollin::setTextRole(subtitle, hollin::ColourRole::onSurfaceVariant);
        texts->addWidget(subtitle);
    }
    layout->addLayout(texts, 1);
    return row;
}

void FriendsScreen::copyCode()
{
    if (code_->text().isEmpty())
        return;
    QGuiApplication::clipboard()->setText(code_->text());
    // The text is already on the clipboard here; without a notice host only the confirmation is
    // left out.
    if (NoticeHost* notices = NoticeHost::of(this))
        notices->show(kCodeCopied);
}

QCoro::Task<void> FriendsScreen::addByCode()
{
    const QString typed = box_->text().trimmed();
    // Stops a second request while one is under way, for instance Enter pressed again in the box.
    if (typed.isEmpty() || busy_)
        co_return;
    // Taken before the wait, because `this` may be gone after it. The notice host is held apart
    // from the screen, so the result can still be shown when the page has closed but the host
    // remains.
    QPointer<FriendsScreen> self(this);
    QPointer<NoticeHost> notices = NoticeHost::of(this);
    SocialRepository& social = social_;
    busy_ = true;
    setBusy(add_, true);

    std::optional<QString> notice;
    bool sent = false;
    try {
        // The uid is read before the coroutine suspends, so the request belongs to the user who
        // pressed Add. No value back means it was sent; a text is the reason it was not, and
        // becomes the notice.
        const std::optional<QString> refusal = co_await social.addFriendByCode(uid(), typed);
        sent = !refusal;
        notice = refusal.value_or(kRequestSent);
    } catch (const std::exception& error) {
        notice = QStringLiteral("Could not send: ") + cloudErrorText(error);
    }
    // A refused or failed code stays in the box, so the user can correct it or try again.
    if (self && sent)
        self->box_->clear();
    if (notices && notice)
        notices->show(*notice);
    if (isShown(self)) {
        self->busy_ = false;
        setBusy(self->add_, false);
    }
}

// `entry` is taken by value so that it lives in the coroutine's frame: a new list may delete the
// row, and the handler holding its copy, while the dialog is open.
QCoro::Task<void> FriendsScreen::confirmRemove(Friend entry)
{
    QPointer<FriendsScreen> self(this);
    ConfirmRequest request;
    request.title = QStringLiteral("Remove ") + entry.displayName + QStringLiteral("?");
    request.text = QStringLiteral("You’ll both stop seeing each other as friends.");
    request.confirmLabel = QStringLiteral("Remove");
    request.destructive = true;
    const bool yes = co_await ConfirmDialog::ask(this, request);
    // The screen may have been destroyed while the question was open, so `self` is checked before
    // anything of it is used.
    if (!yes || !self)
        co_return;
    // The screen is needed only to start the removal; once that is under way, nothing here touches
    // it again.
    co_await quietly(self->social_.removeFriend(self->uid(), entry.uid), "remove");
}

} // namespace corvalis

#include "moc_friends_screen.cpp"
