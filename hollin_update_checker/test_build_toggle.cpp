/*
 * Shows the program version as a flat button that reveals, after enough taps, a row with the
 * test-build switch. Construction builds both lines, fills in the version and hides the row unless
 * the service already has test builds enabled. Clicks go to onVersionTap, which counts them,
 * announces how many are left and finally shows the row and has it scrolled into view. The opt-in
 * itself is kept by the service: a flick of the switch is handed to setTestBuildsEnabled, and the
 * service's change signal comes back through syncSwitch.
 */
#include "hollin_update_checker/test_build_toggle.h"

#include "hollin_design/hollin_themes.h"
#include "hollin_update_checker/toggle_switch.h"
#include "hollin_update_checker/update_service.h"
#include "platform/ui/notice_host.h"

#include <QCoreApplication>
#include <QEasingCurve>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace corvalis::update {

namespace {

constexpr std::chrono::milliseconds kNoticeDuration { 900 };
constexpr int kScrollMillis = 300;

// The search starts at the parent, so the widget itself is not considered; null means it sits in
// no scroll area.
QScrollArea* enclosingScrollArea(QWidget* widget)
{
    for (QWidget* parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(parent))
            return area;
    }
    return nullptr;
}

} // namespace

TestBuildToggle::TestBuildToggle(int tapsToUnlock, QWidget* parent)
    : TestBuildToggle(tapsToUnlock, UpdateService::instance(), parent)
{
}

// A count below 1 is raised to 1, so unlocking takes at least one tap. The opt-in decides only
// here whether the row starts visible; a later change moves the switch but neither shows nor hides
// the row.
TestBuildToggle::TestBuildToggle(int tapsToUnlock, UpdateService& service, QWidget* parent)
    : QWidget(parent)
    , service_(&service)
    , tapsToUnlock_(std::max(1, tapsToUnlock))
    , unlocked_(service.testBuildsEnabled())
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    versionLine_ = new QPushButton(QStringLiteral("Version …"), this);
    versionLine_->setObjectName(QStringLiteral("testBuildVersionLine"));
    versionLine_->setFlat(true);
    versionLine_->setCursor(Qt::PointingHandCursor);
    versionLine_->setFocusPolicy(Qt::NoFocus);
    // A muted line of small text; its colour and size come from their roles, so a change of look or zoom
    // reaches it.
    versionLine_->setProperty("hollinPlain", true);
    hollin::setType(versionLine_, hollin::TypeRole::bodySmall);
    hollin::setTextRole(versionLine_, hollin::ColourRole::onSurfaceVariant);
    layout->addWidget(versionLine_);
    connect(versionLine_, &QPushButton::clicked, this, &TestBuildToggle::onVersionTap);

    // Title and subtitle at the left, the switch at the right.
    switchRow_ = new QWidget(this);
    auto* rowLayout = new QHBoxLayout(switchRow_);
    rowLayout->setContentsMargins(20, 4, 20, 12);
    rowLayout->setSpacing(16);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    switchTitle_ = new QLabel(QStringLiteral("Receive test builds"), switchRow_);
    QFont titleFont = switchTitle_->font();
    titleFont.setPixelSize(16);
    switchTitle_->setFont(titleFont);
    subtitle_ = new QLabel(QStringLiteral("Test builds may be unstable. You can turn this off any time and "
                                          "reinstall the current release."),
        switchRow_);
    subtitle_->setWordWrap(true);
    QFont subtitleFont = subtitle_->font();
    subtitleFont.setPixelSize(12);
    subtitle_->setFont(subtitleFont);
    texts->addWidget(switchTitle_);
    texts->addWidget(subtitle_);
    // The stretch of 1 gives the texts all spare width, which keeps the switch at the right edge.
    rowLayout->addLayout(texts, 1);
    switch_ = new ToggleSwitch(switchRow_);
    switch_->setAccessibleName(switchTitle_->text());
    rowLayout->addWidget(switch_);
    layout->addWidget(switchRow_);
    switchRow_->setVisible(unlocked_);

    // The first sync comes before toggled is connected, so showing the stored state is not taken
    // for a choice.
    syncSwitch();
    connect(&service, &UpdateService::testBuildsEnabledChanged, this, &TestBuildToggle::syncSwitch);
    // A toggle that merely repeats the service's value ends here; passing it on would store it and
    // start a needless check.
    connect(switch_, &ToggleSwitch::toggled, this, [this](bool checked) {
        if (!service_ || checked == service_->testBuildsEnabled())
            return;
        // The service never throws; it stores the choice and checks again at once.
        service_->setTestBuildsEnabled(checked);
    });

    loadVersion();
}

void TestBuildToggle::loadVersion()
{
    try {
        const ProgramVersion version = service_ ? service_->programVersion() : ProgramVersion::ofThisBuild();
        // Both values go into one arg() call, so a "%2" inside the version text would not be
        // replaced in turn.
        versionLine_->setText(
            QStringLiteral("Version %1 (Build %2)").arg(version.version, version.buildNumber));
    } catch (const std::exception&) {
        versionLine_->setText(QStringLiteral("Version"));
    }
}

void TestBuildToggle::syncSwitch()
{
    if (!service_)
        return;
    // Blocked so that setChecked does not emit toggled for a change that came from the service.
    const QSignalBlocker blocker(switch_);
    switch_->setChecked(service_->testBuildsEnabled());
}

void TestBuildToggle::onVersionTap()
{
    // Once unlocked, taps are no longer counted, so tapCount() stays at the number that unlocked
    // the row.
    if (unlocked_)
        return;
    ++taps_;
    if (taps_ >= tapsToUnlock_) {
        unlocked_ = true;
        switchRow_->setVisible(true);
        snack(QStringLiteral("Test builds option unlocked"));
        // Runs on the next turn of the event loop, after this click is dealt with; it is dropped
        // if the widget is destroyed first.
        QTimer::singleShot(0, this, &TestBuildToggle::scrollSwitchIntoView);
        return;
    }
    // Hints start at half the taps, rounded up. With 5 taps halfway is 3: taps 1 and 2 are silent,
    // tap 3 says "2 more taps…", tap 4 "1 more tap…", and tap 5 unlocks.
    const int halfway = (tapsToUnlock_ + 1) / 2;
    if (taps_ >= halfway) {
        const int left = tapsToUnlock_ - taps_;
        snack(QStringLiteral("%1 more %2…")
                  .arg(left)
                  .arg(left == 1 ? QStringLiteral("tap") : QStringLiteral("taps")));
    }
}

void TestBuildToggle::snack(const QString& text)
{
    if (NoticeHost* host = NoticeHost::of(this))
        host->replace(text, kNoticeDuration);
}

void TestBuildToggle::scrollSwitchIntoView()
{
    QScrollArea* area = enclosingScrollArea(this);
    if (!area || !area->widget())
        return;
    // The row has just been shown: let the list lay itself out first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QScrollBar* bar = area->verticalScrollBar();
    const int rowBottom = switchRow_->mapTo(area->widget(), QPoint(0, switchRow_->height())).y();
    // Puts the row's lower edge at the bottom of the viewport: an edge at 900 in a viewport 600
    // high gives 300. An edge at 400 gives -200, which the clamp turns into the bar's minimum.
    const int target = std::clamp(rowBottom - area->viewport()->height(), bar->minimum(), bar->maximum());
    if (target == bar->value())
        return;
    // The bar is the animation's parent too, so the animation cannot outlive what it moves;
    // otherwise it deletes itself when it stops.
    auto* animation = new QPropertyAnimation(bar, "value", bar);
    animation->setDuration(kScrollMillis);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setStartValue(bar->value());
    animation->setEndValue(target);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace corvalis::update

#include "moc_test_build_toggle.cpp"
