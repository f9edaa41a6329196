/*
 * Runs a chat session for dashboard tests on a scripted backend and a clock that moves only when
 * told to. A test passes in lists of messages, which wait in the backend's queue until the
 * controller fetches them, either on connecting or on a poll that the clock makes due. The event
 * loop is then turned until the watched board has no rows pending. Set the board before messages
 * are sent, since without one the event loop gets just a single turn.
 */
#pragma once

#include "app/chat/controller/chat_author_memory.h"
#include "app/chat/controller/chat_controller.h"
#include "app/chat/controller/chat_session_backend.h"
#include "app/chat/prefs/saved_prefs_store.h"
#include "app/chat/prefs/user_data_sync_repository.h"
#include "app/features/watch/dashboard/dashboard.h"
#include "platform/kvstore/key_value_store.h"
#include "platform/secure_store/in_memory_secure_store.h"
#include "platform/time/manual_clock.h"
#include "platform/ui/notice_host.h"
#include "tests/app/app_core/fakes/fake_cloud.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTemporaryDir>
#include <QWidget>

#include <deque>
#include <memory>

namespace corvalis::testing {

// A live chat whose polls return the pages a test queues, in order.
class PagedBackend : public ChatSessionBackend {
public:
    std::deque<QList<ChatMessage>> pages;
    QCoro::Task<ChatResolution> resolve(QString, bool) override
    {
        ChatResolution r;
        r.liveChatId = QStringLiteral("lc");
        r.videoId = QStringLiteral("vid");
        r.channelId = QStringLiteral("UCchan");
        co_return r;
    }
    QCoro::Task<ChatPage> fetchMessages(QString, std::optional<QString>) override
    {
        ChatPage page;
        page.nextCursor = QStringLiteral("more");
        page.pollingInterval = ChatController::kMinPollInterval;
        // With nothing queued the page has no messages but still a cursor and an interval, so an
        // idle poll looks like a quiet chat and not like its end.
        if (!pages.empty()) {
            page.messages = pages.front();
            pages.pop_front();
        }
        co_return page;
    }
    QCoro::Task<QList<ConversionResult>> convertAmounts(QList<ConversionItem>) override { co_return {}; }
};

class NoAuthorMemory : public ChatAuthorMemory {
public:
    QCoro::Task<void> rememberAvatars(QList<QPair<QString, std::optional<QString>>>) override { co_return; }
    QCoro::Task<void> rememberMods(QString, QStringList) override { co_return; }
};

inline ChatMessage numberedMessage(int n)
{
    ChatMessage m;
    m.id = QStringLiteral("m%1").arg(n);
    // Names come round again after 37 messages: m0 and m37 are both from Viewer 0.
    m.authorName = QStringLiteral("Viewer %1").arg(n % 37);
    m.text = QStringLiteral("message number %1 of a busy chat").arg(n);
    return m;
}

inline QList<ChatMessage> numbered(int from, int count)
{
    QList<ChatMessage> list;
    for (int i = from; i < from + count; ++i)
        list.append(numberedMessage(i));
    return list;
}

// A signed-in store, a chat session on the driven clock and a window with notices.
struct Session {
    Session()
    {
        kv = std::make_unique<KeyValueStore>(dir.path());
        store = std::make_unique<SavedPrefsStore>(sync, secure, *kv, clock);
        QCoro::waitFor(store->loadForUser(QStringLiteral("uid-1")));
        window.resize(1000, 800);
        notices = new NoticeHost(&window);
        window.show();
    }
    ~Session() { controller.dispose(); }

    // Live, with `first` as the first page.
    void goLive(QList<ChatMessage> first)
    {
        // Queued before connecting, so that the first fetch finds it.
        backend.pages.push_back(std::move(first));
        QCoro::waitFor(controller.connect(QStringLiteral("vid")));
        settle();
    }
    // The next poll brings `messages`.
    void arrive(QList<ChatMessage> messages)
    {
        backend.pages.push_back(std::move(messages));
        // Moves by the same interval that fetchMessages hands out, and only after the page is
        // queued, so the poll that falls due picks it up.
        clock.advance(ChatController::kMinPollInterval);
        settle();
    }
    // The turns of the event loop in which the board's cells take in a large page, slice by slice.
    void settle()
    {
        QCoreApplication::processEvents();
        // The limit on turns ends the loop even if the pending rows never reach zero.
        for (int turn = 0; turn < 1000 && board && board->pendingRows() > 0; ++turn)
            QCoreApplication::processEvents();
    }

    // The order matters: members are destroyed last to first, so the controller goes before the
    // backend, authors and clock it was given, and the store before kv.
    QTemporaryDir dir;
    ManualClock clock;
    MemoryFirestore firestore;
    UserDataSyncRepository sync { firestore };
    InMemorySecureStore secure;
    std::unique_ptr<KeyValueStore> kv;
    std::unique_ptr<SavedPrefsStore> store;
    PagedBackend backend;
    NoAuthorMemory authors;
    ChatController controller { backend, authors, nullptr, clock };
    QWidget window;
    NoticeHost* notices = nullptr;
    // The dashboard the test watches, when it has one.
    QPointer<Dashboard> board;
};

} // namespace corvalis::testing
