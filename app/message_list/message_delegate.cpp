/*
 * Turns a message into a painted row, a height and a hit-test answer, all from one cached layout.
 * layoutFor() is the centre: sizeHint(), hitTest() and both ways of painting go through it.
 * paint() first tries paintPicture(), which shows or makes a stored image of the row, and falls
 * back to paintMessage(). Row heights are kept apart in heights_, which follows the model's
 * signals once trackRows() has run. Avatars load in the background, and avatarReady() tells the
 * view when a row can be painted again with its photo.
 */
#include "app/message_list/message_delegate.h"

#include "app/message_list/message_list_model.h"
#include "hollin_design/hollin_themes.h"
#include "platform/images/image_loader.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QToolTip>

#include <cmath>

namespace corvalis {

namespace {

// Counts pixmaps, one for each address and size; reaching it empties the whole map instead of
// picking one to drop.
constexpr qsizetype kMaxAvatars = 1000;

// The image is stretched to the square and clipped to its circle, leaving the corners transparent
// for the row behind.
QPixmap roundAvatar(const QImage& image, int size)
{
    QPixmap round(size, size);
    round.fill(Qt::transparent);
    QPainter p(&round);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(QRectF(0, 0, size, size));
    p.setClipPath(circle);
    p.drawImage(QRectF(0, 0, size, size), image);
    return round;
}

} // namespace

MessageDelegate::MessageDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
    , fonts_(std::make_unique<TileFonts>(1.0, QApplication::font()))
{
}

MessageDelegate::~MessageDelegate() = default;

void MessageDelegate::setCallbacks(TileCallbacks callbacks) { callbacks_ = std::move(callbacks); }

// Starts with each row unmeasured (-1). The slots below keep heights_ as long as the model's row
// list, which sizeHint() checks before it relies on an entry.
void MessageDelegate::trackRows(MessageListModel* model)
{
    tracked_ = model;
    heights_ = QList<int>(model->rowCount(), -1);
    connect(model, &QAbstractItemModel::rowsInserted, this,
        [this](const QModelIndex& parent, int first, int last) {
            // Only top-level rows have heights. Inserting rows 1 to 2 into {40, 52} gives {40, -1,
            // -1, 52}, so measured rows keep their value at their new place.
            if (!parent.isValid() && first <= heights_.size())
                heights_.insert(first, last - first + 1, -1);
        });
    connect(model, &QAbstractItemModel::rowsRemoved, this,
        [this](const QModelIndex& parent, int first, int last) {
            if (!parent.isValid() && last < heights_.size())
                heights_.remove(first, last - first + 1);
        });
    connect(model, &QAbstractItemModel::dataChanged, this,
        [this](const QModelIndex& from, const QModelIndex& to) {
            for (int row = from.row(); row <= to.row() && row < heights_.size(); ++row)
                heights_[row] = -1;
        });
    // After a reset, a new order or a move, a row number no longer tells which message was
    // measured there, so all heights go.
    auto forget = [this, model] { heights_ = QList<int>(model->rowCount(), -1); };
    connect(model, &QAbstractItemModel::modelReset, this, forget);
    connect(model, &QAbstractItemModel::layoutChanged, this, forget);
    connect(model, &QAbstractItemModel::rowsMoved, this, forget);
}

// Packs which callbacks are set into bits: an author tap and a flag toggle without a reply give 1
// | 4 = 5. Zoom is rounded to thousandths, so 1.25 becomes 1250 and compares exactly.
MessageDelegate::HeightStamp MessageDelegate::heightStamp(int width) const
{
    const quint32 flags = (callbacks_.onAuthorTap ? 1u : 0u) | (callbacks_.onReply ? 2u : 0u)
        | (callbacks_.onToggleFlag ? 4u : 0u);
    return { width, int(hollin::HollinThemes::current().mode), qRound(fonts_->zoom * 1000), termsGeneration_,
        flags };
}

void MessageDelegate::setExtraRows(ExtraRows rows) { extra_ = std::move(rows); }

void MessageDelegate::shareLayouts(std::shared_ptr<LayoutCache> cache)
{
    // A null cache is ignored, because the other methods dereference cache_ without a check.
    if (cache)
        cache_ = std::move(cache);
}

void MessageDelegate::setRowState(std::function<TileRowState(const ChatMessage&)> rowState)
{
    rowState_ = std::move(rowState);
}

TileRowState MessageDelegate::rowStateOf(const ChatMessage& message) const
{
    return rowState_ ? rowState_(message) : TileRowState {};
}

void MessageDelegate::setHighlightTerms(QStringList terms)
{
    if (terms == terms_)
        return;
    terms_ = std::move(terms);
    // The cache key holds no terms, so layouts made for the old ones would still be found;
    // clearing removes them, for the other lists of a shared cache too. The counter does the same
    // for the heights through heightStamp().
    ++termsGeneration_;
    cache_->clear();
}

// Layouts can stay, since their key includes the zoom. The fonts object is replaced, so a
// reference taken from fonts() or a pointer in earlier Inputs must not be kept across this call.
void MessageDelegate::setZoom(double zoom)
{
    if (qFuzzyCompare(zoom, fonts_->zoom))
        return;
    fonts_ = std::make_unique<TileFonts>(zoom, QApplication::font());
    avatars_.clear();
}

void MessageDelegate::setSelectionOf(
    std::function<std::optional<std::pair<int, int>>(const QString&)> selection)
{
    selection_ = std::move(selection);
}

// Null for an invalid index and for a proxy model, which callers take as a row they cannot handle.
const MessageListModel* MessageDelegate::modelOf(const QModelIndex& index)
{
    return qobject_cast<const MessageListModel*>(index.model());
}

ChatMessageTile::Inputs MessageDelegate::inputs() const
{
    const hollin::HollinTheme& theme = hollin::HollinThemes::current();
    ChatMessageTile::Inputs in;
    // Borrowed, not owned: these inputs are for use at once, before the zoom can change.
    in.fonts = fonts_.get();
    in.dark = theme.dark;
    in.colours = theme.colours;
    in.highlightTerms = terms_;
    in.hasAuthorTap = bool(callbacks_.onAuthorTap);
    in.hasReply = bool(callbacks_.onReply);
    in.hasToggleFlag = bool(callbacks_.onToggleFlag);
    return in;
}

LayoutCache::Key MessageDelegate::keyFor(const ChatMessage& message, int width) const
{
    return { message.id, width, int(hollin::HollinThemes::current().mode), qRound(fonts_->zoom * 1000) };
}

// The reference belongs to the cache and lasts until the entry is replaced or dropped, so use it
// before laying out other messages or invalidating this one.
const TileLayout& MessageDelegate::layoutFor(const ChatMessage& message, int width)
{
    // Every row asks on every layout pass of its list: the cached case reads only what the variant needs.
    ChatMessageTile::Inputs flags;
    flags.dark = hollin::HollinThemes::current().dark;
    flags.hasAuthorTap = bool(callbacks_.onAuthorTap);
    flags.hasReply = bool(callbacks_.onReply);
    flags.hasToggleFlag = bool(callbacks_.onToggleFlag);
    const TileRowState state = rowStateOf(message);
    LayoutCache::Key key = keyFor(message, width);
    // The key does not cover the row state or the callbacks; the variant does. On a mismatch the
    // insert below replaces the entry under the same key.
    if (const TileLayout* cached = cache_->find(key);
        cached && cached->variant == ChatMessageTile::variantOf(state, flags))
        return *cached;
    return *cache_->insert(std::move(key), ChatMessageTile::layout(message, state, width, inputs()));
}

TileHit MessageDelegate::hitTest(const ChatMessage& message, int width, QPoint local)
{
    // Extra rows have no tile layout, so the answer is given before one could be made and cached.
    if (isExtraRow(message))
        return { TilePart::tile, -1 };
    return ChatMessageTile::hitTest(layoutFor(message, width), local);
}

void MessageDelegate::invalidate(const QSet<QString>& ids) { cache_->remove(ids); }

// Returns null while the picture is not at hand, and starts a fetch. The pointer leads into
// avatars_ and is good only until that map next changes.
const QPixmap* MessageDelegate::avatar(const QString& url, int size)
{
    const QString key = url + QLatin1Char('@') + QString::number(size);
    if (const auto found = avatars_.constFind(key); found != avatars_.constEnd())
        return &found.value();
    if (const auto image = ImageLoader::instance().cached(QUrl(url)); image && !image->isNull()) {
        if (avatars_.size() >= kMaxAvatars)
            avatars_.clear();
        return &avatars_.insert(key, roundAvatar(*image, size)).value();
    }
    // Marked by address without the size, so one request serves each size in which the avatar is
    // drawn.
    if (!fetching_.contains(url))
        fetchAvatar(url);
    return nullptr;
}

void MessageDelegate::fetchAvatar(QString url)
{
    fetching_.insert(url);
    QPointer<MessageDelegate> self(this);
    // The lambda captures nothing and takes its values as parameters: those are copied into the
    // coroutine, while captures would die with the temporary lambda at the first suspension.
    [](QPointer<MessageDelegate> self, QString url) -> QCoro::Task<void> {
        const QImage image = co_await ImageLoader::instance().load(QUrl(url));
        if (!self)
            co_return;
        // A picture that failed stays marked, so the rows keep their letter instead of asking again on
        // every repaint (the loader remembers no failures).
        if (!image.isNull()) {
            // Unmarked before the signal, so a repaint that again misses the loader's cache can
            // start a new fetch.
            self->fetching_.remove(url);
            emit self->avatarReady(url);
        }
    }(self, std::move(url));
}

void MessageDelegate::paintMessage(QPainter& painter, const QRect& rect, const ChatMessage& message)
{
    const TileLayout& layout = layoutFor(message, rect.width());
    const ChatMessageTile::Inputs in = inputs();
    ChatMessageTile::Paint extras;
    if (layout.photoUrl)
        extras.photo = avatar(*layout.photoUrl, layout.avatar.width());
    if (selection_) {
        extras.selection = selection_(message.id);
        const QPalette palette = QApplication::palette();
        extras.selectionBackground = palette.color(QPalette::Highlight);
        extras.selectionText = palette.color(QPalette::HighlightedText);
    }
    ChatMessageTile::paint(painter, rect.topLeft(), layout, rowStateOf(message), in, extras);
    // Noted after painting, since painting is what makes the shaped texts being counted.
    cache_->notePainted(&layout);
}

void MessageDelegate::paint(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const MessageListModel* model = modelOf(index);
    if (!model || index.row() >= model->rowCount())
        return;
    const ChatMessage& message = model->messageAt(index.row());
    // A list that leaves its background to its rows (MessageListView) hands it over: a row drawn from its
    // picture covers its rectangle, any other is drawn over the background.
    const auto fill = [&] {
        if (option.backgroundBrush.style() != Qt::NoBrush)
            painter->fillRect(option.rect, option.backgroundBrush);
    };
    if (isExtraRow(message)) {
        fill();
        if (extra_.paint) {
            // The caller's function may change the pen, font or clip, which must not reach the
            // next row.
            painter->save();
            extra_.paint(*painter, option.rect, message, fonts_->zoom);
            painter->restore();
        }
        return;
    }
    // Qt declares paint() const, yet painting fills the layout, avatar and picture caches.
    auto* self = const_cast<MessageDelegate*>(this);
    if (self->paintPicture(*painter, option, message))
        return;
    fill();
    self->paintMessage(*painter, option.rect, message);
}

// Each test rules out a case where a stored picture could differ from direct drawing; an empty
// result sends the row to paintMessage().
std::optional<MessageDelegate::PictureTarget> MessageDelegate::pictureTarget(
    const QPainter& painter, const QStyleOptionViewItem& option) const
{
    // Only a raster image takes a picture's pixels one for one, and only where the row lands on whole
    // device pixels at a whole pixel ratio, painted plainly over the list's own solid background.
    if (option.state & QStyle::State_Selected || option.features & QStyleOptionViewItem::Alternate)
        return std::nullopt;
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    // The engine's device is asked because painter.device() can be the widget while the pixels
    // land in a backing image.
    QPaintEngine* engine = painter.paintEngine();
    if (!view || !engine || engine->type() != QPaintEngine::Raster || !engine->paintDevice()
        || engine->paintDevice()->devType() != QInternal::Image)
        return std::nullopt;
    const auto* target = static_cast<const QImage*>(engine->paintDevice());
    if (target->format() != QImage::Format_ARGB32_Premultiplied && target->format() != QImage::Format_RGB32)
        return std::nullopt;
    if (painter.opacity() != 1.0 || painter.compositionMode() != QPainter::CompositionMode_SourceOver)
        return std::nullopt;
    const QWidget* viewport = view->viewport();
    if (!viewport->autoFillBackground() || viewport->testAttribute(Qt::WA_StyleSheetTarget)
        || view->testAttribute(Qt::WA_StyleSheetTarget))
        return std::nullopt;
    // The picture is filled with a single colour, so a gradient, texture or see-through background
    // cannot be reproduced.
    const QBrush& background = viewport->palette().brush(viewport->backgroundRole());
    if (background.style() != Qt::SolidPattern || !background.isOpaque())
        return std::nullopt;
    // A ratio of 2 passes and 1.25 does not, as logical edges would then fall between device
    // pixels.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    if (ratio < 1 || ratio != std::floor(ratio))
        return std::nullopt;
    const QTransform t = painter.deviceTransform();
    // Moving is allowed, but the scale must be exactly the device's own: a painter scaled by 2 at
    // ratio 1 would resample the picture.
    if (t.type() > QTransform::TxScale || t.m11() != ratio || t.m22() != ratio)
        return std::nullopt;
    const QPointF origin = t.map(QPointF(option.rect.topLeft()));
    if (origin.x() != std::floor(origin.x()) || origin.y() != std::floor(origin.y()))
        return std::nullopt;
    return PictureTarget { target->format(), int(ratio), background.color().rgba() };
}

// Reuses the picture if everything it was drawn from still matches, otherwise draws a new one into
// pool memory. False means nothing was painted, and paint() must then fill and draw the row
// itself.
bool MessageDelegate::paintPicture(
    QPainter& painter, const QStyleOptionViewItem& option, const ChatMessage& message)
{
    const std::optional<PictureTarget> target = pictureTarget(painter, option);
    if (!target)
        return false;
    // A selection is drawn over the text while it is made; such rows are drawn as they are.
    if (selection_ && selection_(message.id))
        return false;
    const TileLayout& layout = layoutFor(message, option.rect.width());
    const QSize size = QSize(layout.width, layout.height) * target->ratio;
    // Four bytes a pixel: a 600 by 80 row at ratio 2 is 1200 by 160 and needs 768000 bytes.
    if (size.isEmpty() || !cache_->picturesFit(qsizetype(size.width()) * size.height() * 4))
        return false;

    const ChatMessageTile::Inputs in = inputs();
    // Must come before layout.picture is read, because a change of colours drops the pictures and
    // would leave that pointer dangling.
    cache_->followPictureLook(in.colours, in.dark);
    const TileRowState state = rowStateOf(message);
    const QPixmap* photo = layout.photoUrl ? avatar(*layout.photoUrl, layout.avatar.width()) : nullptr;
    const bool hasPhoto = photo && !photo->isNull();
    TileLayout::Picture* picture = layout.picture.get();
    // The photo flag makes a row drawn with its letter go out of date once the avatar has arrived.
    if (!picture || picture->image.size() != size || picture->image.devicePixelRatio() != target->ratio
        || picture->state != state || picture->photo != hasPhoto
        || picture->background != target->background) {
        // Drawn exactly as the row is drawn straight onto the list: over the same background, in the same
        // format, at the same ratio.
        layout.dropPicture();
        // The outdated picture was dropped first, so its room in the pool can serve the new one.
        QImage image = cache_->newPicture(size, target->format);
        if (image.isNull()) {
            // Told on failure too, so the bytes of the dropped picture leave the count.
            cache_->notePicture(&layout);
            return false;
        }
        // Set before painting, so the tile draws in logical coordinates and fills the larger
        // image.
        image.setDevicePixelRatio(target->ratio);
        image.fill(QColor::fromRgba(target->background));
        {
            // The inner scope ends this painter before the image is reinterpreted and moved.
            QPainter p(&image);
            ChatMessageTile::Paint extras;
            extras.photo = hasPhoto ? photo : nullptr;
            ChatMessageTile::paint(p, QPoint(0, 0), layout, state, in, extras);
        }
        // The picture holds what its shaped short texts would draw; another state draws them again.
        layout.dropPainted();
        // Opaque throughout, so the same bytes blit as an image without alpha: a copy, not a blend.
        if (image.format() == QImage::Format_ARGB32_Premultiplied)
            image.reinterpretAsFormat(QImage::Format_RGB32);
        layout.picture = std::make_unique<TileLayout::Picture>(
            TileLayout::Picture { std::move(image), state, hasPhoto, target->background });
        picture = layout.picture.get();
    }
    painter.drawImage(option.rect.topLeft(), picture->image);
    // A reused picture is noted as well, which keeps rows still being shown from becoming the next
    // to drop.
    cache_->notePicture(&layout);
    return true;
}

QSize MessageDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const MessageListModel* model = modelOf(index);
    if (!model || index.row() >= model->rowCount())
        return {};
    // A list lays its rows out at the width of its viewport.
    int width = option.rect.width();
    if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget))
        width = view->viewport()->width();
    // A view may ask before it has a width; 300 gives the layout something usable until then.
    if (width <= 0)
        width = 300;
    auto* self = const_cast<MessageDelegate*>(this);
    const int row = index.row();
    const ChatMessage& message = model->messageAt(row);
    // Rows the caller draws itself are measured by the caller every time.
    if (isExtraRow(message))
        return { width, extra_.height ? extra_.height(message, width, fonts_->zoom) : 0 };
    // The view may ask while a row signal is still being delivered: 50 heights against 52 rows do
    // not line up, so the height then comes from the layout and is not stored.
    const bool tracked = model == tracked_ && heights_.size() == model->rowCount();
    if (tracked) {
        // A row's state (flag, star, role) never changes its height, so a measured row stays measured
        // until its message, the width or the look changes.
        const HeightStamp stamp = heightStamp(width);
        // One width for all rows: going from 600 to 580 clears every height, and each row is
        // measured again when asked.
        if (stamp != heightsStamp_) {
            self->heightsStamp_ = stamp;
            self->heights_.fill(-1);
        } else if (heights_.at(row) >= 0) {
            return { width, heights_.at(row) };
        }
    }
    const int height = self->layoutFor(message, width).height;
    if (tracked)
        self->heights_[row] = height;
    return { width, height };
}

bool MessageDelegate::helpEvent(
    QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    const MessageListModel* model = modelOf(index);
    // Other events, and rows of another kind of model, get Qt's usual handling.
    if (!event || !view || !model || event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const ChatMessage& message = model->messageAt(index.row());
    if (isExtraRow(message)) {
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    // The event position is in viewport coordinates and the hit test wants the row's own: y 150 in
    // a row starting at 120 becomes 30.
    const TileHit hit = hitTest(message, option.rect.width(), event->pos() - option.rect.topLeft());
    if (hit.part == TilePart::replyButton) {
        QToolTip::showText(
            event->globalPos(), ChatMessageTile::replyTooltip(message, bool(callbacks_.onReply)), view);
        return true;
    }
    // Elsewhere in the row a tip left from the button is taken down. Returning true still marks
    // the event as handled, so no default tooltip appears.
    QToolTip::hideText();
    event->ignore();
    return true;
}

} // namespace corvalis

#include "moc_message_delegate.cpp"
