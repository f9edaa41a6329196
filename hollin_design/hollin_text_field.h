#pragma once

#include <QLineEdit>

namespace hollin {

// The outlined Material text field: 56 high, a 16 px text with 16 of padding, the outline in the outline
// role (the error role while in error), twice as thick and in the primary colour while focused. The label
// shows inside the empty field. Its look comes from the application style sheet, so it follows every
// change of look and zoom.
//
//     auto* name = new HollinTextField(QStringLiteral("Watch list name"), this);
//     connect(name, &QLineEdit::returnPressed, this, &MyDialog::save);
class HollinTextField : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(bool hollinError READ hasError WRITE setError)
public:
    explicit HollinTextField(const QString& label = {}, QWidget* parent = nullptr);

    void setError(bool error);
    bool hasError() const { return error_; }

private:
    bool error_ = false;
};

} // namespace hollin
