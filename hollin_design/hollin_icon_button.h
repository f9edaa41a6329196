#pragma once

#include "hollin_design/hollin_themes.h"

#include <QAbstractButton>

namespace hollin {

// A 40 × 40 icon button with a round state layer; the icon (24) is on-surface-variant unless given another
// role. The tooltip says what it does, and is its accessible name.
//
//     auto* help = new HollinIconButton(QStringLiteral("help"), QStringLiteral("Help"), this);
//     connect(help, &QAbstractButton::clicked, this, &MyScreen::showHelp);
class HollinIconButton : public QAbstractButton {
    Q_OBJECT
public:
    HollinIconButton(const QString& iconName, const QString& tooltip, QWidget* parent = nullptr);

    void setIconName(const QString& name);
    QString iconName() const { return iconName_; }
    void setRole(ColourRole role);
    ColourRole role() const { return role_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QString iconName_;
    ColourRole role_ = ColourRole::onSurfaceVariant;
    bool hovered_ = false;
    bool keyboardFocus_ = false; // the focus layer shows for focus reached by the keyboard only
};

} // namespace hollin
