/*
 * Builds a scrolling page of instructions with two copyable commands and a button that ends the
 * surrounding sheet. The constructor fills one column from top to bottom, so the order of the
 * calls is the order on screen. The command texts come from static functions that share one
 * placeholder address, and each goes into a CommandBlock, which handles its own copying. Choosing
 * a file is left to whoever awaits the sheet's answer: the button just reports true.
 */
#include "app/features/presenters_script/script_help_sheet.h"

#include "app/features/presenters_script/script_widgets.h"
#include "corvalis/build_settings.h"
#include "platform/icons/material_icons.h"
#include "platform/ui/bottom_sheet.h"
#include "platform/ui/notice_host.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvalis {

namespace {

QString watchAddress()
{
    const std::string_view host = build::kWatchBaseUrl;
    // The length is passed along because a string_view need not end in a null character. VIDEO_ID
    // stays in the text for the reader to replace.
    return QString::fromUtf8(host.data(), qsizetype(host.size())) + QStringLiteral("/watch?v=VIDEO_ID");
}

QLabel* textLabel(const QString& text, int pixelSize, bool bold, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    // Plain text is set outright, as a label otherwise guesses from the content whether it holds
    // markup.
    label->setTextFormat(Qt::PlainText);
    // Starting from the label's own font keeps the family, and only size and weight change.
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    return label;
}

} // namespace

CommandBlock::CommandBlock(QString command, QWidget* parent)
    : QWidget(parent)
    , command_(std::move(command))
{
    setObjectName(QStringLiteral("scriptCommandBlock"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* box = new RaisedBox(this, 8);
    outer->addWidget(box);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(12, 8, 4, 8);
    row->setSpacing(8);

    label_ = new QLabel(command_, box);
    label_->setTextFormat(Qt::PlainText);
    label_->setWordWrap(true);
    label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(12);
    label_->setFont(mono);
    // The stretch gives the label all the spare width, so a long command wraps there while the
    // button keeps its size.
    row->addWidget(label_, 1);

    copy_ = new QToolButton(box);
    copy_->setObjectName(QStringLiteral("scriptCommandCopy"));
    copy_->setAutoRaise(true);
    copy_->setToolTip(QStringLiteral("Copy"));
    copy_->setIcon(MaterialIcons::icon(QStringLiteral("content_copy")));
    copy_->setIconSize(QSize(18, 18));
    // Held at the top, the button stays beside the first line when the command wraps over several.
    row->addWidget(copy_, 0, Qt::AlignTop);
    // Copies the stored command in full, whatever part of the label is selected. The copy is made
    // even where no notice host is found; then just the message is left out.
    connect(copy_, &QToolButton::clicked, this, [this] {
        QGuiApplication::clipboard()->setText(command_);
        if (NoticeHost* notices = NoticeHost::of(this))
            notices->show(QStringLiteral("Command copied"));
    });
}

QString ScriptHelpSheet::autoCaptionsCommand()
{
    // The address is in double quotes because some shells take its question mark for a wildcard.
    // This command and the one below differ in a single option, --write-auto-subs against
    // --write-subs, so a change to the rest belongs in both.
    return QStringLiteral("yt-dlp --write-auto-subs --sub-langs en --sub-format json3 --skip-download \"%1\"")
        .arg(watchAddress());
}

QString ScriptHelpSheet::humanCaptionsCommand()
{
    return QStringLiteral("yt-dlp --write-subs --sub-langs en --sub-format json3 --skip-download \"%1\"")
        .arg(watchAddress());
}

ScriptHelpSheet::ScriptHelpSheet(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("scriptHelpSheet"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content takes the scroll area's width, which lets the labels wrap to it instead of
    // keeping a width of their own.
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);

    // Made without a parent: setWidget() at the end hands it to the scroll area, which then owns
    // it and all the widgets created on it.
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 8, 24, 24);
    column->setSpacing(8);

    auto* heading = new QHBoxLayout;
    heading->setSpacing(12);
    heading->addWidget(iconLabel(QStringLiteral("description"), 24, content));
    auto* title = textLabel(QStringLiteral("Import a presenter’s script"), 22, false, content);
    title->setObjectName(QStringLiteral("scriptHelpTitle"));
    heading->addWidget(title, 1);
    column->addLayout(heading);
    column->addSpacing(4);

    column->addWidget(textLabel(
        QStringLiteral("Read a video’s spoken words as a timestamped script you can scroll, search and copy. "
                       "YouTube’s official API won’t give an app the captions of a video you don’t own — so, "
                       "just like chat replays, you download the captions yourself with a free tool, then "
                       "load the file here. It never leaves your device."),
        14, false, content));
    column->addSpacing(8);

    column->addWidget(
        textLabel(QStringLiteral("1 · Download the captions (once, on your computer)"), 16, true, content));
    column->addWidget(
        textLabel(QStringLiteral("Auto-generated captions (most videos have these):"), 12, false, content));
    // The list keeps the order on screen, automatic captions first and human-written ones second.
    // Its pointers do not own the blocks; content does.
    blocks_.append(new CommandBlock(autoCaptionsCommand(), content));
    column->addWidget(blocks_.last());
    column->addWidget(
        textLabel(QStringLiteral("Human-written captions (if the channel added them):"), 12, false, content));
    blocks_.append(new CommandBlock(humanCaptionsCommand(), content));
    column->addWidget(blocks_.last());
    column->addWidget(textLabel(
        QStringLiteral(
            "Change --sub-langs (e.g. fr, de) to pick a language; run with --list-subs first to see "
            "what a video offers. The .vtt and .srt formats work too — this importer reads them "
            "all."),
        12, false, content));
    column->addSpacing(8);

    column->addWidget(textLabel(QStringLiteral("2 · Load the file here"), 16, true, content));
    column->addWidget(textLabel(
        QStringLiteral("Pick the subtitle file you just downloaded (its name usually ends “.en.json3”, "
                       "“.en.srv3”, “.en.vtt” or “.srt”). The app only reads it locally."),
        12, false, content));

    choose_ = new QPushButton(QStringLiteral("Choose file…"), content);
    MaterialIcons::setButtonIcon(choose_, QStringLiteral("folder_open"));
    choose_->setObjectName(QStringLiteral("scriptChooseFile"));
    choose_->setMinimumHeight(40);
    choose_->setDefault(true);
    column->addWidget(choose_);
    // The enclosing sheet is looked up at the click, not at construction, when this widget may not
    // be in one yet. Outside a sheet the click does nothing.
    connect(choose_, &QPushButton::clicked, this, [this] {
        if (BottomSheet* sheet = BottomSheet::of(this))
            sheet->finish(true);
    });
    column->addSpacing(8);

    auto* info = new RaisedBox(content, 12);
    auto* infoRow = new QHBoxLayout(info);
    infoRow->setContentsMargins(12, 12, 12, 12);
    infoRow->setSpacing(12);
    // The icon stays at the first line of the wrapped text, which takes the rest of the width
    // through its stretch of 1.
    infoRow->addWidget(iconLabel(QStringLiteral("info"), 20, info), 0, Qt::AlignTop);
    infoRow->addWidget(
        textLabel(
            QStringLiteral("Why the manual step? A published app can’t pull captions from YouTube for a "
                           "video it doesn’t own. Running yt-dlp yourself, for your own use, is fine — so "
                           "this keeps the app compliant while still getting you the real script."),
            12, false, info),
        1);
    column->addWidget(info);
    // Takes up the spare height in a tall window, so the rows above stay together at the top.
    column->addStretch(1);
    // Set last, once the layout and its widgets are in place.
    scroll->setWidget(content);
}

} // namespace corvalis

#include "moc_script_help_sheet.cpp"
