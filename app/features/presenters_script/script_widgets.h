#pragma once

#include <QFrame>
#include <QString>

class QLabel;

namespace corvalis {

// A box on a raised surface with a thin outline and rounded corners, in the theme's colours.
class RaisedBox : public QFrame {
    Q_OBJECT
public:
    explicit RaisedBox(QWidget* parent = nullptr, int radius = 12);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int radius_;
};

// An icon of the icon font as a label, in the theme's secondary text colour.
QLabel* iconLabel(const QString& iconName, int size, QWidget* parent);

} // namespace corvalis
