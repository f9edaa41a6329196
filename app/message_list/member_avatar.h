#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include <QCoroTask>

namespace corvalis {

class SavedPrefsStore;

// A watch-list member's small round avatar: the picture the store remembers for the name, over its letter.
// Follows the store's avatar cache.
class MemberAvatar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRadius = 14;

    MemberAvatar(SavedPrefsStore& store, QString name, QWidget* parent = nullptr);

    // The first user-perceived character of the name without its "@" signs, trimmed and upper-cased; "?"
    // when nothing is left.
    static QString letterFor(const QString& name);

    QString letter() const { return letterFor(name_); }
    // The picture address in use; empty when none.
    QString photoUrl() const { return url_; }
    bool showsPhoto() const { return !photo_.isNull(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    QCoro::Task<void> load(QString url);

    SavedPrefsStore& store_;
    QString name_;
    QString url_;
    QImage photo_;
};

} // namespace corvalis
