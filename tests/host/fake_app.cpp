// Stand-in for the app library: prints what the host did with the window, then closes it.
#include "app/app_entry.h"

#include <QEvent>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace {

class Probe : public QWidget {
public:
    explicit Probe(QWidget* parent)
        : QWidget(parent)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!painted_) {
            painted_ = true;
            std::printf("first-frame visible=%d\n", window()->isVisible() ? 1 : 0);
            std::fflush(stdout);
        }
    }

private:
    bool painted_ = false;
};

class ShowWatcher : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            auto* window = static_cast<QWidget*>(watched);
            const QRect g = window->geometry();
            std::printf("shown %d %d %d %d title=%s\n", g.x(), g.y(), g.width(), g.height(),
                qPrintable(window->windowTitle()));
            std::fflush(stdout);
            QTimer::singleShot(50, window, &QWidget::close);
        }
        return false;
    }
};

} // namespace

extern "C" Q_DECL_EXPORT bool corvalisAppEntry(
    corvalis::plugins::PluginRegistry*, QWidget* contentArea, const QStringList* arguments)
{
    std::printf("entry visible=%d args=%s\n", contentArea->window()->isVisible() ? 1 : 0,
        qPrintable(arguments->join(QLatin1Char('|'))));
    std::fflush(stdout);
    if (arguments->contains(QStringLiteral("--fail")))
        return false;
    auto* probe = new Probe(contentArea);
    probe->resize(100, 100);
    contentArea->window()->installEventFilter(new ShowWatcher(contentArea));
    return true;
}
