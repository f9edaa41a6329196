/*
 * Builds the app's help text and the sheet that shows it. One constant list holds the paragraphs;
 * helpText() turns it into a single bulleted string, and the HelpSheet constructor puts that
 * string into one selectable label inside a scroll area, followed by a divider and the about
 * footer. Screens come in through showHelpSheet(), which sizes a BottomSheet, fills it with a new
 * HelpSheet and opens it. The text is fixed once the constructor has run, as nothing here sets the
 * label again.
 */
#include "app/features/profile/help_sheet.h"

#include "app/features/profile/list_tile.h"
#include "corvalis/build_settings.h"
#include "hollin_design/hollin_about_footer.h"
#include "hollin_design/hollin_metrics.h"
#include "hollin_design/hollin_themes.h"
#include "platform/ui/bottom_sheet.h"

#include <QLabel>
#include <QScrollArea>
#include <QStringList>
#include <QVBoxLayout>

namespace corvalis {

namespace {

// The order of the list is the order on screen. The numbers in the notes between entries are for
// the source alone; the reader sees plain bullets. Figures in the prose, such as the 3 letters of
// the search box or the £3.99 of a gifted membership, are literal text, so a change to the
// behaviour they describe has to be made here by hand as well.
const QStringList& paragraphs()
{
    // A function-local static is built on the first call and then lives until the program ends,
    // which is why the function can hand out a reference.
    static const QStringList list {
        // 1 connecting
        QStringLiteral(
            "Connect to a live chat from the Watch tab: paste the stream’s address or its video id and "
            "press Enter. The chat starts streaming into the columns straight away."),
        // 2 columns
        QStringLiteral(
            "Each column is a filtered view of the same chat. Use “Add column” to add another and pick "
            "what it shows: everything, questions, the owner, moderators, owner and moderators, a watch "
            "list, or paid messages and members."),
        // 3 sorting
        QStringLiteral("Sort a column from its header: newest first, or most liked at the top."),
        // 4 editing columns
        QStringLiteral(
            "Edit or remove a column from its header menu, and drag columns by their header to reorder "
            "them. Your layout is saved and comes back next time."),
        // 5 widths and stacked cells
        QStringLiteral(
            "Columns can be made wider or narrower, and a column can hold several stacked cells, each "
            "with its own filter and a share of the height."),
        // 6 search and topics
        QStringLiteral(
            "The search box filters every column once you have typed 3 letters, and matches are "
            "highlighted. The topic chips suggest what people are talking about; tap one to filter by "
            "it, or long-press a chip to ignore that word for good."),
        // 7 names
        QStringLiteral(
            "Tap a name for its options, such as following that person’s thread or adding them to a "
            "watch list. People on one of your lists carry a star."),
        // 8 watch lists
        QStringLiteral(
            "Watch lists are named lists of people. A watch-list column shows only their messages, so "
            "you never miss a guest or a regular."),
        // 9 copying
        QStringLiteral("Select any message text to copy it."),
        // 10 video window
        QStringLiteral(
            "The video window can be hidden, small, a quarter of the screen or full size. Stop the "
            "video to save bandwidth and resume it when you like."),
        // 11 donations
        QStringLiteral(
            "Super Chats, Super Stickers and memberships appear as coloured cards, and the donations "
            "sheet tallies them. Gifted memberships are estimated at about £3.99 each, and the report "
            "gives a rough guide to yearly income if every stream went like this one."),
        // 12 saving a chat
        QStringLiteral("Save a chat to keep its messages, and reopen it later from the list of saved chats."),
        // 13 display
        QStringLiteral(
            "Show chosen messages on another screen: open the display link in a browser on that screen "
            "and push messages to it from the Watch tab."),
        // 14 keep awake
        QStringLiteral("On tablets and phones the screen can be kept awake while a chat is open."),
        // 15 moderation
        QStringLiteral(
            "Long-press a message for moderator actions: delete it, put its author in a time-out, or ban "
            "them."),
        // 16 liking
        QStringLiteral(
            "Like the stream you are watching with one tap, or turn on “Auto-like streams” in your "
            "profile to like every stream you watch automatically."),
        // 17 subscribing
        QStringLiteral(
            "Subscribe to the channel you are watching, or unsubscribe, without leaving the chat."),
        // 18 scheduled messages
        QStringLiteral(
            "Scheduled messages post for you during a live: once after a set time, or repeating every "
            "few minutes (for example a reminder to like the stream)."),
        // 19 posting
        QStringLiteral("Post your own message to the chat from the message box."),
        // 20 channel switch
        QStringLiteral("Messages post as the channel you signed in with. If you manage several channels, use "
                       "“Switch channel” to choose the right one before you post."),
        // 21 comments tab
        QStringLiteral(
            "The Comments tab reads the comments of any video, with the same columns and filters as a "
            "live chat."),
        // 22 replay import
        QStringLiteral(
            "Import a chat replay saved with a command-line downloader (a live_chat.json file, or a chat "
            "export in JSON) to read a finished stream’s chat as if it were live."),
        // 23 presenter's script
        QStringLiteral(
            "The Script tab turns a video’s caption file into a presenter’s script you can read along "
            "with and copy."),
        // 24 layouts per channel
        QStringLiteral(
            "Save your columns as a layout preset and bind it to a channel: it loads by itself whenever "
            "you open that channel. Imported transcripts can have a default layout of their own."),
        // 25 name colours
        QStringLiteral("Names are coloured by role: the owner, moderators and members each stand out."),
        // 26 shared names
        QStringLiteral(
            "Different channels can share a display name, so check the picture or open the channel when "
            "it matters who wrote a message."),
        // 27 moderators remembered
        QStringLiteral("Moderators seen in a channel’s live chats are remembered, so they are marked in its "
                       "comments too."),
        // 28 participants
        QStringLiteral("The participants list shows everyone who has written in the chat so far."),
        // 29 hiding
        QStringLiteral(
            "Hide a person to drop their messages everywhere. Hidden users are listed in your profile, "
            "where you can bring them back."),
        // 30 scrolling back
        QStringLiteral(
            "Scroll back through a column to read older messages: it stays where you are and does not "
            "jump to the newest message until you scroll back down."),
        // 31 favourites strip
        QStringLiteral(
            "Your favourite channels show as chips on the Watch tab; tap one to join its current live "
            "stream."),
        // 32 side panel
        QStringLiteral(
            "The side panel leads to discovery, where you can find a channel’s videos and streams."),
        // 33 saved chats everywhere
        QStringLiteral(
            "Saved chats are listed on all your devices, but their messages stay on the device where you "
            "saved them."),
        // 34 clearing
        QStringLiteral("Clear the chat to start the columns afresh without leaving the stream."),
        // 35 subscriptions list
        QStringLiteral(
            "My subscriptions lists the channels you subscribe to; tap one to jump to its live stream."),
        // 36 analytics
        QStringLiteral(
            "Channel analytics ranks a channel’s videos by views, likes and comments, with charts and a "
            "CSV spreadsheet export."),
        // 37 pictures
        QStringLiteral(
            "Pictures next to people are their channel pictures, remembered from the chats you have "
            "watched."),
        // 38 the permission
        QStringLiteral(
            "Posting, moderating, liking and subscribing all rest on one broad YouTube permission. The "
            "app asks for it only when you first use one of them, and uses it only for what you ask."),
        // 39 theme
        QStringLiteral(
            "Change the look under Appearance in your profile: light, dark, classic or high contrast."),
    };
    return list;
}

} // namespace

// Static, so the text can be had without building a sheet. Each call joins a new string, as only
// the paragraphs are kept and not the result.
QString HelpSheet::helpText()
{
    QStringList bulleted;
    for (const QString& paragraph : paragraphs())
        bulleted.append(QStringLiteral("• ") + paragraph);
    // join() puts the blank line only between entries, so there is none before the first or after
    // the last: the paragraphs “A” and “B” give “• A”, two newlines, “• B”.
    return bulleted.join(QStringLiteral("\n\n"));
}

// The title and its divider stay put at the top, and only the scroll area below them moves. The
// outer layouts have zero margins and the inner rows carry the padding, so the dividers reach from
// edge to edge while the text stays 24 in from the sides.
HelpSheet::HelpSheet(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("helpSheet"));
    auto* column = new QVBoxLayout(this);
    hollin::setMargins(column, 0, 0, 0, 0);
    column->setSpacing(0);

    // Paddings sit on layouts: a label's own margins do not survive restyling.
    auto* titleRow = new QVBoxLayout;
    hollin::setMargins(titleRow, 24, 0, 24, 16);
    title_ = new QLabel(QStringLiteral("Using Corvalis"), this);
    title_->setObjectName(QStringLiteral("helpSheetTitle"));
    // Wrapping lets the title take a second line in a narrow window instead of holding the sheet
    // at the width of one line.
    title_->setWordWrap(true);
    hollin::setType(title_, hollin::TypeRole::titleLarge);
    hollin::setTextRole(title_, hollin::ColourRole::onSurface);
    titleRow->addWidget(title_);
    column->addLayout(titleRow);
    column->addWidget(listDivider(this));

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("helpSheetScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The content takes the viewport's width, so the body text wraps to it and grows downwards.
    // Without this the content would keep its own size and not follow the window.
    scroll->setWidgetResizable(true);
    // The sheet's own surface shows through the scrolling part.
    scroll->viewport()->setAutoFillBackground(false);
    // Made without a parent, as setWidget() below takes ownership of it.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("helpSheetContent"));
    auto* list = new QVBoxLayout(content);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);
    auto* bodyRow = new QVBoxLayout;
    hollin::setMargins(bodyRow, 24, 16, 24, 16);
    // One label holds the whole text, so a selection can run across paragraphs. It relies on the
    // label's automatic format seeing plain text: markup in the first paragraph could switch it to
    // rich text, where the newlines between the bullets would collapse.
    body_ = new QLabel(helpText(), content);
    body_->setObjectName(QStringLiteral("helpSheetBody"));
    body_->setWordWrap(true);
    body_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    hollin::setType(body_, hollin::TypeRole::bodyMedium);
    hollin::setTextRole(body_, hollin::ColourRole::onSurface);
    bodyRow->addWidget(body_);
    list->addLayout(bodyRow);
    list->addWidget(listDivider(content));
    // A string view carries its length and need not end in a zero byte, so pointer and size are
    // both passed on.
    const std::string_view support = build::kSupportEmail;
    list->addWidget(new hollin::HollinAboutFooter(QStringLiteral("Corvalis"),
        QString::fromUtf8(support.data(), qsizetype(support.size())),
        QStringLiteral("Hollin App Development"), false, content));
    // When the area is taller than the content, the stretch takes the spare height and keeps the
    // footer right under the text.
    list->addStretch(1);
    // The content has to have its layout by now; one added after setWidget() could leave it
    // invisible.
    scroll->setWidget(content);
    // This must follow setWidget(), which itself switches the content's background filling on;
    // placed before it, the call would be undone.
    content->setAutoFillBackground(false); // the sheet's surface shows through
    column->addWidget(scroll, 1);
}

// Returns the opened sheet, or null without a context, so a caller that uses the result has to
// check it.
BottomSheet* showHelpSheet(QWidget* context)
{
    if (!context)
        return nullptr;
    // The options go into the sheet's constructor, so they are filled in first. The three
    // fractions are of one height: in a window 1000 high the sheet opens at 700 and can be dragged
    // between 400 and 900.
    SheetOptions options;
    options.initialFraction = 0.7;
    options.minFraction = 0.4;
    options.maxFraction = 0.9;
    options.cornerRadius = 20;
    auto* sheet = new BottomSheet(context, new HelpSheet, options);
    sheet->open();
    return sheet;
}

} // namespace corvalis

#include "moc_help_sheet.cpp"
