#pragma once

#include "app/core/nav/nav_destination.h"

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QScrollArea;
class QVariantAnimation;
class QVBoxLayout;

namespace corvalis {

class KeyValueStore;

// One destination of the rail: its icon over (collapsed) or beside (pinned) its label, on a rounded
// highlight while it is the current one. The current tile ignores taps.
class RailTile : public QAbstractButton {
    Q_OBJECT
public:
    RailTile(NavDestination destination, bool pinned, bool selected, QWidget* parent = nullptr);

    NavDestination destination() const { return destination_; }
    bool isSelected() const { return selected_; }
    bool isPinned() const { return pinned_; }
    // The label's lines as drawn: one when pinned, at most two when collapsed, cut with an ellipsis.
    QStringList labelLines() const;
    QFont labelFont() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QRect box() const;

    NavDestination destination_;
    bool pinned_;
    bool selected_;
    bool hovered_ = false;
};

// A section's title in upper case. In the pinned rail it carries a chevron that turns sideways while the
// section is folded, and a tap folds or unfolds it; in the collapsed rail it is a plain centred title.
class RailSectionHeader : public QAbstractButton {
    Q_OBJECT
public:
    RailSectionHeader(const QString& title, bool pinned, bool folded, QWidget* parent = nullptr);

    const QString& title() const { return title_; }
    bool isFolded() const { return folded_; }
    void setFolded(bool folded);
    // The chevron's turn in degrees: 0 open, -90 folded (in between while it turns).
    qreal chevronAngle() const { return angle_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont titleFont() const;

    QString title_;
    bool pinned_;
    bool folded_;
    qreal angle_;
    QVariantAnimation* turn_ = nullptr;
};

// The sectioned side rail: 208 wide when pinned, 84 when collapsed, scrolling vertically. Folding applies
// to the pinned rail only; the folded sections are remembered on the device.
class SectionedRail : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPinnedWidth = 208;
    static constexpr int kCollapsedWidth = 84;
    static constexpr auto kFoldedKey = "crv_nav_sections_collapsed";

    // Restores the folded sections from `store` (none when absent or unreadable).
    explicit SectionedRail(KeyValueStore* store, QWidget* parent = nullptr);

    void setState(std::optional<NavDestination> current, bool pinned, const QList<NavSection>& sections);
    // Runs when a tile other than the current one is tapped.
    void setOnSelect(std::function<void(NavDestination)> onSelect) { onSelect_ = std::move(onSelect); }

    bool isPinned() const { return pinned_; }
    QStringList foldedTitles() const { return folded_; }
    void toggle(const QString& title);

    QList<RailTile*> tiles() const;
    RailTile* tile(NavDestination destination) const;
    QList<RailSectionHeader*> headers() const;
    RailSectionHeader* header(const QString& title) const;

private:
    void rebuild();
    void persist();

    KeyValueStore* store_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QPointer<QWidget> content_;
    std::function<void(NavDestination)> onSelect_;
    std::optional<NavDestination> current_;
    bool pinned_ = true;
    QList<NavSection> sections_;
    QStringList folded_;
    bool built_ = false;
};

} // namespace corvalis
