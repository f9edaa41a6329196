/*
 * Checks that a channel is known, obtains write consent, subscribes and reports the outcome, in
 * that order. Failures inside the try block end as notices instead of leaving the coroutine.
 */
#include "app/features/watch/video/subscribe_current_channel.h"

#include "app/chat/youtube/youtube_write_exception.h"
#include "app/chat/youtube/youtube_write_service.h"
#include "platform/ui/notice_host.h"
#include "platform/ui/screen_guard.h"

#include <QDebug>

namespace corvalis {

namespace {

// Testing the screen here lets callers report after any wait without a check of their own.
void notify(const QPointer<QWidget>& screen, const QString& text)
{
    if (!isShown(screen))
        return;
    if (NoticeHost* notices = NoticeHost::of(screen))
        notices->show(text);
}

} // namespace

QCoro::Task<void> subscribeCurrentChannel(QPointer<QWidget> screen, std::optional<ChatResolution> resolution,
    SavedPrefsStore& store, YoutubeWriteService write, WriteConsentAsk ask)
{
    const QString channelId = resolution ? resolution->channelId.value_or(QString()).trimmed() : QString();
    if (channelId.isEmpty()) {
        notify(screen, QStringLiteral("Couldn’t identify this channel to subscribe."));
        co_return;
    }
    // A non-empty channel id proves that resolution holds a value, so it can be dereferenced here.
    const QString title = resolution->channelTitle.value_or(QString()).trimmed();
    try {
        const bool granted = co_await ensureWriteFeaturesConsent(
            screen.data(), store, QStringLiteral("subscribe"), std::move(ask));
        // A refusal ends silently, and a screen closed during the question stops the subscription
        // before it is sent.
        if (!granted || !isShown(screen))
            co_return;
        co_await write.subscribe(channelId);
        notify(screen,
            QStringLiteral("Subscribed to ") + (title.isEmpty() ? QStringLiteral("this channel") : title));
    } catch (const YoutubeWriteException& e) {
        // This message is shown as it stands, whereas the handlers below put "Could not subscribe"
        // in front.
        notify(screen, e.message());
    } catch (const std::exception& e) {
        notify(screen, QStringLiteral("Could not subscribe: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        notify(screen, QStringLiteral("Could not subscribe: unknown error"));
    }
}

} // namespace corvalis
