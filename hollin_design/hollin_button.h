#pragma once

#include "hollin_design/hollin_themes.h"

#include <QPointer>
#include <QPushButton>

#include <optional>

namespace hollin {

// The Material button: a pill 40 high (the older and the high-contrast looks use their own corners and
// border), a 14 px medium label, an optional 18 px icon before it, and the hover, focus, pressed and
// disabled states. Colours come from the current look's roles when it paints.
//
//     auto* save = new HollinButton(QStringLiteral("Save"), HollinButton::Variant::filled, this);
//     connect(save, &QPushButton::clicked, this, &MyScreen::save);
//     auto* cancel = new HollinButton(QStringLiteral("Cancel"), HollinButton::Variant::text, this);
//     auto* signIn = new HollinButton(QStringLiteral("Sign in with Google"));
//     signIn->setIconName(QStringLiteral("login"));
//
// While an action runs, corvalis::setBusy(button, true) (platform/ui/busy_button.h) shows a progress ring.
class HollinButton : public QPushButton {
    Q_OBJECT
public:
    enum class Variant { filled, tonal, outlined, text };

    // `text` is shown as written, an "&" included; a text set later with setText() reads a lone "&" as a
    // keyboard mnemonic, as every button's does (hollin::mnemonicFree).
    explicit HollinButton(const QString& text, Variant variant = Variant::filled, QWidget* parent = nullptr);

    Variant variant() const { return variant_; }
    void setVariant(Variant variant);
    // A Material icon name; empty for none.
    void setIconName(const QString& name);
    QString iconName() const { return iconName_; }
    // A widget shown where the icon goes (a progress ring while the button's action runs); the button
    // takes it over. None removes and deletes the one shown.
    void setLeadingWidget(QWidget* widget);
    QWidget* leadingWidget() const { return leading_; }
    // Reads in the error roles: for an action that deletes or removes.
    void setDestructive(bool destructive);
    bool isDestructive() const { return destructive_; }
    // Draws the label (and, when filled, the container) in these roles instead of the variant's: a text
    // button on an inverse surface takes the inverse primary.
    void setContentRole(std::optional<ColourRole> role);

    // The label as painted now: the text without its shortcut marks, cut with an ellipsis when the
    // button is too narrow for it.
    QString shownLabel() const;
    // The colours as painted now.
    QColor containerColour() const;
    QColor contentColour() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QFont labelFont() const;
    int horizontalPadding() const;
    bool hasLeading() const;
    // Where the icon (or the leading widget) goes, and where the label starts.
    QRect leadingBox(QString* label = nullptr, int* labelX = nullptr) const;
    void placeLeading();

    Variant variant_;
    QString iconName_;
    bool destructive_ = false;
    bool hovered_ = false;
    bool keyboardFocus_ = false; // the focus layer shows for focus reached by the keyboard only
    std::optional<ColourRole> contentRole_;
    QPointer<QWidget> leading_;
};

} // namespace hollin
