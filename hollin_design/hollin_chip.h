#pragma once

#include <QAbstractButton>

namespace hollin {

// A Material filter (checkable) or assist chip: 32 high, corners of 8, a 14 px medium label; outlined when
// off, on the secondary container with a check mark when selected.
//
//     auto* chip = new HollinChip(QStringLiteral("questions"), this);
//     chip->setCheckable(true);
//     connect(chip, &QAbstractButton::toggled, this, &MyBar::toggleTopic);
class HollinChip : public QAbstractButton {
    Q_OBJECT
public:
    explicit HollinChip(const QString& text, QWidget* parent = nullptr);

    // A Material icon before the label when not selected; empty for none.
    void setIconName(const QString& name);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool showsLeadingIcon() const;

    QString iconName_;
    bool hovered_ = false;
    bool keyboardFocus_ = false; // the focus layer shows for focus reached by the keyboard only
};

} // namespace hollin
