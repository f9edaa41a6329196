/*
 * Puts a button into a busy state and takes it out again. The state sits in one helper object
 * parented to the button, so a button is busy exactly while that child is found, and the helper
 * goes when the button is deleted. The helper copies the button's look as it is constructed and
 * then changes it, so restore() has to run before the helper is deleted, or the button stays
 * blank, disabled and fixed in size.
 */
#include "platform/ui/busy_button.h"

#include "hollin_design/hollin_button.h"
#include "platform/ui/progress_ring.h"

#include <QAbstractButton>
#include <QEvent>

#include <algorithm>

namespace corvalis {

namespace {

const QString kStateName = QStringLiteral("corvalisBusyState");

// What the button looked like before, kept on the button itself while it is busy.
class BusyState : public QObject {
public:
    explicit BusyState(QAbstractButton* button)
        : QObject(button)
        , button_(button)
        , icon(button->icon())
        , text(button->text())
        , enabled(button->isEnabled())
        , minimumSize(button->minimumSize())
        , maximumSize(button->maximumSize())
    {
        setObjectName(kStateName);
        const QSize size = button->isVisible() ? button->size() : button->sizeHint();
        // Fixed while the icon and text are still there, since the size hint changes without them.
        button->setFixedSize(size);
        button->setIcon(QIcon());
        button->setText(QString());
        button->setEnabled(false);

        const QSize iconSize = button->iconSize();
        // The smallest limit wins: a 24 wide icon on a 100 by 20 button gives min(24, 96, 16) =
        // 16.
        ring = new ProgressRing(button, std::min({ iconSize.width(), size.width() - 4, size.height() - 4 }));
        // On a kit button the ring takes the label's colour as the button draws it while enabled.
        if (auto* kit = qobject_cast<hollin::HollinButton*>(button)) {
            button->setEnabled(true);
            ring->setColour(kit->contentColour());
            button->setEnabled(false);
        } else {
            ring->setColour(button->palette().color(QPalette::Active, QPalette::ButtonText));
        }
        place();
        ring->show();
        button->installEventFilter(this);
    }

    void restore()
    {
        // The filter goes first: lifting the fixed size can resize the button, and place() would
        // then use the deleted ring.
        button_->removeEventFilter(this);
        delete ring;
        button_->setMinimumSize(minimumSize);
        button_->setMaximumSize(maximumSize);
        button_->setIcon(icon);
        button_->setText(text);
        button_->setEnabled(enabled);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == button_ && event->type() == QEvent::Resize)
            place();
        return QObject::eventFilter(watched, event);
    }

private:
    void place()
    {
        QRect box(QPoint(), ring->sizeHint());
        box.moveCenter(button_->rect().center());
        ring->setGeometry(box);
    }

    QAbstractButton* button_;
    ProgressRing* ring = nullptr;
    QIcon icon;
    QString text;
    bool enabled;
    QSize minimumSize;
    QSize maximumSize;
};

BusyState* stateOf(const QAbstractButton* button)
{
    // The class has no Q_OBJECT, so the object name is what tells the helper from other children.
    return button ? button->findChild<BusyState*>(kStateName, Qt::FindDirectChildrenOnly) : nullptr;
}

} // namespace

void setBusy(QAbstractButton* button, bool busy)
{
    if (!button)
        return;
    BusyState* state = stateOf(button);
    // Calls do not nest: after two with true, a single false ends the busy state.
    if (busy && !state) {
        new BusyState(button);
    } else if (!busy && state) {
        state->restore();
        delete state;
    }
}

bool isBusy(const QAbstractButton* button) { return stateOf(button) != nullptr; }

} // namespace corvalis
