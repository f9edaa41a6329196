/*
 * Builds the rows an author menu shows for one person: hide or unhide them, put them in watch
 * lists, and copy or open their channel. The first two widgets draw from the preferences store and
 * redraw on its change signals, so a click writes to the store and the new look comes back through
 * the signal rather than being set by the click handler. Store writes are coroutines that can
 * outlast the sheet, so the code after a wait checks a guarded pointer before touching the widget.
 * The channel rows work from an id fixed at construction and need no store.
 */
#include "app/message_list/author_tiles.h"

#include "app/app_core/context/app_dependencies.h"
#include "app/chat/prefs/saved_prefs_store.h"
#include "app/message_list/menu_row.h"
#include "corvalis/build_settings.h"
#include "hollin_design/hollin_divider.h"
#include "hollin_design/hollin_label.h"
#include "hollin_design/hollin_themes.h"
#include "platform/ui/notice_host.h"
#include "platform/ui/screen_guard.h"
#include "platform/ui/text_prompt_dialog.h"
#include "plugins/registry/url_launcher.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDebug>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QVBoxLayout>

#include <exception>

namespace corvalis {

namespace {

using hollin::separator;

QString errorText(const std::exception& e) { return QString::fromUtf8(e.what()); }

// The text is dropped silently when no notice host is found from the widget.
void showNotice(const QWidget* from, const QString& text)
{
    if (NoticeHost* notices = NoticeHost::of(from))
        notices->show(text);
}

} // namespace

// ---- HideAuthorTile ----------------------------------------------------------------------------------

HideAuthorTile::HideAuthorTile(
    QString authorName, SavedPrefsStore& store, std::function<void()> onDone, QWidget* parent)
    : QWidget(parent)
    , authorName_(std::move(authorName))
    , store_(store)
    , onDone_(std::move(onDone))
    , row_(new MenuRow({}, {}, {}, this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(row_);
    // The returned task is discarded: a QCoro task starts at once and runs on without its handle,
    // so toggle() has to catch its own store errors.
    connect(row_, &QAbstractButton::clicked, this, [this] { toggle(); });
    connect(&store_, &SavedPrefsStore::hiddenAuthorsChanged, this, &HideAuthorTile::refresh);
    refresh();
}

// Runs once from the constructor and again on each hiddenAuthorsChanged, so both branches must set
// the icon role, or the row would keep the one from its previous state.
void HideAuthorTile::refresh()
{
    if (store_.isHidden(authorName_)) {
        row_->setContent(QStringLiteral("visibility"), QStringLiteral("Unhide this person"));
        row_->setIconRole(std::nullopt);
    } else {
        row_->setContent(QStringLiteral("visibility_off"), QStringLiteral("Hide messages from this person"),
            QStringLiteral("Hides them everywhere (live chat + comments)"));
        row_->setIconRole(hollin::ColourRole::error);
    }
}

QCoro::Task<void> HideAuthorTile::toggle()
{
    // The sheet may be closed and this tile deleted while the store is working; after the wait,
    // members are reached through this pointer only.
    QPointer<HideAuthorTile> self(this);
    // Read once before the wait, so the failure text names the operation that was tried even if
    // the stored state has changed meanwhile.
    const bool hidden = store_.isHidden(authorName_);
    try {
        if (hidden)
            co_await store_.unhideAuthor(authorName_);
        else
            co_await store_.hideAuthor(authorName_);
    } catch (const std::exception& e) {
        if (isShown(self))
            showNotice(self,
                (hidden ? QStringLiteral("Could not unhide: ") : QStringLiteral("Could not hide: "))
                    + errorText(e));
        // onDone is not called after a failure, so its owner is not told that the change went
        // through.
        co_return;
    }
    if (self && self->onDone_)
        self->onDone_();
}

// ---- WatchListPicker ---------------------------------------------------------------------------------

WatchListPicker::WatchListPicker(QString authorName, SavedPrefsStore& store, QWidget* parent)
    : QWidget(parent)
    , authorName_(std::move(authorName))
    , store_(store)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    rows_ = new QVBoxLayout;
    rows_->setContentsMargins(16, 0, 16, 0);
    rows_->setSpacing(0);
    layout->addLayout(rows_);
    newList_ = new MenuRow(QStringLiteral("add"), QStringLiteral("New list…"), {}, this);
    newList_->setIconRole(hollin::ColourRole::primary);
    newList_->setTitleRole(hollin::ColourRole::primary);
    layout->addWidget(newList_);
    connect(newList_, &QAbstractButton::clicked, this, [this] { createListWithAuthor(); });
    connect(&store_, &SavedPrefsStore::watchListsChanged, this, &WatchListPicker::rebuild);
    rebuild();
}

// Throws away all boxes and makes new ones from the store, which covers added, removed and renamed
// lists as well as changed membership.
void WatchListPicker::rebuild()
{
    // The box that was just toggled may be the sender of the change being handled: it goes later.
    for (QCheckBox* box : std::as_const(boxes_)) {
        rows_->removeWidget(box);
        box->hide();
        box->deleteLater();
    }
    boxes_.clear();
    for (const NamedWatchList& list : store_.watchLists()) {
        auto* box = new QCheckBox(hollin::mnemonicFree(list.name), this);
        box->setMinimumHeight(36);
        // Set before toggled is connected. The other way round, drawing a checked box would itself
        // call toggleInList and change the stored membership on each rebuild.
        box->setChecked(list.contains(authorName_));
        // Copied because the loop's reference is gone by the time the box is clicked.
        const QString id = list.id;
        connect(box, &QCheckBox::toggled, this, [this, id](bool) {
            // The coroutine lambda captures nothing and takes its values as parameters, which are
            // copied into the coroutine frame. Captures would live in the temporary lambda object
            // and dangle after the first wait. The store is passed by reference and must outlive
            // the write.
            [](QPointer<WatchListPicker> self, SavedPrefsStore& store, QString id,
                QString name) -> QCoro::Task<void> {
                try {
                    co_await store.toggleInList(id, name);
                } catch (const std::exception& e) {
                    if (isShown(self))
                        showNotice(self, QStringLiteral("Could not save: ") + errorText(e));
                }
            }(this, store_, id, authorName_);
        });
        rows_->addWidget(box);
        boxes_.append(box);
    }
}

QCoro::Task<void> WatchListPicker::createListWithAuthor()
{
    QPointer<WatchListPicker> self(this);
    TextPromptRequest request;
    request.title = QStringLiteral("New watch list");
    request.hint = QStringLiteral("e.g. Regulars, Friends, Mods");
    request.confirmLabel = QStringLiteral("Create & add");
    const std::optional<QString> answer = co_await TextPromptDialog::ask(this, request);
    // The picker may have been deleted while the dialog was open, so self is tested before any
    // member is used; no answer means nothing is created.
    if (!self || !answer)
        co_return;
    // "  Mods " becomes "Mods", and an answer of spaces alone creates nothing.
    const QString name = answer->trimmed();
    if (name.isEmpty())
        co_return;
    // Taken out of the picker before the waits, so that the author is still added to the new list
    // if the picker is deleted after createList.
    SavedPrefsStore& store = self->store_;
    const QString author = self->authorName_;
    try {
        const NamedWatchList list = co_await store.createList(name);
        // Toggling adds the author here because the list was just created without them.
        co_await store.toggleInList(list.id, author);
    } catch (const std::exception& e) {
        if (isShown(self))
            showNotice(self, QStringLiteral("Could not save: ") + errorText(e));
    }
}

// ---- AuthorIdentityTiles -----------------------------------------------------------------------------

QUrl AuthorIdentityTiles::channelPageUrl(const QString& channelId)
{
    // Built from data and size, so the constant need not end in a null character.
    QUrl url(QString::fromUtf8(build::kWatchBaseUrl.data(), qsizetype(build::kWatchBaseUrl.size())));
    // A base path of "/" is cut to "" and gives "/channel/ID"; "/x/" gives "/x/channel/ID",
    // without a double slash.
    QString path = url.path(QUrl::FullyEncoded);
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    // Percent-encoded, a "/", "?" or "#" in the id stays inside its one segment.
    path += QStringLiteral("/channel/") + QString::fromLatin1(QUrl::toPercentEncoding(channelId));
    // Tolerant mode keeps the existing escapes: the id "a/b" stays "a%2Fb". The default decoded
    // mode would escape the percent sign again, giving "a%252Fb".
    url.setPath(path, QUrl::TolerantMode);
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

AuthorIdentityTiles::AuthorIdentityTiles(
    std::optional<QString> channelId, std::function<void()> onDone, QWidget* parent, OpenUrl openUrl)
    : QWidget(parent)
    , id_(channelId.value_or(QString()).trimmed())
    , onDone_(std::move(onDone))
    , openUrl_(std::move(openUrl))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // A missing or blank id ends construction here, so the label and both rows stay null and their
    // accessors return null.
    if (id_.isEmpty()) {
        setVisible(false);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        return;
    }
    layout->addWidget(separator(this));
    auto* caption = new QLabel(QStringLiteral("Channel id"), this);
    caption->setContentsMargins(16, 8, 16, 0);
    hollin::setTextRole(caption, hollin::ColourRole::onSurfaceVariant);
    layout->addWidget(caption);
    idLabel_ = new QLabel(id_, this);
    idLabel_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    idLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    idLabel_->setContentsMargins(16, 2, 16, 4);
    layout->addWidget(idLabel_);
    copy_ = new MenuRow(QStringLiteral("content_copy"), QStringLiteral("Copy channel id"), {}, this);
    open_ = new MenuRow(QStringLiteral("open_in_new"), QStringLiteral("Open channel on YouTube"), {}, this);
    layout->addWidget(copy_);
    layout->addWidget(open_);
    connect(copy_, &QAbstractButton::clicked, this, &AuthorIdentityTiles::copyId);
    connect(open_, &QAbstractButton::clicked, this, &AuthorIdentityTiles::openChannel);
}

void AuthorIdentityTiles::copyId()
{
    // The method is public and can be called on a tile without an id, which has no rows to click.
    if (id_.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(id_);
    // Shown before onDone, which may close the sheet that the notice host is looked up from.
    if (isShown(this))
        showNotice(this, QStringLiteral("Channel id copied"));
    if (onDone_)
        onDone_();
}

void AuthorIdentityTiles::openChannel()
{
    if (id_.isEmpty())
        return;
    const QUrl url = channelPageUrl(id_);
    // An opener given by the caller wins, then the app's launcher, then the desktop's default
    // handler.
    if (openUrl_) {
        openUrl_(url);
    } else if (AppDependencies* deps = AppDependencies::find(this); deps && deps->platform().urlLauncher) {
        deps->platform().urlLauncher->openUrl(url);
    } else {
        QDesktopServices::openUrl(url);
    }
    // Whether a browser opened is not known for certain; the sheet closes either way.
    if (onDone_)
        onDone_();
}

} // namespace corvalis

#include "moc_author_tiles.cpp"
