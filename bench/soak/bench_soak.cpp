// A long live session in the real app on a real display: the host's window with its plug-ins and the app
// library from data/, signed in, on the Watch screen with a busy live chat of the stand-in (200 messages a
// second in its demo-busy-1, each author's avatar served by the stand-in's media service). It pastes the
// video into the address bar as a person does, presses Watch, and prints the resident memory when the chat
// starts and then every minute, with its anonymous, file-backed and shared parts: what the app holds
// beside the libraries and the display's buffers.
//
//   bench_soak [minutes=30] [video=demo-busy-1]
//
// It needs what bench/soak/run-soak sets up: a virtual display, the emulators, the stand-in services on the
// build's addresses and a signed-in user kept in a private keyring.
#include "host/main_window.h"
#include "tests/support/proc_status.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTimer>

#include <malloc.h>

#include <cstdio>

namespace {

struct Resident {
    double total = 0;
    double anonymous = 0;
    double files = 0;
    double shared = 0;
};

Resident resident()
{
    using corvalis::testing::procStatus;
    const auto mib = [](qint64 kib) { return double(std::max<qint64>(0, kib)) / 1024.0; };
    return Resident { mib(procStatus("VmRSS:")), mib(procStatus("RssAnon:")), mib(procStatus("RssFile:")),
        mib(procStatus("RssShmem:")) };
}

template <typename T> T* findNamed(const QString& name)
{
    for (QWidget* widget : QApplication::allWidgets()) {
        if (widget->objectName() == name && widget->isVisible()) {
            if (auto* found = qobject_cast<T*>(widget))
                return found;
        }
    }
    return nullptr;
}

// The rows the shown message lists hold: that the chat flows. The message list is an item view of its own,
// not a QListView.
qlonglong shownRows()
{
    qlonglong rows = 0;
    for (QWidget* widget : QApplication::allWidgets()) {
        auto* list = qobject_cast<QAbstractItemView*>(widget);
        if (list && list->isVisible() && list->model())
            rows += list->model()->rowCount();
    }
    return rows;
}

void report(const char* when, double minutes)
{
    const Resident r = resident();
    // What the app's own allocations hold, apart from the allocator's free pages and the libraries, the
    // driver's and the display's buffers that the anonymous part also counts.
    const struct mallinfo2 heap = mallinfo2();
    const double heapMiB = double(heap.uordblks + heap.hblkhd) / (1024.0 * 1024.0);
    // Freed but kept by the allocator (the part of it in resident pages is not told apart).
    const double freeMiB = double(heap.fordblks) / (1024.0 * 1024.0);
    std::printf("%-10s %5.1f min  resident %6.1f MiB  (anonymous %6.1f, files %5.1f, shared %5.1f)  "
                "heap in use %6.1f MiB, free %5.1f  rows %lld\n",
        when, minutes, r.total, r.anonymous, r.files, r.shared, heapMiB, freeMiB, shownRows());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    // As the host's own main does.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvalis"));
    const int minutes = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 30;
    const QString video = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("demo-busy-1");

    corvalis::host::MainWindow window(
        corvalis::host::projectFromFolder(QApplication::applicationDirPath(), {}));
    if (!window.openWindow(QStringLiteral("Corvalis"), QPoint(10, 10), QSize(1280, 720))) {
        std::fprintf(stderr, "the app did not start\n");
        return 1;
    }

    QElapsedTimer clock;
    clock.start();
    QTimer poll;
    int minute = 0;
    bool watching = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!watching) {
            auto* field = findNamed<QLineEdit>(QStringLiteral("watchUrlField"));
            auto* watch = findNamed<QAbstractButton>(QStringLiteral("watchButton"));
            if (!field || !watch) {
                if (clock.elapsed() > 60'000) {
                    std::fprintf(stderr, "no Watch screen within a minute (is the user signed in?)\n");
                    QCoreApplication::exit(1);
                }
                return;
            }
            field->setText(video);
            watch->click();
            watching = true;
            clock.restart();
            report("watch", 0);
            // The first pages are in and laid out by then: the figure the later ones are held against.
            QTimer::singleShot(
                10'000, &application, [&] { report("connected", double(clock.elapsed()) / 60'000.0); });
            return;
        }
        if (clock.elapsed() >= qint64(minute + 1) * 60'000) {
            ++minute;
            report("minute", minute);
            if (minute >= minutes)
                QCoreApplication::quit();
        }
    });
    poll.start(250);
    return application.exec();
}
