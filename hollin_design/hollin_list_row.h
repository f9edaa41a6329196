#pragma once

#include "hollin_design/hollin_themes.h"

#include <QAbstractButton>

#include <optional>

class QHBoxLayout;
class QLabel;

namespace hollin {

class HollinIcon;

// A Material list item: an optional leading icon (24, on-surface-variant), a headline (body large) over
// optional supporting text (body medium, on-surface-variant), and an optional trailing control or chevron;
// 56 high with one line, 72 with two, taller when the texts wrap (its height follows its width, so a
// narrow window never cuts a line). The whole row is one button.
//
//     auto* row = new HollinListRow(QStringLiteral("Watch lists"),
//         QStringLiteral("Create and manage your saved lists of people"), this);
//     row->setLeadingIcon(QStringLiteral("list"));
//     row->setChevron(true);
//     connect(row, &QAbstractButton::clicked, this, &MyScreen::openWatchLists);
class HollinListRow : public QAbstractButton {
    Q_OBJECT
public:
    explicit HollinListRow(
        const QString& headline, const QString& supporting = {}, QWidget* parent = nullptr);

    void setHeadline(const QString& text);
    void setSupportingText(const QString& text);
    // A Material icon before the texts, in `role` (on-surface-variant when none).
    void setLeadingIcon(const QString& name, std::optional<ColourRole> role = std::nullopt);
    void setLeading(QWidget* widget);
    void setTrailing(QWidget* widget);
    void setChevron(bool shown);

    QLabel* headlineLabel() const { return headline_; }
    QLabel* supportingLabel() const { return supporting_; }
    HollinIcon* leadingIcon() const { return icon_; }
    QWidget* trailing() const { return trailing_; }
    bool hasChevron() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    int minimumRowHeight() const;
    void updateMinimumHeight();

    QHBoxLayout* row_ = nullptr;
    HollinIcon* icon_ = nullptr;
    QLabel* headline_ = nullptr;
    QLabel* supporting_ = nullptr;
    HollinIcon* chevron_ = nullptr;
    QWidget* trailing_ = nullptr;
    bool hovered_ = false;
    bool keyboardFocus_ = false; // the focus layer shows for focus reached by the keyboard only
};

} // namespace hollin
