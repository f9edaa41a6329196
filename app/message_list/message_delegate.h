#pragma once

#include "app/message_list/chat_message_tile.h"
#include "app/message_list/layout_cache.h"

#include <QHash>
#include <QPixmap>
#include <QSet>
#include <QStyledItemDelegate>

#include <functional>
#include <memory>
#include <optional>

namespace corvalis {

class MessageListModel;

// Rows of a list that are not messages but lines of their own between them (a thread's "3 replies"
// toggle). They ride in the list's model as records that carry an id no message has and what the row
// shows, so the list diffs them with the messages by id; the caller says which rows they are, how high
// they stand, how they are drawn and what a click on them does. They take no part in text selection,
// the layout cache or the tile's callbacks.
struct ExtraRows {
    std::function<bool(const ChatMessage&)> owns;
    // At the list's zoom (the delegate's fonts scale by it).
    std::function<int(const ChatMessage&, int width, double zoom)> height;
    std::function<void(QPainter&, const QRect&, const ChatMessage&, double zoom)> paint;
    std::function<void(const ChatMessage&)> onTap;
};

// The one painter of message rows. It draws the rows of a MessageListModel (the model itself, not a proxy)
// as ChatMessageTiles: each message is laid out once per width, theme and zoom into the LayoutCache, and
// painting, size hints and hit tests all read that layout.
//
// A list repaints its rows far more often than they change, and the cells of a dashboard show many of the
// same rows: a row drawn onto a list's own solid background is kept as a picture beside its layout and
// shown from it while nothing it was drawn from changes (see TileLayout::picture; the cache bounds their
// bytes). Rows with a text selection, and painters a picture would not match pixel for pixel, are drawn
// directly.
//
// The caller gives the callbacks (TileCallbacks), the per-row state (flag, watched, role) and the highlight
// terms. Avatars come from the app's ImageLoader; when one arrives the delegate emits avatarReady() and the
// view repaints the rows that show it.
class MessageDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit MessageDelegate(QObject* parent = nullptr);
    ~MessageDelegate() override;

    void setCallbacks(TileCallbacks callbacks);
    const TileCallbacks& callbacks() const { return callbacks_; }
    // The caller's rows that are not messages; none by default.
    void setExtraRows(ExtraRows rows);
    const ExtraRows& extraRows() const { return extra_; }
    bool isExtraRow(const ChatMessage& message) const { return extra_.owns && extra_.owns(message); }
    // Asked for every row drawn; without it every row is unflagged, not watched, its role derived.
    void setRowState(std::function<TileRowState(const ChatMessage&)> rowState);
    TileRowState rowStateOf(const ChatMessage& message) const;
    // Terms to highlight in every row's text; the rows are laid out again.
    void setHighlightTerms(QStringList terms);
    const QStringList& highlightTerms() const { return terms_; }
    // The app-wide zoom: fonts and metrics scale by it.
    void setZoom(double zoom);
    double zoom() const { return fonts_->zoom; }
    const TileFonts& fonts() const { return *fonts_; }

    // The layout of a message at a row width, from the cache or made now.
    const TileLayout& layoutFor(const ChatMessage& message, int width);
    TileHit hitTest(const ChatMessage& message, int width, QPoint local);
    // Drops the layouts of messages whose content changed.
    void invalidate(const QSet<QString>& ids);
    LayoutCache& cache() { return *cache_; }
    // Lists that show the same messages at the same width with the same highlight terms and callbacks (the
    // cells of one dashboard) can share one cache: each message is then laid out once, not once per list.
    void shareLayouts(std::shared_ptr<LayoutCache> cache);
    const std::shared_ptr<LayoutCache>& layoutCache() const { return cache_; }

    // Selected characters of a row's text, for painting; the view that owns the selection sets it.
    void setSelectionOf(std::function<std::optional<std::pair<int, int>>(const QString& id)> selection);

    void paint(
        QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;

    // Paints one message into `rect` as a row of the list would; for benchmarks and other painters.
    void paintMessage(QPainter& painter, const QRect& rect, const ChatMessage& message);

    static const MessageListModel* modelOf(const QModelIndex& index);

    // Keeps each row's height beside the model's rows, so a list laid out again after rows came and went
    // asks its cache only for the new rows. The heights follow the model's row signals.
    void trackRows(MessageListModel* model);

signals:
    void avatarReady(const QString& url);

private:
    // Where a row may be shown from its picture (TileLayout::picture): the device's format and pixel ratio
    // and the list's background under the row.
    struct PictureTarget {
        QImage::Format format;
        int ratio;
        QRgb background;
    };
    std::optional<PictureTarget> pictureTarget(
        const QPainter& painter, const QStyleOptionViewItem& option) const;
    // Shows the row from its picture, drawing the picture first when it is missing or out of date; false when
    // the row must be drawn directly.
    bool paintPicture(QPainter& painter, const QStyleOptionViewItem& option, const ChatMessage& message);
    ChatMessageTile::Inputs inputs() const;
    LayoutCache::Key keyFor(const ChatMessage& message, int width) const;
    const QPixmap* avatar(const QString& url, int size);
    void fetchAvatar(QString url);

    TileCallbacks callbacks_;
    ExtraRows extra_;
    std::function<TileRowState(const ChatMessage&)> rowState_;
    std::function<std::optional<std::pair<int, int>>(const QString&)> selection_;
    QStringList terms_;
    std::unique_ptr<TileFonts> fonts_;
    std::shared_ptr<LayoutCache> cache_ = std::make_shared<LayoutCache>();
    QHash<QString, QPixmap> avatars_; // round, at the tile's size
    // What every row height was measured under; another width, theme, zoom, set of terms or callbacks
    // drops them all.
    struct HeightStamp {
        int width = -1;
        int theme = -1;
        int zoomPermille = 0;
        quint64 terms = 0;
        quint32 flags = 0;
        bool operator==(const HeightStamp&) const = default;
    };
    HeightStamp heightStamp(int width) const;
    QList<int> heights_; // per model row; -1 not measured
    HeightStamp heightsStamp_;
    quint64 termsGeneration_ = 0;
    const MessageListModel* tracked_ = nullptr;
    QSet<QString> fetching_;
};

} // namespace corvalis
