// Stand-in for the app library: prints what the host did with the window, then closes it.
#include "app/app_entry.h"

#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QSet>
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
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0x20, 0x60, 0xc0));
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
            // What the window holds the moment it appears: more than one colour once the app has drawn.
            const QImage frame = window->grab().toImage();
            QSet<QRgb> colours;
            for (int y = 0; y < frame.height(); y += 4)
                for (int x = 0; x < frame.width(); x += 4)
                    colours.insert(frame.pixel(x, y));
            std::printf("shown %d %d %d %d title=%s colours=%s\n", g.x(), g.y(), g.width(), g.height(),
                qPrintable(window->windowTitle()), colours.size() > 1 ? "many" : "one");
            // The sizes the window's icon can be drawn at without scaling.
            QStringList sizes;
            for (const QSize& size : window->windowIcon().availableSizes())
                sizes << QString::number(size.width());
            std::printf("icon null=%d sizes=%s\n", window->windowIcon().isNull() ? 1 : 0,
                qPrintable(sizes.join(QLatin1Char(','))));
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
    contentArea->window()->installEventFilter(new ShowWatcher(contentArea));
    const auto build = [contentArea] {
        auto* probe = new Probe(contentArea);
        probe->resize(100, 100);
        probe->show();
        std::printf("ready\n");
        std::fflush(stdout);
        contentArea->setProperty(kCorvalisFirstFrameProperty, true);
    };
    // Like the real app, whose first screen follows the cloud's start-up a while later.
    if (arguments->contains(QStringLiteral("--late")))
        QTimer::singleShot(300, contentArea, build);
    else
        build();
    return true;
}
