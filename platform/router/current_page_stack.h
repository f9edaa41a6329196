#pragma once

#include <QSize>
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

protected:
    // While one is held, the stack asks for what it asked for before. Qt lays the window out as the next page
    // is shown, before that page has had the room there is: a page kept in a wide form while the window was
    // narrowed would widen the window again. Once the last goes, the page shown has had the stack's room (and
    // may have taken its narrow form), and the window hears of what it needs.
    class SwitchHold {
    public:
        explicit SwitchHold(CurrentPageStack& stack);
        ~SwitchHold();
        SwitchHold(const SwitchHold&) = delete;
        SwitchHold& operator=(const SwitchHold&) = delete;

    private:
        CurrentPageStack& stack_;
    };

private:
    int holds_ = 0;
    QSize heldSize_;
    QSize heldMinimum_;
};

} // namespace corvalis
