/*
 * Lays out the help sheet that explains how to get a live-chat replay with a command-line tool and
 * load the resulting file. The page is one scrolling column of wrapped paragraphs, with a command
 * block in the middle and a button for choosing the file. Two actions leave it: Copy puts the
 * command on the clipboard, and the button finishes the enclosing bottom sheet with true. No file
 * is picked or read here; that is left to whoever receives the sheet's result.
 */
#include "app/features/watch/idle/replay_help_sheet.h"

#include "app/features/watch/video/watch_address.h"
#include "hollin_design/hollin_button.h"
#include "hollin_design/hollin_icon.h"
#include "hollin_design/hollin_icon_button.h"
#include "hollin_design/hollin_metrics.h"
#include "hollin_design/hollin_themes.h"
#include "platform/ui/bottom_sheet.h"
#include "platform/ui/notice_host.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvalis {

namespace {

// Makes a wrapping plain-text label owned by the given parent. The caller still has to add it to a
// layout, since the parent alone gives it no place.
QLabel* paragraph(const QString& text, hollin::TypeRole type, hollin::ColourRole colour, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    hollin::setType(label, type);
    hollin::setTextRole(label, colour);
    return label;
}

// A rounded panel on the muted surface, for the info box.
class InfoPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // With no outline to draw, the panel fills its whole rectangle and needs none of the
    // half-pixel inset used by ReplayCommandBlock.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), hollin::dpF(12), hollin::dpF(12));
        painter.fillPath(path, hollin::role(hollin::ColourRole::surfaceContainerHighest));
    }
};

} // namespace

ReplayCommandBlock::ReplayCommandBlock(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("replayCommandBlock"));
    auto* row = new QHBoxLayout(this);
    hollin::setMargins(row, 12, 8, 4, 8);
    hollin::setSpacing(row, 8);

    label_ = new QLabel(this);
    // Rich text makes the label read its text as HTML, so whatever is put in it must be escaped
    // first, including the quotes round the address.
    label_->setTextFormat(Qt::RichText);
    label_->setWordWrap(true);
    label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The command's length must not set the sheet's minimum width; the label takes the width it is
    // given and wraps inside it.
    label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    hollin::setTextRole(label_, hollin::ColourRole::onSurface);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The size is set in pixels, through the dp helper, in place of the system font's own size.
    mono.setPixelSize(hollin::dp(12.5));
    label_->setFont(mono);
    // Rich text only for the line height; the command itself is escaped.
    label_->setText(
        QStringLiteral("<div style=\"line-height:140%\">%1</div>").arg(command().toHtmlEscaped()));
    row->addWidget(label_, 1);

    copy_ = new hollin::HollinIconButton(QStringLiteral("content_copy"), QStringLiteral("Copy"), this);
    copy_->setObjectName(QStringLiteral("replayCommandCopy"));
    // Aligned to the top so that the button stays beside the first line when the command wraps
    // over several.
    row->addWidget(copy_, 0, Qt::AlignTop);
    connect(copy_, &QAbstractButton::clicked, this, [this] {
        // Copies from command() and not from the label, whose text carries the div and the
        // escapes: a quote is &quot; there but a plain quote on the clipboard.
        QGuiApplication::clipboard()->setText(command());
        // The notice is only a confirmation. Where no host is found for this widget, the copy has
        // still been made and nothing is shown.
        if (NoticeHost* notices = NoticeHost::of(this))
            notices->show(QStringLiteral("Command copied"));
    });
}

// Single source for both the displayed and the copied text, so the two can't drift apart. VIDEO_ID
// is a placeholder for the user to replace with the id of the ended stream.
QString ReplayCommandBlock::command()
{
    // The double quotes keep a shell from acting on characters such as ? and & in the address, and
    // full encoding leaves no space or bare quote in it that could end the argument early.
    return QStringLiteral("yt-dlp --write-subs --sub-langs live_chat --skip-download \"%1\"")
        .arg(watchPageUrl(QStringLiteral("VIDEO_ID")).toString(QUrl::FullyEncoded));
}

void ReplayCommandBlock::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Inset by half a pixel so that the 1-wide outline, centred on the path, falls wholly inside
    // the widget.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), hollin::dpF(8), hollin::dpF(8));
    painter.fillPath(path, hollin::role(hollin::ColourRole::surfaceContainerHighest));
    painter.setPen(QPen(hollin::role(hollin::ColourRole::outlineVariant), 1));
    painter.drawPath(path);
}

ReplayHelpSheet::ReplayHelpSheet(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("replayHelpSheet"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the content follow the viewport's width, which is what makes the paragraphs wrap. With
    // that, sideways scrolling has no use and its bar is off; text that grows taller is reached by
    // scrolling down.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);

    // Created without a parent, as the scroll area takes ownership in setWidget() at the end.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("replayHelpContent"));
    auto* column = new QVBoxLayout(content);
    hollin::setMargins(column, 24, 8, 24, 24);
    hollin::setSpacing(column, 8);
    using hollin::ColourRole;
    using hollin::TypeRole;

    auto* heading = new QHBoxLayout;
    hollin::setSpacing(heading, 12);
    heading->addWidget(new hollin::HollinIcon(QStringLiteral("download"), 28, ColourRole::primary, content));
    auto* title = paragraph(
        QStringLiteral("Import a live-chat replay"), TypeRole::headlineSmall, ColourRole::onSurface, content);
    title->setObjectName(QStringLiteral("replayHelpTitle"));
    // The stretch lets a long title wrap in the space beside the icon.
    heading->addWidget(title, 1);
    column->addLayout(heading);
    hollin::addGap(column, 4);

    column->addWidget(paragraph(
        QStringLiteral(
            "YouTube’s official API doesn’t provide the live-chat replay of an ended stream — so the "
            "app can’t fetch it for you (doing so would break YouTube’s rules). But you can "
            "download it yourself with a free personal tool, then load that file here to filter, "
            "thread and sort it just like a live chat."),
        TypeRole::bodyMedium, ColourRole::onSurface, content));
    hollin::addGap(column, 8);

    column->addWidget(paragraph(QStringLiteral("1 · Download the replay (once, on your computer)"),
        TypeRole::titleMedium, ColourRole::onSurface, content));
    column->addWidget(paragraph(QStringLiteral("Easiest — yt-dlp (grabs only the chat, not the video):"),
        TypeRole::bodySmall, ColourRole::onSurfaceVariant, content));
    // Kept as a member, unlike the paragraphs around it, which are only reached through their
    // parent.
    block_ = new ReplayCommandBlock(content);
    column->addWidget(block_);
    column->addWidget(paragraph(
        QStringLiteral("That writes a file ending in “.live_chat.json” next to where you ran it. "
                       "(Alternatively, “chat_downloader URL -o chat.json” also works — this importer reads "
                       "both.)"),
        TypeRole::bodySmall, ColourRole::onSurfaceVariant, content));
    hollin::addGap(column, 8);

    column->addWidget(paragraph(
        QStringLiteral("2 · Load the file here"), TypeRole::titleMedium, ColourRole::onSurface, content));
    column->addWidget(
        paragraph(QStringLiteral("Pick the .json (or .live_chat.json) file you just downloaded. "
                                 "It never leaves your device — the app only reads it locally."),
            TypeRole::bodySmall, ColourRole::onSurfaceVariant, content));

    auto* choose = new hollin::HollinButton(
        QStringLiteral("Choose file…"), hollin::HollinButton::Variant::filled, content);
    choose->setIconName(QStringLiteral("folder_open"));
    choose->setObjectName(QStringLiteral("replayChooseFile"));
    choose->setDefault(true);
    choose_ = choose;
    // Left alignment keeps the button at its own width instead of stretching it across the column.
    column->addWidget(choose_, 0, Qt::AlignLeft);
    // The sheet is looked up at the time of the click, so this widget can be built before it is
    // placed in one. Outside a bottom sheet the click does nothing.
    connect(choose_, &QPushButton::clicked, this, [this] {
        if (BottomSheet* sheet = BottomSheet::of(this))
            sheet->finish(true);
    });
    hollin::addGap(column, 8);

    auto* info = new InfoPanel(content);
    auto* infoRow = new QHBoxLayout(info);
    hollin::setMargins(infoRow, 12);
    hollin::setSpacing(infoRow, 12);
    // Top alignment holds the icon level with the first line of the text, which usually wraps over
    // several.
    infoRow->addWidget(new hollin::HollinIcon(QStringLiteral("info"), 20, ColourRole::onSurfaceVariant, info),
        0, Qt::AlignTop);
    infoRow->addWidget(
        paragraph(
            QStringLiteral("Why the manual step? A published app isn’t allowed to pull chat replay from "
                           "YouTube. Running yt-dlp yourself, for your own use, is fine — so this keeps "
                           "the app compliant while still getting you the real chat history."),
            TypeRole::bodySmall, ColourRole::onSurfaceVariant, info),
        1);
    column->addWidget(info);
    // Takes up spare height when the viewport is taller than the content, so the paragraphs stay
    // packed at the top.
    column->addStretch(1);
    // Comes last because QScrollArea expects the widget's layout to be in place already; a layout
    // added afterwards would leave the content unseen.
    scroll->setWidget(content);
}

} // namespace corvalis

#include "moc_replay_help_sheet.cpp"
