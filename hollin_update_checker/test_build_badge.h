#pragma once

#include <QLabel>
#include <QPointer>

namespace corvalis::update {

class UpdateService;

// The small "TEST BUILD" label shown above every screen while the running build is a test build; hidden
// (taking no space) otherwise.
class TestBuildBadge : public QLabel {
    Q_OBJECT
public:
    explicit TestBuildBadge(UpdateService& service, QWidget* parent = nullptr);
    // With the program's one service.
    explicit TestBuildBadge(QWidget* parent = nullptr);

private:
    void sync();

    QPointer<UpdateService> service_;
};

} // namespace corvalis::update
