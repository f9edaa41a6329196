#pragma once

#include "plugins/cloud_api/cloud_auth.h"

#include <QAbstractButton>
#include <QImage>
#include <QUrl>

#include <QCoroTask>

#include <optional>

namespace corvalis {

// The signed-in account in the title bar: a small avatar and the name; a tap leads to the profile. Shows
// nothing while nobody is signed in.
class AccountChip : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kMaxNameWidth = 120;

    explicit AccountChip(QWidget* parent = nullptr);
    ~AccountChip() override;

    // The trimmed display name, else the e-mail address, else "Account".
    static QString nameFor(const cloud::CloudUser& user);
    static QString tooltipFor(const cloud::CloudUser& user);

    // Starts following the signed-in user of `auth` (once; later calls do nothing).
    void follow(cloud::CloudAuth* auth);
    const std::optional<cloud::CloudUser>& user() const { return user_; }
    // The name as drawn, cut to the width it may take.
    QString shownName() const;
    bool hasPhoto() const { return !photo_.isNull(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setUser(const std::optional<cloud::CloudUser>& user);
    QCoro::Task<void> loadPhoto(QUrl url);
    QFont nameFont() const;

    bool following_ = false;
    bool hovered_ = false;
    std::optional<cloud::CloudUser> user_;
    QUrl photoUrl_;
    QImage photo_;
};

} // namespace corvalis
