#pragma once

#include "hollin_design/hollin_themes.h"

#include <QWidget>

namespace hollin {

// A Material icon in a colour role, at a size that follows the zoom: the icon beside a text, in an empty
// state, on a start page.
//
//     auto* icon = new HollinIcon(QStringLiteral("forum"), 64, ColourRole::primary, this);
class HollinIcon : public QWidget {
    Q_OBJECT
public:
    explicit HollinIcon(QString name, int size = 24, ColourRole role = ColourRole::onSurfaceVariant,
        QWidget* parent = nullptr);

    void setIconName(const QString& name);
    void setRole(ColourRole role);
    // A fixed colour in place of the role, where a screen's design names one; an invalid colour gives the
    // role back.
    void setColour(const QColor& colour);
    // The size at 100 % zoom.
    void setIconSize(int size);

    QString iconName() const { return name_; }
    ColourRole role() const { return role_; }
    int iconSize() const { return size_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString name_;
    int size_;
    ColourRole role_;
    QColor colour_;
};

} // namespace hollin
