/*
 * Builds one named screen of the application at a time, over fake or local services, and renders
 * it to an image. ScreenGallery::show() makes a Shot, which holds the window and what stands
 * behind it, scripts the answers, starts the application and drives it to the wanted state. It
 * then sets width and look; a further call with the same name keeps the Shot and changes just
 * those two. capture() paints the window and its open menus, and close() takes the Shot down.
 * Steps are separated by settle(), because much of the work runs from posted events.
 */
#include "tests/screens/screen_gallery.h"

#include "app/app_core/context/app_dependencies.h"
#include "app/app_core/corvalis_app.h"
#include "app/app_core/startup.h"
#include "app/chat/controller/chat_author_memory.h"
#include "app/chat/controller/chat_controller.h"
#include "app/chat/controller/chat_session_backend.h"
#include "app/chat/donations/donation_store.h"
#include "app/chat/prefs/saved_prefs_store.h"
#include "app/chat/roster/participant.h"
#include "app/chat/saved_chats/saved_chat_blob_store.h"
#include "app/chat/saved_chats/saved_chat_store.h"
#include "app/chat/schedule/message_scheduler.h"
#include "app/core/api/api_client.h"
#include "app/core/auth/google_auth.h"
#include "app/core/auth/sign_in_progress.h"
#include "app/core/consent/write_consent_dialog.h"
#include "app/core/nav/app_nav_drawer.h"
#include "app/core/nav/go_to_destination.h"
#include "app/core/nav/placeholder_page.h"
#include "app/features/admin/admin_screen.h"
#include "app/features/analytics/channel_analytics_screen.h"
#include "app/features/auth/login_screen.h"
#include "app/features/comments/comments_screen.h"
#include "app/features/discover/discover_screen.h"
#include "app/features/lists/channel_actions_sheet.h"
#include "app/features/lists/scheduled_messages_screen.h"
#include "app/features/peltaro_admin/channel_donations_screen.h"
#include "app/features/peltaro_admin/channel_pattern_screen.h"
#include "app/features/peltaro_admin/peltaro_admin_client.h"
#include "app/features/peltaro_admin/peltaro_admin_screen.h"
#include "app/features/presenters_script/presenters_script_screen.h"
#include "app/features/presenters_script/script_help_sheet.h"
#include "app/features/profile/api_key_dialog.h"
#include "app/features/profile/help_sheet.h"
#include "app/features/watch/actions/auto_messages.h"
#include "app/features/watch/actions/channel_layout_flows.h"
#include "app/features/watch/actions/chat_text_field.h"
#include "app/features/watch/actions/flagged_sheet.h"
#include "app/features/watch/actions/watch_composer.h"
#include "app/features/watch/actions/write_sheets.h"
#include "app/features/watch/dashboard/chat_cell.h"
#include "app/features/watch/dashboard/chat_column.h"
#include "app/features/watch/dashboard/column_editor.h"
#include "app/features/watch/idle/favourites_strip.h"
#include "app/features/watch/idle/replay_import_flow.h"
#include "app/features/watch/idle/watch_idle_page.h"
#include "app/features/watch/watch_screen.h"
#include "app/message_list/message_list_model.h"
#include "app/message_list/message_list_view.h"
#include "app/message_list/participants_sheet.h"
#include "hollin_design/hollin_button.h"
#include "hollin_design/hollin_empty_state.h"
#include "hollin_design/hollin_theme_service.h"
#include "hollin_design/hollin_themes.h"
#include "platform/json/json.h"
#include "platform/kvstore/key_value_store.h"
#include "platform/router/router.h"
#include "platform/router/router_view.h"
#include "platform/secure_store/in_memory_secure_store.h"
#include "platform/time/manual_clock.h"
#include "platform/ui/bottom_sheet.h"
#include "platform/ui/confirm_dialog.h"
#include "platform/ui/modal_overlay.h"
#include "platform/ui/notice_host.h"
#include "platform/ui/text_prompt_dialog.h"
#include "plugins/cloud_api/cloud_error.h"
#include "plugins/registry/plugin_registry.h"
#include "tests/app/app_core/fakes/fake_cloud.h"
#include "tests/support/fake_file_picker.h"
#include "tests/support/fake_http_server.h"
#include "tools/standin/http_util.h"
#include "tools/standin/standin.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCoroSignal>
#include <QDeadlineTimer>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <optional>

namespace corvalis::testing {

namespace {

// The account that show() signs in before start-up, except for the two login shots and the
// start-up error. adminIdToken() takes its email, so the consoles see the same person as the rest
// of the application.
const cloud::CloudUser kViewer { QStringLiteral("gallery-uid"), QStringLiteral("sam@example.com"),
    QStringLiteral("Sam Streamer"), std::nullopt };

// A sign-in that never opened a browser and waits until the page goes.
class Hold : public QObject {
    Q_OBJECT
signals:
    // Nothing in the gallery emits this, so a coroutine that awaits it stays suspended while the
    // Hold lives. That keeps the login page in its waiting state for the picture.
    void never();
};

// Stands in for the Google sign-in action of LoginScreen. Both parameters are taken by value, so
// they live in the coroutine's frame while it is suspended.
QCoro::Task<std::optional<auth::GoogleSignInResult>> waitWithoutBrowser(
    auth::SignInProgress* progress, QPointer<Hold> hold)
{
    // Emitted before the coroutine suspends, so the page already has the link to offer when the
    // wait begins. After the wait there would be nothing left to photograph.
    emit progress->browserUnavailable(QUrl(QStringLiteral(
        "https://accounts.google.com/o/oauth2/v2/auth?client_id=corvalis-desktop&response_type=code"
        "&redirect_uri=http%3A%2F%2Flocalhost%3A8000&scope=openid%20email%20profile&state=Zm9vYmFy")));
    // The QPointer is null once the Shot has deleted the Hold; awaiting a signal of a null object
    // is not possible, so the sign-in then ends at once without a result.
    if (hold)
        co_await qCoro(hold.data(), &Hold::never);
    // An empty result means no account was obtained, so no cloud sign-in has anything to work
    // with.
    co_return std::nullopt;
}

// The screens pushed over the window from the navigation, each shown as a person first opens it.
const QList<QPair<QString, NavDestination>>& pushedPages()
{
    // The names double as shot names: shotNames() lists them and pushedPageNamed() maps them back.
    // The two that begin with "admin-" take another way through show(), which starts the local
    // services for that prefix and calls showAdminConsole().
    static const QList<QPair<QString, NavDestination>> pages {
        { QStringLiteral("analytics"), NavDestination::analytics },
        { QStringLiteral("favourites"), NavDestination::favourites },
        { QStringLiteral("subscriptions"), NavDestination::subscriptions },
        { QStringLiteral("discover"), NavDestination::discover },
        { QStringLiteral("scheduled-messages"), NavDestination::scheduledMessages },
        { QStringLiteral("hidden-users"), NavDestination::hiddenUsers },
        { QStringLiteral("ignored-words"), NavDestination::ignoredWords },
        { QStringLiteral("layout-presets"), NavDestination::layoutPresets },
        { QStringLiteral("friends"), NavDestination::friends },
        { QStringLiteral("admin-live-alerts"), NavDestination::adminLiveAlerts },
        { QStringLiteral("admin-users"), NavDestination::adminUsers },
    };
    return pages;
}

// The shots of screens reached from inside a feature, over featureAnswers().
const QStringList& featureShots()
{
    // A name in this list makes show() install featureAnswers() and call showFeature(), so a new
    // name needs a branch there as well. Several names end in "-sheet"; show() tests for a feature
    // before it tests that ending, which keeps them away from the watch action sheets.
    static const QStringList shots { QStringLiteral("script"), QStringLiteral("script-loaded"),
        QStringLiteral("script-long-line"), QStringLiteral("script-help-sheet"),
        QStringLiteral("analytics-charts"), QStringLiteral("analytics-table"),
        QStringLiteral("discover-channel"), QStringLiteral("channel-pattern"),
        QStringLiteral("channel-pattern-editing"), QStringLiteral("dashboard-roles"),
        QStringLiteral("participants-sheet"), QStringLiteral("person-sheet"), QStringLiteral("author-sheet"),
        QStringLiteral("column-mode-sheet"), QStringLiteral("column-editor"), QStringLiteral("message-menu"),
        QStringLiteral("channel-donations"), QStringLiteral("channel-actions-sheet"),
        QStringLiteral("scheduled-message-dialog") };
    return shots;
}

bool watchesEveryRole(const QString& shot)
{
    // For these names show() sets up three dashboard columns and then opens the demo live chat on
    // the Watch screen. They are also feature shots, so the chat they load is that of
    // everyRoleMessages().
    return shot == u"dashboard-roles" || shot == u"participants-sheet" || shot == u"person-sheet"
        || shot == u"author-sheet" || shot == u"column-mode-sheet" || shot == u"column-editor"
        || shot == u"message-menu";
}

std::optional<NavDestination> pushedPageNamed(const QString& name)
{
    // A linear search is enough for a list this short. A name that is not a pushed page gives an
    // empty result, which show() uses to go on to its next case.
    for (const auto& [pageName, destination] : pushedPages()) {
        if (pageName == name)
            return destination;
    }
    return std::nullopt;
}

// A live chat in full flow for the Watch screen: one resolve, then a page of varied messages.
ScriptedResponse liveChatAnswers(const RecordedRequest& request)
{
    // The conversation takes two requests. This answer hands out the id "lc-demo", and the client
    // then asks for the messages under a path with that id in it, so the two literals have to
    // change together.
    if (request.path == u"/chat/resolve")
        return ScriptedResponse::json(200,
            R"({"liveChatId":"lc-demo","videoId":"demo-live","title":"Friday night build — live Q&A",)"
            R"("channelTitle":"Sam Streams","channelId":"UCdemo","mode":"live"})");
    if (request.path == u"/chat/lc-demo/messages") {
        // With emoji of every kind a chat holds: ones the text font has itself (😀 ❤️), a skin tone, a
        // joined family, a flag and a keycap.
        static const char* const texts[]
            = { "Hello from Lisbon! 🇵🇹", "what mic are you using?", "The new mic sounds so much better 😀",
                  "Can you show the build settings again?", "gg 🔥👍🏽", "mic check 1️⃣ 2️⃣",
                  "First time here, love the stream ❤️", "Is this recorded for later?",
                  "That mic upgrade was worth it 👨‍👩‍👧", "How long have you been coding?" };
        // The array's elements are joined by hand into one JSON text, so the authors and texts
        // above must not hold a quote or a backslash that JSON would need escaped.
        QByteArray items;
        for (int i = 0; i < 30; ++i) {
            // The comma goes before each element but the first, as JSON allows none after the
            // last.
            if (i)
                items += ',';
            // Chained arg() calls fill the lowest marker left, also inside text already inserted,
            // so no author or text may contain a percent sign followed by a digit. For i = 4 the
            // result is id "g4" from "Eli 🎮" with the fifth text at 03:14, marked as moderator; i
            // = 13 and i = 22 are moderators too. Minutes run from 10 to 39, so they keep the two
            // digits the timestamp needs.
            items += QStringLiteral(
                R"({"id":"g%1","authorName":"%2","text":"%3","publishedAt":"2026-01-02T03:%4:00.000Z"%5})")
                         .arg(i)
                         .arg(QStringList { "Ana", "Ben", "Chloé", "Dev", "Eli 🎮", "Farah", "Gus" }[i % 7])
                         .arg(QString::fromUtf8(texts[i % 10]))
                         .arg(10 + i)
                         .arg(i % 9 == 4 ? QStringLiteral(R"(,"authorIsModerator":true)") : QString())
                         .toUtf8();
        }
        // The page asks for the next poll after 600000 ms, which is ten minutes. A second poll
        // would get the same thirty ids again, so it is kept well away from the picture.
        return ScriptedResponse::json(
            200, R"({"messages":[)" + items + R"(],"nextCursor":"c1","pollingIntervalMillis":600000})");
    }
    // Other requests of the application get a plain 404 rather than no answer, so a screen that
    // makes one is not left waiting for it.
    return ScriptedResponse::json(404, R"({"error":"not found"})");
}

// A session that never reaches the network: the gallery shows replays only.
class OfflineChat : public ChatSessionBackend, public ChatAuthorMemory {
public:
    // The coroutines finish without suspending and give empty values, so a caller goes on at once.
    // One object serves both interfaces, and show() passes it twice to the ChatController it
    // builds.
    QCoro::Task<ChatResolution> resolve(QString, bool) override { co_return ChatResolution(); }
    QCoro::Task<ChatPage> fetchMessages(QString, std::optional<QString>) override { co_return ChatPage(); }
    QCoro::Task<QList<ConversionResult>> convertAmounts(QList<ConversionItem>) override { co_return {}; }
    QCoro::Task<void> rememberAvatars(QList<QPair<QString, std::optional<QString>>>) override { co_return; }
    QCoro::Task<void> rememberMods(QString, QStringList) override { co_return; }
};

ChatMessage galleryMessage(const QString& id, const QString& author, const QString& text)
{
    // Fields not set here keep the defaults of ChatMessage; callers add roles, amounts and event
    // kinds. The ids have to differ within one list, as flags and lists tell messages apart by
    // them.
    ChatMessage m;
    m.id = id;
    m.authorName = author;
    m.text = text;
    // A fixed time, so that a time shown beside the message is the same in each run.
    m.publishedAt = Timestamp::fromMillis(1'767'000'000'000);
    return m;
}

// The Watch screen's write controls, laid over the page as the screen lays them out.
void showWatchActionsShot(const QString& name, QWidget* page, SavedPrefsStore& prefs, ChatController& chat,
    MessageScheduler& scheduler, Clock& clock)
{
    // A name without a branch here changes nothing. show() relies on that, because its test for
    // names ending in "-sheet" is wider than this list.
    if (name == u"watch-composer") {
        auto* holder = new QWidget(page);
        // show() finds the holder by this object name when the width changes and fits it to its
        // parent again. Renaming it here alone would leave the composer at its old width.
        holder->setObjectName(QStringLiteral("composerHolder"));
        auto* column = new QVBoxLayout(holder);
        column->setContentsMargins(0, 0, 0, 0);
        // The stretch takes up the free height and pushes the composer to the bottom edge of the
        // page.
        column->addStretch(1);
        auto* composer = new WatchComposer(prefs, ComposerActions(), holder);
        composer->field()->setText(QStringLiteral("Great stream today — thanks for answering my question!"));
        column->addWidget(composer);
        // The holder lies over the page and is not in the page's layout, so nothing else gives it
        // a size.
        holder->setGeometry(page->rect());
        // A child created after its parent was shown stays hidden until it is shown itself.
        holder->show();
    } else if (name == u"reply-sheet") {
        ReplySheet::ask(page, QStringLiteral("Ann Example"));
    } else if (name == u"moderate-sheet") {
        ModerateSheet::ask(page, QStringLiteral("Ann Example"));
    } else if (name == u"layout-sheet") {
        LayoutTarget target { QStringLiteral("UCchan"), false, QStringLiteral("Chan") };
        // The name carries an "&" on purpose of the check: in a control that reads mnemonics it
        // would vanish unless escaped, which is what TextReading::misshown reports.
        showBottomSheet(page, new LayoutMenuSheet(target, QStringLiteral("Q&A view")));
    } else if (name == u"flagged-sheet") {
        const QList<ChatMessage> messages { galleryMessage(QStringLiteral("a"), QStringLiteral("Ann Example"),
                                                QStringLiteral(
                                                    "What microphone are you using? It sounds great.")),
            galleryMessage(QStringLiteral("b"), QStringLiteral("Bob"),
                QStringLiteral("Please cover the Q&A again next week")) };
        // The messages are loaded first, so that the controller knows them when their flags are
        // set. The sheet is opened last and finds both flagged.
        chat.loadReplay(messages, QStringLiteral("Gallery"));
        for (const ChatMessage& m : messages)
            chat.toggleFlag(m);
        FlaggedSheet::show(page, chat, {});
    } else if (name == u"paid-tiles") {
        // Every tier of Super Chat, a sticker and a membership, from authors of every role, with their
        // converted amounts and likes: the tints the texts stand on differ per tier and per look.
        QList<ChatMessage> messages;
        // Both arrays are indexed by tier - 1, so they need one entry for each of the seven tiers.
        const char* amounts[] = { "$2.00", "$5.00", "$10.00", "$20.00", "$50.00", "$100.00", "$500.00" };
        const char* converted[] = { "£1.58", "£3.95", "£7.90", "£15.80", "£39.50", "£79.00", "£395.00" };
        for (int tier = 1; tier <= 7; ++tier) {
            // Traced for tier 4: "Supporter number 4" sends a Super Sticker of $20.00 shown as
            // £15.80, as the owner. Tier 6 is a moderator with a Super Chat of $100.00, tiers 3
            // and 7 are members, and tiers 1, 2 and 5 have no role.
            ChatMessage m = galleryMessage(QStringLiteral("t%1").arg(tier),
                QStringLiteral("Supporter number %1").arg(tier), QStringLiteral("Thanks for the stream!"));
            m.eventKind = tier == 4 ? ChatEventKind::superSticker : ChatEventKind::superChat;
            m.paidTier = tier;
            m.paidAmount = QString::fromLatin1(amounts[tier - 1]);
            // The converted amounts hold a pound sign, which takes two bytes in UTF-8, so reading
            // them as Latin-1 would put a stray character before it. The dollar amounts are plain
            // ASCII and come out the same either way.
            m.paidAmountGbp = QString::fromUtf8(converted[tier - 1]);
            m.authorIsOwner = tier == 4;
            m.authorIsModerator = tier == 6;
            m.authorIsMember = tier == 3 || tier == 7;
            // One text is a question, so that a paid message which also asks something is in the
            // picture.
            if (tier == 2)
                m.text = QStringLiteral("Is there a part two coming?");
            messages.append(m);
        }
        // The text is empty and no amount is set, so the tile has to stand on its event kind
        // alone.
        ChatMessage member = galleryMessage(QStringLiteral("m"), QStringLiteral("New Member"), QString());
        member.eventKind = ChatEventKind::membership;
        member.authorIsMember = true;
        messages.append(member);
        auto* list = new MessageListView(page);
        // Like the composer's holder, the list is found again by this name in show() when the
        // width changes.
        list->setObjectName(QStringLiteral("paidTiles"));
        list->setMessages(messages);
        list->setGeometry(page->rect());
        list->show();
        // Brings the first tier into view, wherever the list came to rest when it was filled. It
        // comes after the geometry is set, because the scroll range depends on the height.
        list->scrollToTop();
    } else if (name == u"auto-messages-sheet") {
        // The sheet works on the scheduler, the preferences and the clock by reference. The Shot
        // owns or outlives them, and its destructor deletes the widgets before its own members go.
        auto* content = new AutoMessagesSheet(scheduler, prefs, clock);
        showBottomSheet(page, content);
    }
}

// A video's comment section as the backend would page it: a few threads, one of them long.
ScriptedResponse commentsAnswer(const RecordedRequest& request)
{
    // The mode "comments" in this answer is what sets the video apart from a live chat. Paths are
    // matched by their ending, so any video and any conversation id get the same section.
    if (request.path.endsWith(QLatin1String("/chat/resolve")))
        return ScriptedResponse::json(200,
            R"({"liveChatId":"cm-1","videoId":"gallery01x","title":"Sunday build stream: finishing the )"
            R"(workshop shelves","channelTitle":"Maya Builds","channelId":"UCmaya","mode":"comments"})");
    if (!request.path.endsWith(QLatin1String("/messages")))
        return ScriptedResponse::json(404, R"({"message":"Not found."})");
    Json messages = Json::array();
    // Optional fields are written when they say something: no parent gives a top-level comment
    // without parentId, and zero likes leave likeCount out. So the answers cover both a field that
    // is there and one that is missing.
    auto add = [&](const QString& id, const QString& author, const QString& text, const QString& parent = {},
                   const QString& parentAuthor = {}, qint64 likes = 0, bool owner = false) {
        Json m = Json::object();
        m["id"] = id.toStdString();
        m["authorName"] = author.toStdString();
        m["text"] = text.toStdString();
        m["publishedAt"] = "2026-03-01T10:00:00Z";
        if (owner)
            m["authorIsOwner"] = true;
        // A reply names its parent twice, by id and by author. The parent is added earlier in the
        // page than its replies.
        if (!parent.isEmpty()) {
            m["parentId"] = parent.toStdString();
            m["parentAuthorName"] = parentAuthor.toStdString();
        }
        if (likes > 0)
            m["likeCount"] = likes;
        messages.push_back(m);
    };
    // The ids follow the threads: "t1.r1" is a reply to "t1". Together the calls below make twelve
    // comments in five threads, two of which have replies.
    add(QStringLiteral("t1"), QStringLiteral("Priya"),
        QStringLiteral("What finish did you use on the oak? It looks amazing."), {}, {}, 214);
    add(QStringLiteral("t1.r1"), QStringLiteral("Maya Builds"),
        QStringLiteral("@Priya Two coats of hard wax oil, buffed between."), QStringLiteral("t1"),
        QStringLiteral("Priya"), 40, true);
    add(QStringLiteral("t1.r2"), QStringLiteral("Tom Okafor"),
        QStringLiteral("@Priya same question, thanks for asking"), QStringLiteral("t1"),
        QStringLiteral("Priya"));
    add(QStringLiteral("t2"), QStringLiteral("Jonas"),
        QStringLiteral("Great stream, the dovetail jig part was so useful."), {}, {}, 58);
    add(QStringLiteral("t3"), QStringLiteral("Lena K"),
        QStringLiteral("Is there a cut list for the shelves anywhere?"), {}, {}, 31);
    // Five replies with the same words make this the long thread, with ids from "t3.r1" to
    // "t3.r5".
    for (int r = 1; r <= 5; ++r)
        add(QStringLiteral("t3.r%1").arg(r), QStringLiteral("Viewer %1").arg(r),
            QStringLiteral("@Lena K I'd like that too"), QStringLiteral("t3"), QStringLiteral("Lena K"));
    add(QStringLiteral("t4"), QStringLiteral("Sam"),
        QStringLiteral("First time catching one of these live, subscribed!"));
    add(QStringLiteral("t5"), QStringLiteral("Ana Souza"),
        QStringLiteral("How long did the glue-up take to cure before you could plane it?"), {}, {}, 12);
    Json page = Json::object();
    // No nextCursor is set, so this one page is the whole section.
    page["messages"] = messages;
    return ScriptedResponse::json(200, QByteArray::fromStdString(page.dump()));
}

// The gallery's clock starts here; the dated answers below are placed around it.
constexpr qint64 kGalleryNowMs = 1'700'000'000'000;

// Takes fractions and negative numbers. 0.1 gives 8'640'000 ms, which is 2 hours 24 minutes before
// the gallery's start, and -3 gives a time three days after it. The cast drops any part of a
// millisecond.
QString daysBefore(double days)
{
    return Timestamp::fromMillis(kGalleryNowMs - qint64(days * 86'400'000)).toIso();
}

// A channel's videos of the last few months with their statistics, as the backend ranks them.
QByteArray videoStatsAnswer()
{
    // The age is in days before the gallery's start and the length in seconds. Keeping ages rather
    // than dates ties the rows to kGalleryNowMs, so moving that moves them too.
    struct Row {
        const char* title;
        double age;
        qint64 views, likes, comments, seconds;
        const char* category;
        bool live;
    };
    // The rows spread their values so that charts and tables have something to show: views from
    // 6'320 to 184'200, ages from 3 to 88 days, lengths from 58 seconds to just over three hours,
    // and three former broadcasts.
    static const Row rows[] = {
        { "Building a walnut desk from rough lumber — the whole build", 80, 184'200, 9'310, 1'204, 2'710,
            "Howto & Style", false },
        { "Friday night build — live Q&A", 3, 12'480, 880, 402, 7'260, "Howto & Style", true },
        { "Five jigs every small shop needs", 41, 96'030, 5'122, 611, 912, "Howto & Style", false },
        { "Sharpening chisels: stop overthinking it", 62, 58'400, 2'980, 344, 745, "Education", false },
        { "Shop tour 2023", 12, 31'200, 2'010, 298, 1'322, "People & Blogs", false },
        { "Dovetails by hand, slowly", 25, 22'950, 1'430, 187, 1'805, "Howto & Style", false },
        { "Sunday stream: finishing the workshop shelves", 17, 9'870, 611, 230, 10'840, "Howto & Style",
            true },
        { "Is a track saw worth it?", 54, 40'110, 1'870, 522, 64, "Science & Technology", false },
        { "Glue-up disasters and how to avoid them", 33, 27'640, 1'555, 276, 1'140, "Howto & Style", false },
        { "Live: viewer questions, round six", 70, 6'320, 402, 155, 9'020, "Entertainment", true },
        { "Oak side table in a weekend", 88, 71'900, 4'004, 389, 1'598, "Howto & Style", false },
        { "The cheapest router table that works", 47, 18'200, 905, 140, 58, "Science & Technology", false },
    };
    Json videos = Json::array();
    int index = 0;
    for (const Row& row : rows) {
        Json v = Json::object();
        // The counter is raised before use, so the ids run from "stat1" to "stat12" and stay
        // unique.
        v["videoId"] = QStringLiteral("stat%1").arg(++index).toStdString();
        v["title"] = row.title;
        v["publishedAt"] = daysBefore(row.age).toStdString();
        v["viewCount"] = row.views;
        v["likeCount"] = row.likes;
        v["commentCount"] = row.comments;
        v["durationSeconds"] = row.seconds;
        v["category"] = row.category;
        // Left out for plain uploads instead of being sent as false.
        if (row.live)
            v["wasLive"] = true;
        videos.push_back(v);
    }
    Json answer = Json::object();
    answer["channelId"] = "UCmaya";
    answer["channelTitle"] = "Maya Builds";
    answer["videos"] = videos;
    return QByteArray::fromStdString(answer.dump());
}

// One channel's recent uploads and broadcasts, and its header.
QByteArray channelVideosAnswer()
{
    // A negative age marks a video that is still to come; its start is then that many days ahead.
    // An empty status stands for an ordinary upload.
    struct Row {
        const char* title;
        double age;
        const char* status;
    };
    static const Row rows[] = { { "Friday night build — live Q&A", 0.1, "live" },
        { "Next week: the big bench build (premiere)", -3, "upcoming" },
        { "Five jigs every small shop needs", 2, "" }, { "Sharpening chisels: stop overthinking it", 6, "" },
        { "Shop tour 2023", 12, "" }, { "Dovetails by hand, slowly, with every mistake left in", 25, "" },
        { "Is a track saw worth it?", 40, "" }, { "Glue-up disasters and how to avoid them", 75, "" },
        { "Oak side table in a weekend", 400, "" } };
    Json videos = Json::array();
    int index = 0;
    for (const Row& row : rows) {
        Json v = Json::object();
        v["videoId"] = QStringLiteral("chan%1").arg(++index).toStdString();
        v["title"] = row.title;
        v["channelTitle"] = "Maya Builds";
        // A premiere has to be announced before it starts, so a negative age gets a publishing
        // time one day back, and the age itself goes into scheduledStartTime. The row with -3 is
        // thus published one day before the gallery's start and begins three days after it.
        v["publishedAt"] = daysBefore(row.age < 0 ? 1.0 : row.age).toStdString();
        // Tests the first character, so an empty string leaves liveStatus out of the answer.
        if (*row.status)
            v["liveStatus"] = row.status;
        if (row.age < 0)
            v["scheduledStartTime"] = daysBefore(row.age).toStdString();
        videos.push_back(v);
    }
    Json answer = Json::object();
    answer["videos"] = videos;
    return QByteArray::fromStdString(answer.dump());
}

// A learnt week for a channel that streams on weekday evenings and uploads on Sunday afternoons.
QByteArray channelPatternAnswer()
{
    // Three parallel arrays, one entry per hour of the week: 7 days of 24 hours make 168 slots.
    // They are filled in the same loop so that their lengths cannot drift apart.
    Json histogram = Json::array();
    Json cadence = Json::array();
    Json conflicts = Json::array();
    for (int slot = 0; slot < 168; ++slot) {
        // A slot is day * 24 + hour, with days 0 to 4 as the weekdays. Slot 43 is day 1 at 19
        // hours and counts as evening.
        const int day = slot / 24;
        const int hour = slot % 24;
        const bool evening = day < 5 && hour >= 19 && hour <= 21;
        // Evening slots get 3 to 6 by the remainder of the slot. For slot 43 the remainder by 4 is
        // 3, which gives 6; slot 44 gives 3. Slot 135, day 5 at 15 hours, gets 2, and the other
        // slots get 0.
        histogram.push_back(evening ? 3 + (slot % 4) : (day == 5 && hour == 15 ? 2 : 0));
        // The first match wins. Slot 43 is "tight", slot 158 (day 6 at 14 hours) is "upload",
        // hours 1 to 7 of each day are "asleep" and slot 135 is "mystery"; what is left is
        // "relaxed". So each of the five words occurs in the week.
        cadence.push_back(evening        ? "tight"
                : day == 6 && hour == 14 ? "upload"
                : hour >= 1 && hour <= 7 ? "asleep"
                : day == 5 && hour == 15 ? "mystery"
                                         : "relaxed");
        conflicts.push_back("ok");
    }
    Json p = Json::object();
    p["liveHistogram"] = histogram;
    // showFeature() puts the same 64 on the channel it opens, so that the header and the learnt
    // week agree.
    p["liveObservations"] = 64;
    p["slotCadence"] = cadence;
    p["proposalConflicts"] = conflicts;
    p["effectiveBaseMs"] = 300000;
    return QByteArray::fromStdString(p.dump());
}

// A live chat with every kind of author and event: the owner, a moderator, members, Super Chats in
// several tiers, a Super Sticker and each kind of membership event.
QByteArray everyRoleMessages()
{
    Json messages = Json::array();
    // The counter serves both as message id and as minute of the timestamp. Starting at 10 keeps
    // it at two digits, and sixteen messages take it to 25, within the hour.
    int minute = 10;
    // The common fields are written first and the extra function runs after them, so it can add
    // fields or replace one.
    auto add = [&](const char* author, const char* text, const std::function<void(Json&)>& extra = {}) {
        Json m = Json::object();
        m["id"] = QStringLiteral("r%1").arg(minute).toStdString();
        m["authorName"] = author;
        // One channel per person, so that a person's messages are theirs in every list.
        m["authorChannelId"]
            = QStringLiteral("UC-%1").arg(QString::fromUtf8(author).remove(u' ')).toStdString();
        m["text"] = text;
        // The counter moves on here, after the id was made from it: the first message is "r10" at
        // 03:10, the second "r11" at 03:11. Raising it earlier would part the id from the time.
        m["publishedAt"] = QStringLiteral("2026-01-02T03:%1:00.000Z").arg(minute++).toStdString();
        if (extra)
            extra(m);
        messages.push_back(m);
    };
    // Returns a function that adds the payment to a message. It captures by value, because the
    // parameters are gone by the time add() calls it; the amount is a pointer to a string literal,
    // which lives as long as the program.
    const auto paid = [](const char* amount, int tier, double gbp) {
        return [=](Json& m) {
            m["eventKind"] = "superChat";
            m["paidAmount"] = amount;
            m["paidTier"] = tier;
            m["paidCurrency"] = "GBP";
            m["paidGbpValue"] = gbp;
            // The payments are in pounds already, so the converted text is the same as the
            // original one.
            m["paidAmountGbp"] = amount;
        };
    };
    add("Sam Streams", "Welcome in everyone, we start in two minutes!",
        [](Json& m) { m["authorIsOwner"] = true; });
    add("Ben (mod)", "Reminder: be kind, no spoilers for the finale.",
        [](Json& m) { m["authorIsModerator"] = true; });
    add("Chloé", "Been a member for a year now, still the best stream on Fridays",
        [](Json& m) { m["authorIsMember"] = true; });
    add("Ana", "Hello from Lisbon! What mic are you using?");
    add("Dev", "Keep it up!", paid("£2.00", 1, 2.0));
    add("Eli", "For the new bench build fund", paid("£5.00", 2, 5.0));
    add("Farah", "Thanks for answering my question last week — this one is for the channel",
        paid("£10.00", 3, 10.0));
    // Written out because paid() makes Super Chats. The sticker has no text, so its tile shows
    // without a message line.
    add("Gus", "", [](Json& m) {
        m["eventKind"] = "superSticker";
        m["paidAmount"] = "£1.99";
        m["paidTier"] = 1;
        m["paidCurrency"] = "GBP";
        m["paidGbpValue"] = 1.99;
        m["paidAmountGbp"] = "£1.99";
    });
    add("Hana", "Happy birthday Sam!", paid("£20.00", 4, 20.0));
    add("Ivo", "The shelter fundraiser gets all of this", paid("£50.00", 5, 50.0));
    add("Jo", "Huge thanks for three years of streams", paid("£100.00", 6, 100.0));
    // The three membership events carry different fields: a new member has a level, a milestone
    // has months and a level, and a gift has a count and a level under a name of its own,
    // giftLevelName.
    add("Kit", "Welcome to Gold!", [](Json& m) {
        m["eventKind"] = "membership";
        m["membershipType"] = "new";
        m["memberLevelName"] = "Gold";
        m["authorIsMember"] = true;
    });
    add("Lee", "Twelve months already!", [](Json& m) {
        m["eventKind"] = "membership";
        m["membershipType"] = "milestone";
        m["memberMonths"] = 12;
        m["memberLevelName"] = "Gold";
        m["authorIsMember"] = true;
    });
    add("Mo", "Gifted 5 Gold memberships", [](Json& m) {
        m["eventKind"] = "membership";
        m["membershipType"] = "gift";
        m["giftCount"] = 5;
        m["giftLevelName"] = "Gold";
        m["authorIsMember"] = true;
    });
    add("Nia", "gg", [](Json& m) { m["authorIsMember"] = true; });
    // Written by the same person as the second message. The channel id is made from the name
    // without its spaces, "UC-Ben(mod)" for both, so a person's list holds two messages for him.
    add("Ben (mod)", "@Ana it is the new dynamic one from the last video",
        [](Json& m) { m["authorIsModerator"] = true; });
    Json page = Json::object();
    page["messages"] = messages;
    page["nextCursor"] = "c1";
    page["pollingIntervalMillis"] = 600000;
    return QByteArray::fromStdString(page.dump());
}

// What the alert service captured for a channel: donors with descenders and accents in their names, one
// donor's entries in two currencies.
QByteArray channelDonationsAnswer()
{
    // The sums are written by hand and have to agree: the counts 3, 2, 1 and 1 make 7, and
    // 3095.25, 12.5, 2.5 and 1.95 make 3112.2. Priya's last entry has neither an original amount
    // nor a numeric value, and two donors have no entries, so the screen is seen with gaps in its
    // data.
    return QByteArrayLiteral(
        R"({"channelId":"UCmaya","grandCount":7,"grandTotalGbp":3112.2,"donors":[)"
        R"({"name":"Priya","count":3,"totalGbp":3095.25,"entries":[)"
        R"({"text":"For the new bench build fund","paidAmount":"$5.00","paidAmountGbp":"£3.95","paidGbpValue":3.95},)"
        R"({"text":"","paidAmount":"£3091.30","paidAmountGbp":"£3091.30","paidGbpValue":3091.3},)"
        R"({"text":"Keep it up!","paidAmountGbp":"£0.00"}]},)"
        R"({"name":"Kenji","count":2,"totalGbp":12.5,"entries":[{"text":"gg","paidAmount":"£12.50",)"
        R"("paidAmountGbp":"£12.50","paidGbpValue":12.5}]},)"
        R"({"name":"élodie","count":1,"totalGbp":2.5,"entries":[]},)"
        R"({"name":"Gus","count":1,"totalGbp":1.95,"entries":[]}]})");
}

// The backend for the feature shots: channel statistics, a channel's videos and header, the alert
// service's pattern for a channel, and a live chat with every role.
ScriptedResponse featureAnswers(const RecordedRequest& request)
{
    // Exact paths come first; the two administrator paths have the channel id in their middle and
    // are matched by beginning and end. The request's other details are not looked at, so any
    // channel gets the answers of "UCmaya".
    if (request.path == u"/channel/video-stats")
        return ScriptedResponse::json(200, videoStatsAnswer());
    if (request.path == u"/channel/videos")
        return ScriptedResponse::json(200, channelVideosAnswer());
    if (request.path == u"/channel/info")
        return ScriptedResponse::json(200,
            R"({"channelId":"UCmaya","title":"Maya Builds","handle":"@mayabuilds","subscriberCount":248000,)"
            R"("videoCount":412})");
    if (request.path.startsWith(u"/admin/channels/") && request.path.endsWith(u"/pattern"))
        return ScriptedResponse::json(200, channelPatternAnswer());
    if (request.path.startsWith(u"/admin/channels/") && request.path.endsWith(u"/donations"))
        return ScriptedResponse::json(200, channelDonationsAnswer());
    // The id "lc-roles" leads the client to the page of everyRoleMessages(). The video id is the
    // one that show() opens for both this chat and the plainer one.
    if (request.path == u"/chat/resolve")
        return ScriptedResponse::json(200,
            R"({"liveChatId":"lc-roles","videoId":"demo-live","title":"Friday night build — live Q&A",)"
            R"("channelTitle":"Sam Streams","channelId":"UCdemo","mode":"live"})");
    if (request.path == u"/chat/lc-roles/messages")
        return ScriptedResponse::json(200, everyRoleMessages());
    return ScriptedResponse::json(404, R"({"message":"Not found."})");
}

// A short caption script, as the presenter would import it.
const QByteArray kGalleryScript
    = "1\n00:00:01,000 --> 00:00:04,000\nHello and welcome back to the workshop\n\n"
      "2\n00:00:05,000 --> 00:00:09,500\nToday we finish the oak shelves\n\n"
      "3\n00:00:10,000 --> 00:00:14,000\nFirst, a word about hard wax oil\n\n"
      "4\n00:01:05,000 --> 00:01:09,000\nTwo thin coats, buffed between\n\n"
      "5\n00:01:10,000 --> 00:01:15,000\nThen we hang them on the French cleat\n\n"
      "6\n00:02:30,000 --> 00:02:34,000\nThe oil needs a day to cure\n\n"
      "7\n00:02:35,000 --> 00:02:40,000\nQuestions in the chat, I will read them out\n";

// Who the gallery's person is to the stand-in, which reads it from the token.
QString adminIdToken()
{
    // The token is unsigned, so it is good for the services in this process and for nothing that
    // checks a signature.
    return QString::fromLatin1(standin::unsignedIdToken(kViewer.email.value_or(QString())));
}

// Lets work that is already queued run out. Handling one event often posts others, such as a
// layout request after a text change, so there are four rounds. It does not wait for anything that
// still has to arrive, such as a network answer; that is what the loops with a deadline are for.
void settle()
{
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        // processEvents() does not deliver a deleteLater() requested at the current loop level, so
        // those deletions are sent by name. Without this, closed sheets and replaced pages could
        // still be found among the window's children.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace

// Members are destroyed in the reverse of their order here, and the order matters: the directory
// outlives the store that writes in it, and the clock and the offline chat outlive the controller
// and the scheduler that refer to them. A new member belongs after what it uses.
struct ScreenGallery::Shot {
    // show() compares this with the name it is asked for to decide between keeping the Shot and
    // building a new one.
    QString name;
    QTemporaryDir dir;
    plugins::PluginRegistry registry;
    // The three fakes are handed to the registry in the constructor. The pointers are kept so that
    // show() can set a signed-in user or a failure before start-up.
    FakeCloudCore* core = new FakeCloudCore;
    FakeCloudAuth* auth = new FakeCloudAuth;
    MemoryFirestore* db = new MemoryFirestore;
    std::unique_ptr<KeyValueStore> kv;
    InMemorySecureStore secure;
    ManualClock clock;
    // Answers the application's requests over a real local address. show() installs the handler
    // that suits the shot.
    FakeHttpServer backend;
    QWidget window;
    NoticeHost* notices = nullptr;
    // A QPointer, because the root is a child of the window as well; it turns null if the root
    // goes by another way. It also stays null for "login-no-browser", which has no application
    // behind it.
    QPointer<AppRoot> root;
    QPointer<Hold> hold = new Hold;
    OfflineChat offline;
    std::unique_ptr<ChatController> chat;
    std::unique_ptr<MessageScheduler> scheduler;
    // Gives out the results queued in its answers, so an answer has to be appended before the
    // click that asks for a file.
    FakeFilePicker picker;
    // Kept here because the screens made over it hold it by reference and do not own it.
    std::unique_ptr<PeltaroAdminClient> peltaro;
    // The local stand-in services in this process, for the screens whose answers are too many to script:
    // the administrator consoles.
    std::unique_ptr<standin::StandIn> standin;

    Shot()
    {
        // The plugins are registered before start() hands the registry to the start-up code, which
        // looks them up by these names.
        registry.registerPlugin(QString::fromLatin1(cloud::kCloudFirestorePluginName), db);
        registry.registerPlugin(QString::fromLatin1(cloud::kCloudAuthPluginName), auth);
        registry.registerPlugin(QString::fromLatin1(cloud::kCloudCorePluginName), core);
        // The server has to listen before start(), where its base URL is read into the API
        // client's options.
        backend.listen();
        kv = std::make_unique<KeyValueStore>(dir.path());
        window.setObjectName(QStringLiteral("galleryWindow"));
        auto* layout = new QVBoxLayout(&window);
        // Without margins the page fills the window to its edges, so the requested width is the
        // page's width.
        layout->setContentsMargins(0, 0, 0, 0);
        notices = new NoticeHost(&window, &clock);
    }
    ~Shot()
    {
        // Disposed first: show() gives the scheduler a function that reads the preferences by
        // reference, and these belong to the root deleted below.
        if (scheduler)
            scheduler->dispose();
        if (chat)
            chat->dispose();
        delete hold.data();
        // The widgets go here, while the clock, the stores, the picker and the clients they refer
        // to still exist. Left to the window's own destructor, they would go after members
        // declared later, such as the peltaro client. Deleting a null pointer does nothing, so a
        // shot without a root passes too.
        delete root.data();
    }

    // The Watch branch's page with the idle page in it (the Watch screen itself is not in this build),
    // over a few saved chats, reports, transcripts and favourites.
    WatchIdlePage* showIdlePage()
    {
        QWidget* current = this->page();
        AppDependencies* deps = current ? AppDependencies::find(current) : nullptr;
        // Checked together, before anything is written: with one service missing the page would be
        // filled in part and the picture would mislead.
        if (!deps || !deps->prefs() || !deps->donations() || !deps->chatRepository() || !deps->api())
            return nullptr;
        SavedPrefsStore& prefs = *deps->prefs();
        // QCoro::waitFor() runs an event loop until the task has finished, so the entries are
        // written one after another and lists sorted by age come out the same each time.
        QCoro::waitFor(prefs.addFavourite(QStringLiteral("Lofi Girl"), QStringLiteral("@LofiGirl")));
        QCoro::waitFor(prefs.addFavourite(QStringLiteral("The Evening Stream"), QStringLiteral("@evening")));
        QCoro::waitFor(prefs.addFavourite(QStringLiteral("Bo"), QStringLiteral("@bo")));
        QCoro::waitFor(prefs.recordSavedChat({ QStringLiteral("q-and-a-night-1709294400000"),
            QStringLiteral("Q&A night — ask me anything about the new album and the tour dates"), 812,
            QStringLiteral("2024-03-01T21:00:00Z") }));
        QCoro::waitFor(prefs.recordSavedChat({ QStringLiteral("sunday-1709467200000"),
            QStringLiteral("Sunday speedrun"), 240, QStringLiteral("2024-03-03T12:00:00Z") }));
        QCoro::waitFor(prefs.recordRecentTranscript({ QStringLiteral("charity-stream.live_chat.json"), 1000,
            QStringLiteral("2024-03-04T18:30:00Z") }));
        ChatMessage paid;
        paid.id = QStringLiteral("gallery-sc1");
        paid.authorName = QStringLiteral("Ann");
        paid.eventKind = ChatEventKind::superChat;
        // Taken from the gallery's clock rather than the machine's, so the report's date does not
        // change from run to run.
        paid.publishedAt = clock.now();
        paid.paidAmount = QStringLiteral("£12.50");
        paid.paidCurrency = QStringLiteral("GBP");
        paid.paidGbpValue = 12.5;
        paid.paidAmountGbp = QStringLiteral("£12.50");
        QCoro::waitFor(deps->donations()->record(QStringLiteral("UCgallery"), { SharedMessage(paid) },
            QStringLiteral("Charity stream for the animal shelter")));

        // Lets the idle page take up the changed lists before it is looked at. The result is null
        // when the current page has no idle page in it.
        settle();
        // The Watch screen's own idle page, with its favourites strip and the lists just filled.
        return current->findChild<WatchIdlePage*>();
    }

    void start()
    {
        // The root is placed in the layout and the window shown before start-up runs, so the first
        // page is built at its real size.
        root = new AppRoot(&window);
        window.layout()->addWidget(root);
        window.show();
        StartupEnvironment env;
        env.registry = &registry;
        // The environment refers to members of the Shot by plain pointers, which holds because the
        // destructor deletes the root first.
        env.deviceStore = kv.get();
        env.secureStore = &secure;
        env.clock = &clock;
        env.apiOptions = [this](cloud::CloudAuth* cloudAuth) {
            ApiClientOptions options;
            options.baseUrl = backend.baseUrl();
            options.idToken = [cloudAuth]() { return cloudAuth->idToken(); };
            // With the local services running, both the address and the token are replaced, as the
            // token of the fake sign-in would tell them nothing about the person. This is read
            // during start-up, so startStandIn() has to run before start().
            if (standin) {
                options.baseUrl = standin->backendUrl();
                options.idToken = []() -> QCoro::Task<std::optional<QString>> { co_return adminIdToken(); };
            }
            return options;
        };
        env.googleAuth = [] { return std::make_unique<auth::GoogleAuth>(auth::GoogleAuth::Options {}); };
        // The script screen as the app builds it, choosing its files from the gallery's picker.
        env.app.pages.script = [this]() -> QWidget* {
            // The script screen needs the preferences by reference. Without them an empty widget
            // is given back, as the router expects a page.
            if (!root || !root->prefs())
                return new QWidget;
            PresentersScriptScreen::Options options;
            options.picker = &picker;
            options.clock = &clock;
            return new PresentersScriptScreen(*root->prefs(), options);
        };
        // Start-up ends once the app shows; on the error screen it waits for the person's choice.
        runStartup(root, std::move(env));
        // Ends when the application is up, when start-up reports an error, or when the root is
        // gone. The thousand rounds are a limit and not a delay: a round handles pending events
        // for at most 5 ms and returns earlier when there are none.
        for (int i = 0; i < 1000 && root && !root->app() && !root->startupError(); ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        settle();
    }

    bool startStandIn()
    {
        standin::StandInOptions options;
        options.runDir = dir.filePath(QStringLiteral("standin"));
        // The services get a directory inside the Shot's temporary one, so what they write goes
        // away with it.
        QDir().mkpath(options.runDir);
        // They run on the gallery's own manual clock, so ages in the consoles stay fixed and do
        // not follow the day of the run.
        standin = std::make_unique<standin::StandIn>(options, clock, &clock);
        QString error;
        if (standin->start(&error))
            return true;
        qWarning().noquote() << QStringLiteral("the stand-in services did not start: ") + error;
        // A null pointer is what showAdminConsole() and the API options test for, so a failed
        // start must not leave the object behind.
        standin.reset();
        return false;
    }

    // Waits until `done`, however slow a loaded machine is.
    static void waitUntil(const std::function<bool()>& done)
    {
        // The deadline of 60 seconds is real time, as the manual clock does not move by itself.
        // Running out of time is not reported, so callers look at the screen's state afterwards.
        const QDeadlineTimer deadline(60'000);
        while (!done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        settle();
    }

    // The administrator consoles over the stand-in's answers, as the navigation opens them; false when one
    // shows its error page instead of its screen.
    bool showAdminConsole(const QString& name)
    {
        QWidget* current = page();
        SavedPrefsStore* prefs = root ? root->prefs() : nullptr;
        Router* router = current ? Router::of(current) : nullptr;
        // Each of the three is needed below. A false result goes back through show(), so the shot
        // counts as not shown.
        if (!standin || !prefs || !router)
            return false;
        // This console is built here and not through goToDestination(), because its client has to
        // be pointed at the local service, with a person who counts as signed in.
        if (name == u"admin-live-alerts") {
            PeltaroAdminClientOptions options;
            options.baseUrl = standin->peltaroUrl();
            options.clock = &clock;
            options.isSignedIn = [] { return true; };
            options.idToken = []() -> QCoro::Task<std::optional<QString>> { co_return adminIdToken(); };
            auto* console = new PeltaroAdminScreen(*prefs, options);
            router->push(console);
            // Events run while waiting, and the router could delete the page meanwhile. The
            // QPointer then reads as null, which ends the wait instead of leaving a dangling
            // pointer.
            QPointer<PeltaroAdminScreen> shown(console);
            // An empty list after loading does not end the wait, as a picture without channels
            // would show little. An error does end it, and is reported below.
            waitUntil([shown] {
                return !shown || (!shown->isLoading() && !shown->channels().isEmpty())
                    || (shown && shown->error());
            });
            if (!shown || shown->error()) {
                qWarning().noquote() << name + QStringLiteral(" shows its error page: ")
                        + (shown ? shown->error().value_or(QString()) : QString());
                return false;
            }
            return true;
        }
        // The users console is opened the way the navigation does it. Its requests reach the local
        // services because start() already gave the API client their address.
        if (const auto destination = pushedPageNamed(name))
            goToDestination(current, *destination);
        settle();
        // If the navigation led to another page, the cast gives null, the wait ends at once and
        // the function reports that there is no list.
        auto* users = qobject_cast<AdminScreen*>(page());
        QPointer<AdminScreen> shown(users);
        waitUntil([shown] { return !shown || !shown->isLoading(); });
        if (!shown || shown->body() != AdminScreen::Body::list) {
            qWarning().noquote() << name + QStringLiteral(" shows no list of users");
            return false;
        }
        return true;
    }

    CorvalisApp* app() const { return root ? root->app() : nullptr; }
    // Null before the application is up or when start-up failed, so callers test the page before
    // they open anything over it.
    QWidget* page() const { return app() ? app()->routerView()->currentPage() : nullptr; }

    // Without an application nothing is navigated; the events are still run, and the caller finds
    // page() null afterwards.
    void go(const QString& location)
    {
        if (app())
            app()->router().go(location);
        settle();
    }

    // The whole chat, its paid events and memberships, and what the owner and moderators say, side by side.
    void showEveryRoleColumns()
    {
        SavedPrefsStore* prefs = root ? root->prefs() : nullptr;
        if (!prefs)
            return;
        // A copy of the list, so removing columns from the preferences does not shift what the
        // loop goes through. It starts at 1 to keep the first column, which shows the whole chat.
        const QList<ColumnConfig> columns = prefs->dashboardColumns();
        for (qsizetype i = 1; i < columns.size(); ++i)
            QCoro::waitFor(prefs->removeColumn(columns.at(i).id));
        const auto add = [prefs](const QString& id, const QString& title, ChatLens lens) {
            CellConfig cell;
            cell.id = id + QStringLiteral("-cell");
            cell.title = title;
            cell.lens = lens;
            // Waited for one by one, so the columns stand in the order of the calls: "paid" with
            // its cell "paid-cell", then "staff" with "staff-cell".
            QCoro::waitFor(prefs->addColumn(ColumnConfig { id, 300.0, { cell } }));
        };
        add(QStringLiteral("paid"), QStringLiteral("Super Chats & members"), ChatLens::paidAndMembers);
        add(QStringLiteral("staff"), QStringLiteral("Owner & mods"), ChatLens::ownerAndMods);
        settle();
    }

    // The alert service's client over the feature shots' backend, and the channel those shots show.
    PeltaAdminChannel mayaOverBackend()
    {
        PeltaroAdminClientOptions options;
        options.baseUrl = backend.baseUrl();
        options.isSignedIn = [] { return true; };
        options.idToken = []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("t"); };
        // Replaces the client of an earlier call, and a screen still open over that one would lose
        // it. The two users of this function are separate branches, so it runs at most once in a
        // Shot.
        peltaro = std::make_unique<PeltaroAdminClient>(options);
        PeltaAdminChannel channel;
        // The id is the one in the scripted answers for donations and the pattern.
        // featureAnswers() accepts any token, so a single letter does.
        channel.channelId = QStringLiteral("UCmaya");
        channel.title = QStringLiteral("Maya Builds");
        return channel;
    }

    // The screens reached from a feature rather than from the navigation, each driven the way a person
    // would get to it, over the backend of featureAnswers().
    void showFeature(const QString& name)
    {
        QWidget* current = page();
        AppDependencies* deps = current ? AppDependencies::find(current) : nullptr;
        SavedPrefsStore* prefs = root ? root->prefs() : nullptr;
        // Without a page, its dependencies or the preferences nothing is opened, and the picture
        // shows whatever is there.
        if (!current || !deps || !prefs)
            return;
        Router* router = Router::of(current);
        // Runs events until a condition holds or 60 seconds of real time are over. It is not
        // QCoro::waitFor(), which is written with its namespace here and finishes one given task.
        const auto waitFor = [](const std::function<bool()>& done) {
            const QDeadlineTimer deadline(60'000);
            while (!done() && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            settle();
        };
        // The script shots are told by the page they start from, as show() went to "/script" for
        // them. The Watch shots are told the same way, in the last branch, after those that go by
        // name.
        if (auto* script = qobject_cast<PresentersScriptScreen*>(current)) {
            // Recorded before the first return, so the plain "script" shot has recent files to
            // list.
            QCoro::waitFor(prefs->recordRecentScript(
                { QStringLiteral("workshop-shelves.en.srt"), 182, QStringLiteral("2023-11-12T18:30:00Z") }));
            QCoro::waitFor(prefs->recordRecentScript({ QStringLiteral("friday-q-and-a-night.en.vtt"), 1'046,
                QStringLiteral("2023-11-10T21:05:00Z") }));
            settle();
            if (name == u"script")
                return;
            const bool longLine = name == u"script-long-line";
            if (name == u"script-loaded")
                picker.answers.append(FilePickResult::picked(
                    { QStringLiteral("workshop-shelves.en.srt"), kGalleryScript, {} }));
            // A cue of a pasted blob without a space in it, far longer than a screen, between two lines.
            if (longLine) {
                // Numbers in base 36 are joined without a separator until the text has 200'000
                // bytes. The first three values, 0, 7919 and 15838, give "0", "63z" and "c7y", so
                // it begins "063zc7y". The changing digits keep it from being one repeated letter,
                // and it is the same in each run.
                QByteArray blob;
                for (int i = 0; blob.size() < 200'000; ++i)
                    blob += QByteArray::number(i * 7919 % 100000, 36);
                picker.answers.append(FilePickResult::picked({ QStringLiteral("pasted-links.en.srt"),
                    "1\n00:00:01,000 --> 00:00:04,000\nHere are the links from today\n\n"
                    "2\n00:00:05,000 --> 00:00:09,000\n"
                        + blob + "\n\n3\n00:00:10,000 --> 00:00:14,000\nThat is all for the shelves\n",
                    {} }));
            }
            // The click opens the help sheet, and "script-help-sheet" ends with it open. The other
            // two shots go on and press the sheet's own button, which takes the queued answer from
            // the picker.
            QTest::mouseClick(script->importButton(), Qt::LeftButton);
            settle();
            if (name != u"script-loaded" && !longLine)
                return;
            for (ScriptHelpSheet* sheet : window.findChildren<ScriptHelpSheet*>())
                QTest::mouseClick(sheet->chooseFileButton(), Qt::LeftButton);
            waitFor([script] { return script->state() == PresentersScriptScreen::State::loaded; });
            if (longLine)
                return;
            QTest::mouseClick(script->searchButton(), Qt::LeftButton);
            // Two cues of kGalleryScript hold "oil", the third and the sixth, so the search has
            // more than one hit.
            QTest::keyClicks(script->searchBox(), QStringLiteral("oil"));
            // The manual clock moves just when told to, so a delay that the search keeps on it
            // would not run out by itself.
            clock.advance(std::chrono::seconds(1));
            settle();
        } else if (name.startsWith(u"analytics-")) {
            goToDestination(current, NavDestination::analytics);
            settle();
            auto* analytics = window.findChild<ChannelAnalyticsScreen*>();
            if (!analytics)
                return;
            analytics->channelField()->setText(QStringLiteral("@mayabuilds"));
            // The task of run() is awaited directly, so the answers are in before the charts or
            // the table are looked at.
            QCoro::waitFor(analytics->run());
            settle();
            if (name == u"analytics-charts") {
                QTest::mouseClick(analytics->chartsButton(), Qt::LeftButton);
                settle();
                // Past the key figures, to the top of the first chart's card.
                QWidget* content = analytics->chartsContent();
                // The layout's first item is the key figures and the second the first chart, hence
                // the test for more than one item. itemAt(1)->widget() is null for an item that is
                // no widget, and then nothing is scrolled.
                QLayout* cards = content ? content->layout() : nullptr;
                QWidget* firstChart = cards && cards->count() > 1 ? cards->itemAt(1)->widget() : nullptr;
                // Goes up from the content to the nearest scroll area and stops there, so an outer
                // one stays put. The chart's y() is measured within its parent, which serves as
                // the scroll value; the events were run before, so the layout has placed it.
                for (QWidget* up = content; up && firstChart; up = up->parentWidget()) {
                    if (auto* area = qobject_cast<QScrollArea*>(up)) {
                        area->verticalScrollBar()->setValue(firstChart->y());
                        break;
                    }
                }
            }
        } else if (name == u"discover-channel" && router && deps->chatRepository() && deps->api()) {
            auto* discover = new DiscoverScreen(*deps->chatRepository(), *deps->api(), *prefs,
                QStringLiteral("@mayabuilds"), QStringLiteral("Maya Builds"), &clock);
            router->push(discover);
            QPointer<DiscoverScreen> shown(discover);
            // The header comes from a request of its own, so the videos alone are not enough: the
            // wait goes on until the header is there and visible.
            waitFor([shown] {
                return !shown
                    || (!shown->isLoading() && !shown->videos().isEmpty() && shown->channelHeader()
                        && shown->channelHeader()->isVisible());
            });
        } else if (name == u"channel-donations" && router) {
            // Has to come first, as it creates the client that the next line dereferences.
            PeltaAdminChannel channel = mayaOverBackend();
            auto* donations = new ChannelDonationsScreen(*peltaro, channel);
            router->push(donations);
            QPointer<ChannelDonationsScreen> shown(donations);
            waitFor([shown] { return !shown || !shown->isLoading(); });
            // The first donor opened, as a person reading their entries would.
            if (shown && !shown->donorTiles().isEmpty()) {
                // The first donor in the answer has three entries, one of them without a text, so
                // the opened tile shows several forms.
                shown->donorTiles().first()->click();
                settle();
            }
        } else if (name == u"channel-actions-sheet") {
            ChannelListServices services;
            services.repository = deps->chatRepository();
            services.api = deps->api();
            services.clock = &clock;
            showBottomSheet(current,
                new ChannelActions(services, *prefs, QStringLiteral("Maya Builds"), QStringLiteral("UCmaya"),
                    std::nullopt, QStringLiteral("sub-maya")));
        } else if (name == u"scheduled-message-dialog") {
            ScheduledMessage rule;
            rule.id = QStringLiteral("r1");
            rule.text = QStringLiteral("Welcome in! Questions & requests go in the chat 👋");
            rule.kind = ScheduleKind::once;
            // 125 seconds is 2 minutes and 5 seconds, so both the minutes and a one-digit number
            // of seconds are seen in the dialog.
            rule.atElapsedSeconds = 125;
            EditRuleDialog::ask(current, rule);
        } else if (name.startsWith(u"channel-pattern") && router) {
            PeltaAdminChannel channel = mayaOverBackend();
            channel.handle = QStringLiteral("@mayabuilds");
            channel.liveObservations = 64;
            ChannelPatternScreen::Options screenOptions;
            screenOptions.clock = &clock;
            // A fixed offset of zero keeps the week's grid from shifting with the time zone of the
            // machine.
            screenOptions.offsetMinutes = [] { return 0; };
            auto* pattern = new ChannelPatternScreen(*peltaro, *prefs, channel, screenOptions);
            router->push(pattern);
            QPointer<ChannelPatternScreen> shown(pattern);
            waitFor([shown] { return !shown || (!shown->isLoading() && shown->pattern()); });
            // Editing is entered by a click once the pattern is loaded, so both shots share the
            // steps before it.
            if (shown && name == u"channel-pattern-editing")
                QTest::mouseClick(shown->editButton(), Qt::LeftButton);
        } else if (auto* watch = qobject_cast<WatchScreen*>(current)) {
            // Sixteen is the number of messages in everyRoleMessages(). A message added there is
            // not waited for until this number is raised; one removed would make each of these
            // shots wait out the whole deadline.
            waitFor([watch] { return watch->controller().allMessages().size() >= 16; });
            const QList<ChatMessage> all = watch->controller().allMessages();
            if (all.isEmpty())
                return;
            if (name == u"dashboard-roles") {
                // The paid events from their first, beside the whole chat following its newest.
                for (ChatCell* cell : current->findChildren<ChatCell*>()) {
                    // Cells are told apart by their lens, as there are several in the dashboard
                    // and the whole chat has to stay at its newest message.
                    if (cell->cell().lens == ChatLens::paidAndMembers)
                        cell->list()->scrollToTop();
                }
                settle();
            } else if (name == u"participants-sheet")
                showParticipantsSheet(current, watch->controller(), *prefs, {});
            else if (name == u"person-sheet") {
                // The participants are derived from the messages, as the sheet's own list would
                // be. One author in the scripted chat is the owner, so one sheet opens.
                const QList<Participant> people = deriveParticipants(all);
                for (const Participant& person : people) {
                    if (person.isOwner)
                        showBottomSheet(current, new PersonSheet(person, *prefs));
                }
            } else if (name == u"column-mode-sheet")
                showBottomSheet(current, new ColumnModeSheet(QStringLiteral("Chloé")));
            else if (name == u"author-sheet") {
                // The third message of everyRoleMessages() is Chloé's, a member without a payment.
                // The column mode shot uses the same name.
                if (auto* cell = current->findChild<ChatCell*>())
                    cell->showAuthorMenu(all.at(2));
            } else if (name == u"column-editor") {
                // A column of two cells, the second on a watch list, as "Edit column & cells" opens it.
                ColumnConfig column = prefs->dashboardColumns().first();
                // The added cell goes into a copy of the column, so the editor shows two cells
                // while the saved dashboard keeps its one.
                CellConfig listed;
                listed.id = column.id + QStringLiteral("_regulars");
                listed.title = QStringLiteral("Regulars");
                listed.lens = ChatLens::watchList;
                listed.heightFactor = 0.5;
                // Without a watch list the id stays unset, which is also a state the editor can be
                // opened in.
                if (!prefs->watchLists().isEmpty())
                    listed.watchListId = prefs->watchLists().first().id;
                column.cells.append(listed);
                showColumnEditor(current, column, *prefs);
            } else if (name == u"message-menu") {
                // A right-click on a message of the live chat.
                if (auto* cell = current->findChild<ChatCell*>()) {
                    MessageListView* list = cell->list();
                    // A row near the end, since the list follows its newest message: with 16 rows
                    // this is row 12. A list of fewer than four rows falls back to row 0 instead
                    // of a negative one.
                    const int row = std::max(0, list->messageModel()->rowCount() - 4);
                    const QPoint at = list->rowRect(row).topLeft() + QPoint(120, 20);
                    // The event carries the point twice, within the viewport to find the row and
                    // on the screen to place the menu. It is sent to the viewport because a scroll
                    // area receives its mouse and menu events there.
                    QContextMenuEvent click(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
                    QApplication::sendEvent(list->viewport(), &click);
                }
            }
        }
    }
};

// Shot is complete only from its definition above, and shot_ needs the complete type to delete it,
// so the constructor and the destructor are defined here.
ScreenGallery::ScreenGallery() = default;

ScreenGallery::~ScreenGallery() { close(); }

QStringList ScreenGallery::shotNames()
{
    QStringList names { QStringLiteral("login"), QStringLiteral("login-no-browser"),
        QStringLiteral("startup-error"), QStringLiteral("watch"), QStringLiteral("watch-live"),
        QStringLiteral("comments"), QStringLiteral("comments-loaded"), QStringLiteral("comments-reply-sheet"),
        QStringLiteral("comments-flagged"), QStringLiteral("profile"), QStringLiteral("pushed-page"),
        QStringLiteral("navigation-drawer"), QStringLiteral("help-sheet"), QStringLiteral("api-key-dialog"),
        QStringLiteral("confirm-dialog"), QStringLiteral("text-prompt"),
        QStringLiteral("write-consent-dialog"), QStringLiteral("notice"),
        QStringLiteral("notice-with-action"), QStringLiteral("watch-composer"), QStringLiteral("reply-sheet"),
        QStringLiteral("moderate-sheet"), QStringLiteral("layout-sheet"), QStringLiteral("flagged-sheet"),
        QStringLiteral("auto-messages-sheet"), QStringLiteral("paid-tiles"), QStringLiteral("watch-idle"),
        QStringLiteral("replay-help-sheet") };
    // Pushed pages and feature shots come from their own lists, so a name added there is offered
    // here without a further change. The names above have their cases in show().
    for (const auto& page : pushedPages())
        names.append(page.first);
    names.append(featureShots());
    return names;
}

void ScreenGallery::setZoom(double zoom)
{
    // With preferences the zoom is changed through them, as the application does it, and is kept
    // in the Shot's own store. The start-up error and the login without a browser have none, so
    // there the theme is zoomed directly.
    if (shot_ && shot_->root && shot_->root->prefs())
        QCoro::waitFor(shot_->root->prefs()->setZoom(zoom));
    else
        hollin::HollinThemes::setZoom(zoom);
    settle();
}

QWidget* ScreenGallery::window() const { return shot_ ? &shot_->window : nullptr; }

void ScreenGallery::close()
{
    if (!shot_)
        return;
    // The process's theme service keeps the store of the last start; it must not outlive the shot's.
    static QTemporaryDir parkedDir;
    // Both are static, so they last until the process ends. The directory is declared first and
    // therefore destroyed after the store that uses it.
    static KeyValueStore parked(parkedDir.path());
    hollin::HollinThemeService::instance().init(parked);
    // After the theme service has let go of the Shot's store. The other way round the service
    // would refer to a destroyed store until the next start.
    shot_.reset();
    settle();
}

QImage ScreenGallery::capture() const
{
    if (!shot_)
        return {};
    // Pending layouts and repaints have to be done first, or the picture could show texts at their
    // old places.
    settle();
    // One image pixel for one window unit, whatever the screen's scale, so a widget's rectangle
    // can be used on the image as it is. readTexts() asks for a frame of that kind.
    QImage frame(shot_->window.size(), QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(1);
    // A new QImage has undefined content, so what the window leaves unpainted would otherwise be
    // noise.
    frame.fill(Qt::transparent);
    shot_->window.render(&frame);
    // Menus are windows of their own, drawn over the window where they opened.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        // The menu's corner is taken to screen coordinates and back into the window's, which gives
        // its offset in the image. A part of the menu outside the window is cut off.
        if (auto* menu = qobject_cast<QMenu*>(top); menu && menu->isVisible())
            menu->render(&frame, shot_->window.mapFromGlobal(menu->mapToGlobal(QPoint(0, 0))));
    }
    // The readings compare solid colours, and this format has no transparency.
    return frame.convertToFormat(QImage::Format_RGB32);
}

bool ScreenGallery::show(const QString& name, hollin::HollinThemeMode mode, int width)
{
    // The look is set before the shot is built, then switched the way the profile switches it, so that
    // both a screen built in a look and one that followed a switch are seen.
    if (!shot_ || shot_->name != name) {
        // The old Shot goes first, so the new one starts with no screens, stores or theme state
        // left from it.
        close();
        shot_ = std::make_unique<Shot>();
        shot_->name = name;
        Shot& s = *shot_;
        s.window.resize(width, kHeight);
        // These three stop before an account matters; the other shots need one, or they would end
        // on the login page.
        const bool signedIn = name != u"login" && name != u"login-no-browser" && name != u"startup-error";
        if (signedIn)
            s.auth->setSignedInAtStart(kViewer);
        // Set before start(), as the start-up code meets the failure while it runs.
        if (name == u"startup-error")
            s.core->failure = cloud::CloudError(QString::fromLatin1(cloud::errc::kUnavailable),
                QStringLiteral("The network is unreachable."));
        if (name == u"login-no-browser") {
            // This shot builds the login page by hand, without an application, so that its sign-in
            // action can be replaced. The root therefore stays null, which setZoom() and the
            // choice of look further down take into account.
            s.window.show();
            LoginScreen::Actions actions;
            // The action is kept by the page, so it takes the QPointer by value and does not refer
            // to the Shot.
            QPointer<Hold> hold = s.hold;
            actions.googleSignIn
                = [hold](auth::SignInProgress* progress) { return waitWithoutBrowser(progress, hold); };
            actions.cloudSignIn = [](auth::GoogleSignInResult) -> QCoro::Task<void> { co_return; };
            auto* page = new QWidget(&s.window);
            page->setObjectName(QStringLiteral("corvalisPage"));
            // Makes the plain widget paint the background that the style sheet gives it.
            page->setAttribute(Qt::WA_StyledBackground);
            auto* column = new QVBoxLayout(page);
            column->setContentsMargins(0, 0, 0, 0);
            auto* login = new LoginScreen(actions, page);
            column->addWidget(login);
            s.window.layout()->addWidget(page);
            hollin::HollinThemes::apply(hollin::HollinThemes::forMode(mode));
            settle();
            // The click starts waitWithoutBrowser(), which offers the link at once and then waits,
            // so the page stays in that state.
            QTest::mouseClick(login->signInButton(), Qt::LeftButton);
            settle();
        } else {
            if (name == u"watch-live")
                s.backend.setHandler(liveChatAnswers);
            // The hyphen matters: "comments" alone is the empty page and gets neither a handler
            // nor a video, while the names with a suffix load a section.
            const bool comments = name.startsWith(u"comments-");
            if (comments)
                s.backend.setHandler(&commentsAnswer);
            const bool feature = featureShots().contains(name);
            if (feature)
                s.backend.setHandler(&featureAnswers);
            const bool admin = name.startsWith(u"admin-");
            // Comes before start(), where the API client's address is chosen by whether these
            // services run.
            if (admin && !s.startStandIn())
                return false;
            s.start();
            if (name.startsWith(u"script"))
                s.go(QStringLiteral("/script"));
            else if (watchesEveryRole(name)) {
                // The columns are saved before the Watch screen opens, so it is built with them
                // from the start.
                s.showEveryRoleColumns();
                s.go(QStringLiteral("/watch?video=demo-live"));
            }
            if (name == u"watch-live")
                s.go(QStringLiteral("/watch?video=demo-live"));
            if (name == u"comments")
                s.go(QStringLiteral("/comments"));
            else if (comments)
                s.go(QStringLiteral("/comments?video=gallery01x"));
            else if (name == u"profile" || name == u"help-sheet" || name == u"api-key-dialog"
                || name == u"confirm-dialog")
                s.go(QStringLiteral("/profile"));
            // Taken after the navigation above, which replaces the page. It is null when start-up
            // failed, and the cases below test for that.
            QWidget* page = s.page();
            if (auto* screen = qobject_cast<CommentsScreen*>(page); screen && comments) {
                // Until every page is in, however slow a loaded machine is.
                const QDeadlineTimer deadline(60'000);
                // Both conditions are needed: the list is empty before the first answer, and
                // messages can be there while replies are still loading.
                while (
                    (screen->controller().allMessages().isEmpty() || screen->controller().loadingComments())
                    && !deadline.hasExpired())
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                settle();
                // The player is a web page elsewhere; the pictures are of the columns.
                if (name == u"comments-loaded")
                    screen->toggleVideo();
                const QList<ChatMessage>& all = screen->controller().allMessages();
                // When the deadline passed without a message there is nothing to reply to or to
                // flag, and at(0) on an empty list would be out of range.
                if (all.isEmpty()) {
                } else if (name == u"comments-reply-sheet") {
                    // Posting already allowed: the consent dialog has a shot of its own.
                    if (s.root && s.root->prefs())
                        QCoro::waitFor(s.root->prefs()->setWriteFeaturesEnabled(true));
                    screen->reply(all.at(0));
                } else if (name == u"comments-flagged") {
                    // Flags two messages that lie apart in the section and opens the sheet
                    // afterwards, so that both are listed in it.
                    screen->controller().toggleFlag(all.at(0));
                    if (all.size() > 3)
                        screen->controller().toggleFlag(all.at(3));
                    screen->showFlagged();
                }
            }
            if (admin) {
                if (!s.showAdminConsole(name))
                    return false;
            } else if (name == u"pushed-page" && page)
                goToDestination(page, NavDestination::watchLists);
            else if (const auto pushed = pushedPageNamed(name); pushed && page) {
                // The rules are saved before the page opens, so it lists them from the start.
                if (name == u"scheduled-messages" && s.root && s.root->prefs()) {
                    // One rule on, one off: both switches are seen.
                    ScheduledMessage repeat;
                    repeat.id = QStringLiteral("new");
                    repeat.text = QStringLiteral("Remember to like the stream & share it! 👍");
                    QCoro::waitFor(s.root->prefs()->addScheduledMessage(repeat));
                    ScheduledMessage once = repeat;
                    once.text = QStringLiteral("Welcome in, the Q&A starts at the half hour");
                    once.kind = ScheduleKind::once;
                    once.enabled = false;
                    QCoro::waitFor(s.root->prefs()->addScheduledMessage(once));
                    settle();
                }
                goToDestination(page, *pushed);
            } else if (name == u"navigation-drawer" && page)
                AppNavDrawer::open(page, QStringLiteral("/watch"));
            else if (name == u"help-sheet" && page)
                showHelpSheet(page);
            else if (name == u"api-key-dialog" && page)
                ApiKeyDialog::ask(page, QString());
            else if (name == u"confirm-dialog" && page)
                ConfirmDialog::ask(page,
                    { QStringLiteral("Delete “Main”?"),
                        QStringLiteral("The layout is removed, and any channels set to auto-load it will "
                                       "stop doing so."),
                        QStringLiteral("Delete"), true });
            else if (name == u"text-prompt" && page)
                TextPromptDialog::ask(page, { QStringLiteral("New watch list"), QStringLiteral("Name"), {} });
            else if (name == u"write-consent-dialog" && page)
                WriteConsentDialog::ask(page, QStringLiteral("post a comment"));
            else if (name == u"watch-idle")
                s.showIdlePage();
            else if (name == u"replay-help-sheet") {
                auto* watch = qobject_cast<WatchScreen*>(page);
                // showIdlePage() fills the lists and gives null when the page is not ready. The
                // import flow needs the idle page to open over and the Watch screen's controller,
                // so it runs when both are there.
                if (WatchIdlePage* idle = s.showIdlePage(); idle && watch)
                    ReplayImportFlow::run(idle, watch->controller());
            } else if (name == u"notice")
                s.notices->show(
                    QStringLiteral("Could not post: The live chat has ended or is not available."));
            else if (feature)
                s.showFeature(name);
            else if (name == u"watch-composer" || name == u"paid-tiles" || name.endsWith(u"-sheet")) {
                // The other sheets were caught by earlier cases, except "comments-reply-sheet": it
                // comes through here after its sheet is open, and showWatchActionsShot() has no
                // branch for it. The case for features has to stay above this one.
                if (page && s.root && s.root->prefs()) {
                    SavedPrefsStore& prefs = *s.root->prefs();
                    // A controller of the gallery's own over the offline chat, so messages and
                    // flags set for the picture do not touch the one of the page.
                    s.chat = std::make_unique<ChatController>(s.offline, s.offline, nullptr, s.clock);
                    // The rules are read anew through a reference to the preferences. These live
                    // in the root, so the Shot's destructor disposes of the scheduler before it
                    // deletes the root.
                    s.scheduler = std::make_unique<MessageScheduler>(
                        [&prefs] { return prefs.scheduledMessages(); }, [] { return true; },
                        [](QString) -> QCoro::Task<std::optional<QString>> {
                            // A text as the result means that posting failed, so the sheet can
                            // show its error line. Nothing is sent anywhere.
                            co_return QStringLiteral(
                                "You can’t post to this chat (it may be members-only, in slow "
                                "mode, or you’re not permitted to chat here).");
                        },
                        s.clock);
                    ScheduledMessage rule;
                    rule.id = QStringLiteral("like");
                    rule.text = QStringLiteral("Remember to like the stream if you’re enjoying it!");
                    rule.everySeconds = 60;
                    QCoro::waitFor(prefs.addScheduledMessage(rule));
                    s.scheduler->setArmed(true);
                    // The rule repeats after 60 seconds, so this step makes it due. It has to be
                    // saved and the scheduler armed before the clock moves, and the events run
                    // afterwards let the failed post finish.
                    s.clock.advance(std::chrono::seconds(60));
                    settle();
                    // Moves 15 seconds into the next minute, so the sheet is seen between two
                    // posts and not at the moment of one.
                    s.clock.advance(std::chrono::seconds(15));
                    s.scheduler->reschedule();
                    showWatchActionsShot(name, page, prefs, *s.chat, *s.scheduler, s.clock);
                }
            } else if (name == u"notice-with-action")
                s.notices->show(Notice {
                    QStringLiteral("This stream has ended — “Late-night lo-fi study session with the "
                                   "community #187”. Save its chat to reopen later?"),
                    {}, QStringLiteral("Save"), [] {} });
            settle();
        }
    }
    Shot& s = *shot_;
    if (s.window.width() != width) {
        // A page whose wide form needs more than the narrow width takes its narrow form only once it has
        // been made narrower: the window is made narrower again until it is as wide as asked.
        for (int tries = 0; tries < 3 && s.window.width() != width; ++tries) {
            // The first resize can be stopped by the minimum width of the wide form. Running the
            // events lets the page change its form and lower that minimum, and the next try gets
            // further. Three tries bound the loop when the width cannot be reached.
            s.window.resize(width, kHeight);
            settle();
        }
        // What a shot placed by hand over its page follows the page's new width.
        for (const char* placed : { "composerHolder", "paidTiles" }) {
            // Both names are set in showWatchActionsShot(). Other shots have no such widget, and
            // the search gives null.
            if (QWidget* widget = s.window.findChild<QWidget*>(QLatin1String(placed)))
                widget->setGeometry(widget->parentWidget()->rect());
        }
        settle();
    }
    // These two have no preferences for the theme service to work on, so the look is applied
    // directly. The others go through the service, as a change in the profile does.
    if (name == u"startup-error" || name == u"login-no-browser")
        hollin::HollinThemes::apply(hollin::HollinThemes::forMode(mode));
    else
        hollin::HollinThemeService::instance().setMode(mode);
    settle();
    // The switch fades the old look out over the new one; the picture is of the new one.
    for (QWidget* fade : s.window.findChildren<QWidget*>(QStringLiteral("themeFade")))
        delete fade;
    // Repaints what the deleted layers covered, before the caller captures the window.
    settle();
    // False also when the window did not come up, so a caller can tell a missing screen from one
    // that was drawn.
    return s.window.isVisible();
}

} // namespace corvalis::testing

#include "screen_gallery.moc"
