#pragma once

#include "app/features/admin/admin_records.h"
#include "platform/time/timestamp.h"

#include <QAbstractListModel>
#include <QList>
#include <QListView>
#include <QSet>
#include <QString>
#include <QStyledItemDelegate>
#include <QUrl>

#include <functional>
#include <optional>

namespace corvalis {

// The orders the user list can be shown in, in the sort menu's order.
enum class AdminSort { lastSignIn, created, name };
QString adminSortLabel(AdminSort sort);

// "—" when absent, else the local day/month/year, as in "07/03/2024".
QString adminDate(const std::optional<Timestamp>& time);
// How long ago a sign-in was, in whole units cut toward zero: "never", "<m>m ago" under an hour, "<h>h ago"
// under a day, "<d>d ago" under 30 days, and from then on the date.
QString adminRelative(const std::optional<Timestamp>& lastSignIn, const Timestamp& now);

// The loaded users with what every search and sort reads, worked out once per load: a keystroke only
// compares texts already lower-cased and times already reduced to numbers.
class AdminUserIndex {
public:
    AdminUserIndex() = default;
    explicit AdminUserIndex(QList<AdminUser> users);

    const QList<AdminUser>& users() const { return users_; }
    const AdminUser& user(int index) const { return users_[index]; }
    const QString& label(int index) const { return rows_[index].label; }
    qsizetype size() const { return users_.size(); }

    // The positions of the users a query finds, in the sort's order: the trimmed, lower-cased query must be
    // part of the lower-cased label or e-mail; an empty query finds everyone. Newest first for the two time
    // orders, a missing time counting as the epoch; the name order compares lower-cased labels by code unit.
    QList<int> visible(const QString& query, AdminSort sort) const;

private:
    struct Row {
        QString label;
        QString lowerLabel;
        QString lowerEmail;
        qint64 lastSignInMicros = 0;
        qint64 createdMicros = 0;
        int nameRank = 0;
    };
    QList<AdminUser> users_;
    QList<Row> rows_;
};

// The visible users as rows of a list.
class AdminUserListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { LabelRole = Qt::UserRole + 1, EmailRole, PhotoRole, JoinedLineRole, UidRole };

    explicit AdminUserListModel(QObject* parent = nullptr);

    void setUsers(QList<AdminUser> users);
    void setFilter(const QString& query, AdminSort sort);
    // The reference time of "last seen"; a change repaints nothing by itself.
    void setNow(std::function<Timestamp()> now) { now_ = std::move(now); }

    const AdminUserIndex& userIndex() const { return index_; }
    const AdminUser& userAt(int row) const { return index_.user(visible_[row]); }
    const QList<int>& visibleRows() const { return visible_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    void refilter();

    AdminUserIndex index_;
    QList<int> visible_;
    QString query_;
    AdminSort sort_ = AdminSort::lastSignIn;
    std::function<Timestamp()> now_;
};

// One user tile: a round avatar (the picture over a letter), the name, the e-mail when there is one, and
// "Joined … · last seen …". Two lines' height, three with an e-mail.
class AdminUserDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kAvatarSize = 40;
    static constexpr int kTwoLineHeight = 72;
    static constexpr int kThreeLineHeight = 88;

    explicit AdminUserDelegate(QListView* view);

    void paint(
        QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QImage avatarFor(const QUrl& url) const;

    QListView* view_;
    mutable QSet<QUrl> requested_;
};

// The user list: asks for a reload when pulled down past its top (the wheel turned on upward at the top).
class AdminUserListView : public QListView {
    Q_OBJECT
public:
    static constexpr int kPullDistance = 240;

    explicit AdminUserListView(QWidget* parent = nullptr);

signals:
    void refreshRequested();

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    int pulled_ = 0;
};

} // namespace corvalis
