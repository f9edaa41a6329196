#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;

namespace corvalis::update {
class UpdateService;
}

namespace corvalis {

// The card of the "Update required" dialog: one action that follows the download's progress. A failed
// attempt brings the "Update" button back; its text is not shown here.
class ForcedUpdateDialog : public QWidget {
    Q_OBJECT
public:
    explicit ForcedUpdateDialog(update::UpdateService& service, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    QLabel* textLabel() const { return text_; }
    QPushButton* updateButton() const { return update_; }
    QLabel* downloading() const { return downloading_; }

private:
    void sync();

    QPointer<update::UpdateService> service_;
    QLabel* title_ = nullptr;
    QLabel* text_ = nullptr;
    QPushButton* update_ = nullptr;
    QLabel* downloading_ = nullptr;
};

} // namespace corvalis
