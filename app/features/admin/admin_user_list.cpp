/*
 * Holds the searchable user list and draws it. AdminUserIndex prepares each user's search and sort
 * keys once; AdminUserListModel keeps the current query and order and exposes the matching
 * positions as rows. AdminUserDelegate reads those rows by role and paints the tiles, asking the
 * image loader for pictures as tiles come into view. AdminUserListView adds a wheel gesture at the
 * top of the list that asks for a refresh. Positions in visible_ point into index_, so whenever
 * the index is replaced the positions have to be worked out again.
 */
#include "app/features/admin/admin_user_list.h"

#include "hollin_design/hollin_themes.h"
#include "platform/images/image_loader.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QWheelEvent>

#include <algorithm>
#include <numeric>

namespace corvalis {

namespace {

constexpr qint64 kMicrosPerMinute = 60'000'000;

using hollin::role;
using hollin::scheme;

QString avatarLetter(const QString& label)
{
    if (label.isEmpty())
        return QStringLiteral("?");
    // The first user-perceived character, so an accented or paired letter stays whole.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, label);
    // toNextBoundary() gives -1 when it finds no boundary; one code unit is taken then.
    const qsizetype end = finder.toNextBoundary();
    return label.left(end > 0 ? end : 1).toUpper();
}

} // namespace

QString adminSortLabel(AdminSort sort)
{
    switch (sort) {
    case AdminSort::lastSignIn:
        return QStringLiteral("Last sign-in");
    case AdminSort::created:
        return QStringLiteral("Joined");
    case AdminSort::name:
        return QStringLiteral("Name");
    }
    return {};
}

// The date is that of this machine's time zone, so a time shortly before midnight UTC can show the
// next day.
QString adminDate(const std::optional<Timestamp>& time)
{
    if (!time)
        return QStringLiteral("—");
    return time->toQDateTime().toLocalTime().toString(QStringLiteral("dd/MM/yyyy"));
}

// Each unit is rounded down: 59 minutes gives "59m ago", 119 minutes gives "1h ago", and 47 hours
// gives "1d ago".
QString adminRelative(const std::optional<Timestamp>& lastSignIn, const Timestamp& now)
{
    if (!lastSignIn)
        return QStringLiteral("never");
    // A sign-in stamped a little ahead of this machine's clock reads as just now.
    const qint64 minutes = std::max<qint64>(0, (now.micros() - lastSignIn->micros()) / kMicrosPerMinute);
    if (minutes < 60)
        return QString::number(minutes) + QStringLiteral("m ago");
    const qint64 hours = minutes / 60;
    if (hours < 24)
        return QString::number(hours) + QStringLiteral("h ago");
    const qint64 days = hours / 24;
    if (days < 30)
        return QString::number(days) + QStringLiteral("d ago");
    // From 30 full days on, a date says more than a count: 29 days still reads "29d ago".
    return adminDate(lastSignIn);
}

// ---- the index --------------------------------------------------------------------------------------

AdminUserIndex::AdminUserIndex(QList<AdminUser> users)
    : users_(std::move(users))
{
    // rows_[i] always describes users_[i]; sorting moves lists of positions and leaves both of
    // these in place.
    rows_.reserve(users_.size());
    for (const AdminUser& user : std::as_const(users_)) {
        Row row;
        row.label = user.label();
        row.lowerLabel = row.label.toLower();
        // An empty text contains no needle but the empty one, so a user without an e-mail is found
        // by label only.
        row.lowerEmail = user.email ? user.email->toLower() : QString();
        // A missing time becomes 0, which the newest-first order puts behind every positive time.
        row.lastSignInMicros = user.lastSignInAt ? user.lastSignInAt->micros() : 0;
        row.createdMicros = user.createdAt ? user.createdAt->micros() : 0;
        rows_.append(std::move(row));
    }
    // The name order is worked out once, so a keystroke sorts by a number instead of comparing texts.
    QList<int> byName(rows_.size());
    // Sorts positions rather than rows. The labels "Cy", "ann", "Bo" give byName 1, 2, 0.
    std::iota(byName.begin(), byName.end(), 0);
    std::sort(byName.begin(), byName.end(),
        [this](int a, int b) { return rows_[a].lowerLabel < rows_[b].lowerLabel; });
    // Turns the order round into a rank for each row: 1, 2, 0 gives row 1 rank 0, row 2 rank 1 and
    // row 0 rank 2. Equal labels still get different ranks, so the name order is the same for
    // every query.
    for (int rank = 0; rank < int(byName.size()); ++rank)
        rows_[byName[rank]].nameRank = rank;
}

// Returns positions into the index, not users. The rows that match are collected first, so only
// those are sorted.
QList<int> AdminUserIndex::visible(const QString& query, AdminSort sort) const
{
    // The stored keys are lower case, so the needle must be too. A query of nothing but spaces
    // becomes empty and lets everyone through.
    const QString needle = query.trimmed().toLower();
    QList<int> found;
    found.reserve(rows_.size());
    for (int i = 0; i < int(rows_.size()); ++i) {
        const Row& row = rows_[i];
        if (needle.isEmpty() || row.lowerLabel.contains(needle) || row.lowerEmail.contains(needle))
            found.append(i);
    }
    switch (sort) {
    case AdminSort::lastSignIn:
        // The comparison is strict, as std::sort requires; users with equal times come in no fixed
        // order among themselves.
        std::sort(found.begin(), found.end(),
            [this](int a, int b) { return rows_[a].lastSignInMicros > rows_[b].lastSignInMicros; });
        break;
    case AdminSort::created:
        std::sort(found.begin(), found.end(),
            [this](int a, int b) { return rows_[a].createdMicros > rows_[b].createdMicros; });
        break;
    case AdminSort::name:
        std::sort(found.begin(), found.end(),
            [this](int a, int b) { return rows_[a].nameRank < rows_[b].nameRank; });
        break;
    }
    return found;
}

// ---- the model --------------------------------------------------------------------------------------

AdminUserListModel::AdminUserListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

void AdminUserListModel::setUsers(QList<AdminUser> users)
{
    // The old positions may lie beyond the end of the new index, so both are replaced inside one
    // reset, and views read neither in between.
    beginResetModel();
    index_ = AdminUserIndex(std::move(users));
    visible_ = index_.visible(query_, sort_);
    endResetModel();
}

void AdminUserListModel::setFilter(const QString& query, AdminSort sort)
{
    query_ = query;
    sort_ = sort;
    refilter();
}

void AdminUserListModel::refilter()
{
    // A new query can change any number of rows and their order, so the views are told to read
    // everything again.
    beginResetModel();
    visible_ = index_.visible(query_, sort_);
    endResetModel();
}

int AdminUserListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: only the invisible root has rows, and a row has no children.
    return parent.isValid() ? 0 : int(visible_.size());
}

QVariant AdminUserListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= visible_.size())
        return {};
    // Two steps lead from a row to its user: with visible_ holding 4, 1 the first row is user 4 of
    // the index.
    const int at = visible_[index.row()];
    const AdminUser& user = index_.user(at);
    switch (role) {
    case Qt::DisplayRole:
    case LabelRole:
        return index_.label(at);
    case EmailRole:
        // An invalid value, not an empty text, says there is no e-mail; the delegate chooses
        // between two and three lines by it.
        return user.email ? QVariant(*user.email) : QVariant();
    case PhotoRole:
        return user.photoUrl ? QVariant(*user.photoUrl) : QVariant();
    case JoinedLineRole: {
        // The time is taken at each call, so a repainted tile shows the current distance. Without
        // a clock the system's time is used.
        const Timestamp now = now_ ? now_() : Timestamp::fromQDateTime(QDateTime::currentDateTimeUtc());
        return QStringLiteral("Joined ") + adminDate(user.createdAt) + QStringLiteral(" · last seen ")
            + adminRelative(user.lastSignInAt, now);
    }
    case UidRole:
        return user.uid;
    default:
        return {};
    }
}

// ---- the tile ---------------------------------------------------------------------------------------

AdminUserDelegate::AdminUserDelegate(QListView* view)
    : QStyledItemDelegate(view)
    , view_(view)
{
}

QSize AdminUserDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const bool email = index.data(AdminUserListModel::EmailRole).isValid();
    // The height must follow the same test as paint(), or the lines would not fit the tile. 320
    // stands in while the option has no width yet.
    return { option.rect.width() > 0 ? option.rect.width() : 320, email ? kThreeLineHeight : kTwoLineHeight };
}

QImage AdminUserDelegate::avatarFor(const QUrl& url) const
{
    // The picture always comes from the loader's cache. A load that finishes only asks for a
    // repaint, which comes back here and finds it.
    if (auto cached = ImageLoader::instance().cached(url))
        return *cached;
    if (!requested_.contains(url)) {
        // Noted before the load starts, so repaints during it do not start another, and a URL that
        // yields no picture is not asked for at every paint.
        requested_.insert(url);
        QPointer<QListView> view(view_);
        // The lambda captures nothing and takes its values as parameters, because the coroutine
        // copies parameters into its own frame, while captures would die with this temporary
        // lambda at the first suspension.
        [](QPointer<QListView> view, QUrl url) -> QCoro::Task<void> {
            const QImage image = co_await ImageLoader::instance().load(url);
            // The view may have been closed while the picture was loading.
            if (view && !image.isNull())
                view->viewport()->update();
        }(view, url);
    }
    return {};
}

void AdminUserDelegate::paint(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The view paints all its tiles with one painter, so pens, fonts and clipping must not carry
    // over to the next.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect r = option.rect;
    if (option.state & QStyle::State_MouseOver) {
        QColor hover = role(scheme().onSurface);
        hover.setAlphaF(0.08f);
        painter->fillRect(r, hover);
    }

    const QString label = index.data(AdminUserListModel::LabelRole).toString();
    const QVariant email = index.data(AdminUserListModel::EmailRole);
    const QString photo = index.data(AdminUserListModel::PhotoRole).toString();

    // The avatar: the letter on the primary container, the picture over it once it is here.
    const QRect avatar(r.left() + 16, r.top() + (r.height() - kAvatarSize) / 2, kAvatarSize, kAvatarSize);
    QPainterPath circle;
    circle.addEllipse(QRectF(avatar));
    painter->fillPath(circle, role(scheme().primaryContainer));
    QFont letterFont = option.font;
    letterFont.setPixelSize(16);
    letterFont.setWeight(QFont::Medium);
    painter->setFont(letterFont);
    painter->setPen(role(scheme().onPrimaryContainer));
    painter->drawText(avatar, Qt::AlignCenter, avatarLetter(label));
    if (!photo.isEmpty()) {
        const QImage image = avatarFor(QUrl(photo));
        if (!image.isNull()) {
            // The picture is scaled to the avatar's square and cut to the circle. Clipping has to
            // be off again before the texts, which lie outside the circle.
            painter->setClipPath(circle);
            painter->drawImage(QRectF(avatar), image);
            painter->setClipping(false);
        }
    }

    // QRect::right() is the last pixel inside, so adding 17 leaves a gap of 16.
    const int textLeft = avatar.right() + 17;
    // In a very narrow list the difference goes below zero; a width of 0 is used then.
    const int textWidth = std::max(0, r.right() - 16 - textLeft);
    QFont titleFont = option.font;
    titleFont.setPixelSize(16);
    QFont smallFont = option.font;
    smallFont.setPixelSize(14);
    QFont smallestFont = option.font;
    smallestFont.setPixelSize(12);
    const int lines = email.isValid() ? 3 : 2;
    // The heights of the lines drawn below, 24 + 20 + 16 = 60 with an e-mail and 40 without. They
    // must agree with the steps of y, or the block would not sit in the middle.
    const int lineHeights = 24 + (email.isValid() ? 20 : 0) + 16;
    int y = r.top() + (r.height() - lineHeights) / 2;

    painter->setFont(titleFont);
    painter->setPen(role(scheme().onSurface));
    painter->drawText(QRect(textLeft, y, textWidth, 24), Qt::AlignVCenter | Qt::AlignLeft,
        QFontMetrics(titleFont).elidedText(label, Qt::ElideRight, textWidth));
    y += 24;
    painter->setPen(role(scheme().onSurfaceVariant));
    if (lines == 3) {
        painter->setFont(smallFont);
        painter->drawText(QRect(textLeft, y, textWidth, 20), Qt::AlignVCenter | Qt::AlignLeft,
            QFontMetrics(smallFont).elidedText(email.toString(), Qt::ElideRight, textWidth));
        y += 20;
    }
    painter->setFont(smallestFont);
    painter->drawText(QRect(textLeft, y, textWidth, 16), Qt::AlignVCenter | Qt::AlignLeft,
        QFontMetrics(smallestFont)
            .elidedText(
                index.data(AdminUserListModel::JoinedLineRole).toString(), Qt::ElideRight, textWidth));
    painter->restore();
}

// ---- the list ---------------------------------------------------------------------------------------

AdminUserListView::AdminUserListView(QWidget* parent)
    : QListView(parent)
{
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // A tile is as wide as the list and cuts its texts to fit: nothing lies to the side to scroll to. The
    // tiles are laid out again when the width changes (the vertical scroll bar coming in narrows it),
    // where they kept the wider width and a horizontal bar for the difference.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setResizeMode(QListView::Adjust);
    setSelectionMode(QAbstractItemView::NoSelection);
    // Tiles are laid out 200 at a time between events, so a long list does not hold up the window.
    setLayoutMode(QListView::Batched);
    setBatchSize(200);
    setMouseTracking(true);
}

// Adds up upward wheel movement while the list is at its top and asks for a refresh once the sum
// reaches kPullDistance. Any other movement scrolls as usual and drops the sum, so the pull must
// come without a downward turn in between.
void AdminUserListView::wheelEvent(QWheelEvent* event)
{
    const bool atTop = verticalScrollBar()->value() == verticalScrollBar()->minimum();
    const int delta = event->angleDelta().y();
    if (!atTop || delta <= 0) {
        pulled_ = 0;
        QListView::wheelEvent(event);
        return;
    }
    pulled_ += delta;
    if (pulled_ >= kPullDistance) {
        // Starting again from zero makes the next refresh need the whole distance once more.
        pulled_ = 0;
        emit refreshRequested();
    }
    // Accepted, so that the pull does not go on to a parent widget as well.
    event->accept();
}

} // namespace corvalis

#include "moc_admin_user_list.cpp"
