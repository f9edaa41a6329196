#pragma once

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QString>

#include <functional>

namespace corvalis::patterns {

// A rounded panel filled with a colour asked for at every paint, so it follows the look.
class RolePanel : public QFrame {
    Q_OBJECT
public:
    RolePanel(std::function<QColor()> fill, qreal radius, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<QColor()> fill_;
    qreal radius_;
};

// A fixed-size rounded swatch (or a circle, with a radius of half its side) in one colour.
class Swatch : public QWidget {
    Q_OBJECT
public:
    Swatch(QColor colour, QSize size, qreal radius, QWidget* parent = nullptr);
    QColor colour() const { return colour_; }
    QSize sizeHint() const override { return size_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor colour_;
    QSize size_;
    qreal radius_;
};

// One line of text, cut with an ellipsis when it does not fit. text() is the whole text.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr);
    void setFullText(const QString& text);
    QString fullText() const { return full_; }
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();
    QString full_;
};

} // namespace corvalis::patterns

#include <QLayout>
#include <QList>

namespace corvalis::patterns {

// Lays its items out left to right and starts a new line when the next one does not fit.
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget* parent, int spacing = 8);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    int arrange(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> items_;
    int gap_;
};

} // namespace corvalis::patterns
