#pragma once

#include "hollin_design/hollin_themes.h"

#include <QAbstractButton>
#include <QFrame>
#include <QRgb>
#include <QString>
#include <QWidget>

class QHBoxLayout;
class QLabel;

namespace hollin {
class HollinButton;
class HollinIcon;
} // namespace hollin

namespace corvalis {

class ProgressRing;

// The orange of a flagged comment, as the message tile draws its flag.
inline constexpr QRgb kFlagOrange = 0xFFFF9800;

// The header's "Pertinent comments" button: an outlined, uncoloured flag while nothing is flagged; a
// filled orange flag with an orange badge holding the count (white, bold) otherwise.
class CommentsFlaggedButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CommentsFlaggedButton(QWidget* parent = nullptr);
    void setCount(int count);
    int count() const { return count_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    int count_ = 0;
    bool hovered_ = false;
};

// A full-width strip in two colour roles with an icon and a text, and room for a trailing widget.
class CommentsStrip : public QFrame {
    Q_OBJECT
public:
    CommentsStrip(const QString& icon, hollin::ColourRole background, hollin::ColourRole content,
        QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const;
    QLabel* textLabel() const { return text_; }
    void addTrailing(QWidget* widget);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    hollin::ColourRole background_;
    QLabel* text_ = nullptr;
    QHBoxLayout* row_ = nullptr;
};

// The banner over the columns while comments are shown: how many are in, whether more are coming, and
// "Load the rest" (or a disabled "All loaded").
class CommentsBanner : public CommentsStrip {
    Q_OBJECT
public:
    explicit CommentsBanner(QWidget* parent = nullptr);
    void setState(bool loading, bool moreToLoad, qsizetype count);

    ProgressRing* progress() const { return progress_; }
    hollin::HollinButton* loadButton() const { return load_; }

signals:
    void loadRestRequested();

private:
    ProgressRing* progress_ = nullptr;
    hollin::HollinButton* load_ = nullptr;
};

// The centred view of a state without columns: an icon, a title and a text.
class CommentsMessage : public QWidget {
    Q_OBJECT
public:
    CommentsMessage(const QString& icon, hollin::ColourRole iconRole, QWidget* parent = nullptr);
    void setTexts(const QString& title, const QString& body);
    QLabel* titleLabel() const { return title_; }
    QLabel* bodyLabel() const { return body_; }

private:
    QLabel* title_ = nullptr;
    QLabel* body_ = nullptr;
};

} // namespace corvalis
