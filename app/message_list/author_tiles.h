#pragma once

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QVBoxLayout;

namespace corvalis {

class MenuRow;
class SavedPrefsStore;

// The shared rows of every author menu. Each reads the preferences store when it draws and follows its
// change signals, so an open sheet stays right; every change goes through a store operation.

// Hide or unhide one person everywhere (live chat and comments).
class HideAuthorTile : public QWidget {
    Q_OBJECT
public:
    HideAuthorTile(
        QString authorName, SavedPrefsStore& store, std::function<void()> onDone, QWidget* parent = nullptr);

    MenuRow* row() const { return row_; }
    // Hides or unhides, waits until it is stored, then calls onDone.
    QCoro::Task<void> toggle();

private:
    void refresh();

    QString authorName_;
    SavedPrefsStore& store_;
    std::function<void()> onDone_;
    MenuRow* row_ = nullptr;
};

// One checkbox per watch list (checked while the person is in it) and "New list…". It never closes the
// sheet it sits in.
class WatchListPicker : public QWidget {
    Q_OBJECT
public:
    WatchListPicker(QString authorName, SavedPrefsStore& store, QWidget* parent = nullptr);

    QList<QCheckBox*> checkBoxes() const { return boxes_; }
    MenuRow* newListRow() const { return newList_; }
    // Asks for a name ("New watch list"), creates the list and adds the person to it.
    QCoro::Task<void> createListWithAuthor();

private:
    void rebuild();

    QString authorName_;
    SavedPrefsStore& store_;
    QVBoxLayout* rows_ = nullptr;
    QList<QCheckBox*> boxes_;
    MenuRow* newList_ = nullptr;
};

// The person's channel id, with copying it and opening their channel page. Shows nothing without an id.
class AuthorIdentityTiles : public QWidget {
    Q_OBJECT
public:
    using OpenUrl = std::function<bool(const QUrl&)>;

    // Without `openUrl` the app's URL launcher opens the page (the system's browser when there is none).
    AuthorIdentityTiles(std::optional<QString> channelId, std::function<void()> onDone,
        QWidget* parent = nullptr, OpenUrl openUrl = {});

    // The channel page: the video service's host, "/channel/", and the id as one encoded path segment.
    static QUrl channelPageUrl(const QString& channelId);

    QString channelId() const { return id_; }
    QLabel* idLabel() const { return idLabel_; }
    MenuRow* copyRow() const { return copy_; }
    MenuRow* openRow() const { return open_; }

    void copyId();
    void openChannel();

private:
    QString id_;
    std::function<void()> onDone_;
    OpenUrl openUrl_;
    QLabel* idLabel_ = nullptr;
    MenuRow* copy_ = nullptr;
    MenuRow* open_ = nullptr;
};

} // namespace corvalis
