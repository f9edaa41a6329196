/*
 * Shows which friends are live now and takes the user to the stream of the one they tap.
 * showWhatsLiveSheet looks up the presence service, the signed-in user and the router, then opens
 * the sheet and waits. The sheet's stack of pages starts on a spinner; each report from the
 * presence stream runs showList, which replaces the rows and picks the list or the empty page. A
 * tap hands the video id to the enclosing bottom sheet, and that value comes back to the waiting
 * coroutine, which navigates.
 */
#include "app/features/social/whats_live_sheet.h"

#include "app/app_core/context/app_dependencies.h"
#include "app/features/profile/profile_identity.h"
#include "hollin_design/hollin_themes.h"
#include "platform/icons/material_icons.h"
#include "platform/router/router.h"
#include "platform/ui/bottom_sheet.h"
#include "platform/ui/progress_ring.h"
#include "plugins/cloud_api/cloud_auth.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace corvalis {

namespace {

// One live friend: avatar, name and what they watch, and the icon that says a tap joins them.
class LiveFriendRow : public QPushButton {
public:
    LiveFriendRow(const LiveFriend& live, QWidget* parent)
        : QPushButton(parent)
    {
        setObjectName(QStringLiteral("liveFriendRow"));
        setProperty("videoId", live.videoId);
        setFlat(true);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(live.displayName);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 8, 16, 8);
        row->setSpacing(12);
        auto* avatar = new ProfileAvatar(this);
        // The avatar lies on top of the button, so it must let the mouse through or a tap on it
        // would not click the row.
        avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
        if (live.photoUrl && !live.photoUrl->isEmpty())
            avatar->setPictureUrl(QUrl(*live.photoUrl));
        row->addWidget(avatar);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* name = new QLabel(live.displayName, this);
        name->setObjectName(QStringLiteral("liveFriendName"));
        texts->addWidget(name);
        line_ = new QLabel(this);
        line_->setObjectName(QStringLiteral("liveFriendLine"));
        // A long title must not widen the row: with no minimum and an ignored size hint, the label
        // takes just the width the layout has left, and elide() fits the text to it.
        line_->setMinimumWidth(0);
        line_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        full_ = WhatsLiveSheet::lineFor(live);
        line_->setToolTip(full_);
        hollin::setTextRole(line_, hollin::ColourRole::onSurfaceVariant);
        texts->addWidget(line_);
        row->addLayout(texts, 1);
        auto* join = new QLabel(this);
        join->setPixmap(MaterialIcons::icon(QStringLiteral("login")).pixmap(22, 22));
        row->addWidget(join);
        for (QLabel* label : { name, line_, join })
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The label has no final width yet, so this first cut is provisional; resizeEvent repeats
        // it.
        elide();
        setMinimumHeight(56);
    }

    // The button has no text or icon of its own, so its default hint would ignore the child
    // widgets; the layout's hint counts them.
    QSize sizeHint() const override { return layout()->sizeHint(); }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QPushButton::resizeEvent(event);
        elide();
    }

private:
    void elide()
    {
        // Cuts from full_, not from the text now shown, so a row that grows wider gets its words
        // back. Below 40 pixels the width counts as 40: a label 12 wide is cut as if it had 40.
        const int width = std::max(40, line_->width());
        line_->setText(line_->fontMetrics().elidedText(full_, Qt::ElideRight, width));
    }

    QLabel* line_ = nullptr;
    QString full_;
};

} // namespace

const QString WhatsLiveSheet::kNobodySharing
    = QStringLiteral("No friends are sharing a feed right now.\n\nWhen a friend taps “Share this feed” while "
                     "watching, it shows up here for you to join.");

// An empty string counts as missing: with title "" and channel title "News" the line reads "News".
QString WhatsLiveSheet::lineFor(const LiveFriend& live)
{
    if (live.title && !live.title->isEmpty())
        return *live.title;
    if (live.channelTitle && !live.channelTitle->isEmpty())
        return *live.channelTitle;
    return QStringLiteral("Live stream");
}

WhatsLiveSheet::WhatsLiveSheet(PresenceRepository* presence, const QString& uid, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("whatsLiveSheet"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 16);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 8, 16, 12);
    header->setSpacing(12);
    auto* icon = new QLabel(this);
    icon->setPixmap(MaterialIcons::icon(QStringLiteral("people")).pixmap(24, 24));
    header->addWidget(icon);
    title_ = new QLabel(QStringLiteral("What friends are watching"), this);
    QFont titleFont = title_->font();
    titleFont.setPixelSize(18);
    titleFont.setWeight(QFont::DemiBold);
    title_->setFont(titleFont);
    header->addWidget(title_, 1);
    column->addLayout(header);
    auto* line = new QFrame(this);
    line->setObjectName(QStringLiteral("hollinDivider"));
    line->setFixedHeight(1);
    column->addWidget(line);

    // The spinner page must be added first: a stacked widget starts on its first page, and
    // isWaiting() takes index 0 to mean that no list has arrived.
    body_ = new QStackedWidget(this);
    auto* spinnerPage = new QWidget(body_);
    auto* spinnerColumn = new QVBoxLayout(spinnerPage);
    spinnerColumn->setContentsMargins(0, 32, 0, 32);
    spinnerColumn->addWidget(new ProgressRing(spinnerPage, 32), 0, Qt::AlignHCenter);
    body_->addWidget(spinnerPage);
    empty_ = new QLabel(kNobodySharing, body_);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setWordWrap(true);
    empty_->setContentsMargins(24, 24, 24, 24);
    body_->addWidget(empty_);
    list_ = new QWidget(body_);
    listColumn_ = new QVBoxLayout(list_);
    listColumn_->setContentsMargins(0, 4, 0, 0);
    listColumn_->setSpacing(0);
    body_->addWidget(list_);
    column->addWidget(body_);

    if (!presence || uid.isEmpty())
        return;
    try {
        stream_ = presence->streamFriendsLive(uid, this);
        connect(stream_, &LiveFriendsStream::liveFriendsChanged, this, &WhatsLiveSheet::showList);
        // A stream that fails later is just logged; the page on view stays, be it the spinner or
        // the last list.
        connect(stream_, &LiveFriendsStream::failed, this, [](const cloud::CloudError& error) {
            qDebug().noquote() << "[friends] the live list stopped:" << error.toString();
        });
    } catch (const cloud::CloudError& error) {
        // Caught here so that the error does not leave the constructor; the sheet still opens, on
        // its spinner.
        qDebug().noquote() << "[friends] cannot follow the live list:" << error.toString();
    }
}

bool WhatsLiveSheet::isWaiting() const { return body_->currentIndex() == 0; }

// Each report is taken as the whole list, so all rows are built anew rather than compared with the
// old ones.
void WhatsLiveSheet::showList(const QList<LiveFriend>& live)
{
    // Deletion waits for the event loop, so a row whose click is still being handled stays valid;
    // rows_ is cleared at once, so rows() never returns an outgoing one.
    for (QWidget* row : std::as_const(rows_))
        row->deleteLater();
    rows_.clear();
    if (live.isEmpty()) {
        body_->setCurrentWidget(empty_);
        return;
    }
    for (const LiveFriend& entry : live) {
        auto* row = new LiveFriendRow(entry, list_);
        // The video id is copied into the handler because `entry` ends with the loop. The bottom
        // sheet is looked up at the tap, and without one the tap does nothing.
        connect(row, &QPushButton::clicked, this, [this, video = entry.videoId] {
            if (BottomSheet* sheet = BottomSheet::of(this))
                sheet->finish(video);
        });
        listColumn_->addWidget(row);
        rows_.append(row);
    }
    body_->setCurrentWidget(list_);
}

QCoro::Task<void> showWhatsLiveSheet(QWidget* context)
{
    QPointer<QWidget> from(context);
    AppDependencies* deps = AppDependencies::find(context);
    PresenceRepository* presence = deps ? deps->presence() : nullptr;
    QString uid;
    // Without dependencies, an auth service or a current user, uid stays empty and the sheet keeps
    // its spinner.
    if (cloud::CloudAuth* auth = deps ? deps->platform().cloudAuth : nullptr) {
        if (const auto user = auth->currentUser())
            uid = user->uid;
    }
    // Held weakly because the router may be destroyed while the sheet is open; it is tested again
    // after the wait.
    QPointer<Router> router = Router::of(context);
    SheetOptions options;
    options.maxFraction = 0.8;
    const auto chosen = co_await showBottomSheet(context, new WhatsLiveSheet(presence, uid), options);
    if (!chosen || !router)
        co_return;
    // Encoding keeps the id a single query value: "a&b" becomes "a%26b" instead of starting a
    // second parameter. The encoded bytes are plain ASCII, so reading them as Latin-1 loses
    // nothing.
    router->go(
        QStringLiteral("/watch?video=") + QString::fromLatin1(QUrl::toPercentEncoding(chosen->toString())));
}

} // namespace corvalis

#include "moc_whats_live_sheet.cpp"
