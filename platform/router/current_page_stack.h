#pragma once

#include <QStackedWidget>

namespace corvalis {

// A stack of pages whose size hints are those of the page shown. Qt's own counts every page, so a hidden
// page that needs a wide window (a kept branch, the shell under a pushed page) would hold the window at its
// width although nothing of it can be seen.
class CurrentPageStack : public QStackedWidget {
    Q_OBJECT
public:
    explicit CurrentPageStack(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
};

} // namespace corvalis
