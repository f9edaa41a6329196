#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>

class QAbstractButton;
class QLabel;

namespace corvalis {
class Clock;
class ClockTimer;
} // namespace corvalis

namespace hollin {

class HollinIcon;

struct HollinVersionInfo {
    QString version;
    QString buildNumber;
};

// What the footer asks of the platform. Every member left empty takes its default: the build's own version
// and build number, the desktop's URL handler, the system clock, and no notice.
struct HollinFooterPlatform {
    std::function<QCoro::Task<HollinVersionInfo>()> loadVersion;
    // False when the address did not open.
    std::function<bool(const QUrl&)> openUrl;
    corvalis::Clock* clock = nullptr;
    // Shows a short notice for the screen that holds `from`: the app's notice host, which sits above this
    // kit.
    std::function<void(QWidget* from, const QString& text)> showNotice;
};

// The product and company footer: the app's name over the company's, the version line once it is known,
// and a mail link to support.
class HollinAboutFooter : public QWidget {
    Q_OBJECT
public:
    static constexpr int kVersionTimeoutMs = 3000;

    HollinAboutFooter(
        QString appName, QString supportEmail, QString companyName, bool centered, QWidget* parent = nullptr);
    ~HollinAboutFooter() override;

    static void setPlatform(HollinFooterPlatform platform);

    // "mailto:<address>?subject=<app name> — Support", the subject encoded as a form value.
    static QUrl supportMailUrl(const QString& appName, const QString& supportEmail);
    // "Version 1.2.3  •  Build 7"; without a build number the version alone.
    static QString versionLine(const QString& version, const QString& buildNumber);

    QLabel* appNameLabel() const { return appName_; }
    QLabel* companyLabel() const { return company_; }
    // Hidden until the version is known.
    QLabel* versionLabel() const { return version_; }
    QAbstractButton* supportLink() const { return link_; }

    // What a tap on the link does.
    void emailSupport();

protected:
    void changeEvent(QEvent* event) override;

private:
    QCoro::Task<void> loadVersion();
    void applyColours();

    QString appNameText_;
    QString supportEmail_;
    HollinIcon* icon_ = nullptr;
    QLabel* appName_ = nullptr;
    QLabel* company_ = nullptr;
    QLabel* version_ = nullptr;
    QAbstractButton* link_ = nullptr;
    std::unique_ptr<corvalis::ClockTimer> versionTimeout_;
    bool versionTimedOut_ = false;
};

} // namespace hollin
