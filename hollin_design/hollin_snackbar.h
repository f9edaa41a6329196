#pragma once

#include <QFrame>

class QLabel;

namespace hollin {

class HollinButton;
class HollinIconButton;

// The Material snackbar: one or two lines of text on the inverse surface, with an optional action (in the
// inverse primary) and close button, on a card with small rounded corners. The notice host places it
// (platform/ui/notice_host.h); screens send notices through the host rather than making snackbars.
class HollinSnackbar : public QFrame {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 560;
    static constexpr int kInset = 16;

    explicit HollinSnackbar(QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const;
    // An empty label hides the action.
    void setAction(const QString& label);
    void setClosable(bool closable);

    QLabel* textLabel() const { return text_; }
    HollinButton* actionButton() const { return action_; }
    HollinIconButton* closeButton() const { return close_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

signals:
    void actionTriggered();
    void closeRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* text_ = nullptr;
    HollinButton* action_ = nullptr;
    HollinIconButton* close_ = nullptr;
};

} // namespace hollin
