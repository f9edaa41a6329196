/*
 * Shows a small styled label whose visibility follows the update service's test-build state,
 * through a signal connection and a direct first reading.
 */
#include "hollin_update_checker/test_build_badge.h"

#include "hollin_update_checker/update_service.h"

namespace corvalis::update {

TestBuildBadge::TestBuildBadge(QWidget* parent)
    : TestBuildBadge(UpdateService::instance(), parent)
{
}

TestBuildBadge::TestBuildBadge(UpdateService& service, QWidget* parent)
    : QLabel(QStringLiteral("TEST BUILD"), parent)
    , service_(&service)
{
    setObjectName(QStringLiteral("testBuildBadge"));
    QFont badgeFont = font();
    badgeFont.setPixelSize(11);
    badgeFont.setBold(true);
    badgeFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    setFont(badgeFont);
    // The selector uses the object name set above, so the two must match.
    setStyleSheet(QStringLiteral("QLabel#testBuildBadge { color: #FFFFFF; background: #B45309; "
                                 "border: 1px solid #F59E0B; border-radius: 6px; padding: 2px 6px; }"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&service, &UpdateService::runningTestBuildChanged, this, &TestBuildBadge::sync);
    // The signal reports later changes only; this call sets the starting state.
    sync();
}

// The QPointer turns null when the service is destroyed, which hides the badge.
void TestBuildBadge::sync() { setVisible(service_ && service_->runningTestBuild()); }

} // namespace corvalis::update

#include "moc_test_build_badge.cpp"
