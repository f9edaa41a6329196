#include "host/main_window.h"

#include "app/app_entry.h"
#include "host/plugin_list.h"
#include "host/product_icon.h"

#include <QApplication>
#include <QDir>
#include <QDynamicPropertyChangeEvent>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <cstdio>
#include <future>

#ifdef Q_OS_WIN
#include "host/win32_host.h"
#endif

namespace corvalis::host {

EngineProject projectFromFolder(const QString& executableFolder, const QStringList& arguments)
{
    EngineProject project;
    project.dataFolder = QDir(executableFolder).filePath(QString::fromLatin1(kCorvalisDataFolder));
    project.appLibrary = QDir(project.dataFolder).filePath(QString::fromLatin1(kCorvalisAppLibrary));
    project.entryArguments = arguments;
    return project;
}

MainWindow::MainWindow(EngineProject project)
    : project_(std::move(project))
{
}

MainWindow::~MainWindow()
{
    // The font database goes with the application, which must outlive the worker filling it.
    if (fontsFilled_.valid())
        fontsFilled_.wait();
    // The app's widgets live in the content area; they must go before the library's code does.
    delete takeCentralWidget();
}

bool MainWindow::openWindow(const QString& title, QPoint origin, QSize size)
{
    // The first frame draws text, and the font database is filled the first time anything needs a font:
    // fontconfig then reads its configuration and its caches, milliseconds the first frame would wait for.
    // A worker fills it while the plug-ins and the app library load. Qt serialises the database, so the
    // first font the app asks for finds it filled, or waits only for the rest.
    fontsFilled_ = std::async(std::launch::async, [] { QFontDatabase::families(); });
    setWindowTitle(title);
    // Logical pixels: Qt scales them by the monitor's DPI.
    setGeometry(QRect(origin, size));
#ifdef Q_OS_WIN
    win32::ApplySystemTheme(reinterpret_cast<void*>(winId()));
#endif

    RegisterAllPlugins(registry_, platformPlugins());

    app_.setFileName(project_.appLibrary);
    if (!app_.load()) {
        std::fprintf(stderr, "Could not load the app library %s: %s\n", qPrintable(project_.appLibrary),
            qPrintable(app_.errorString()));
        return false;
    }
    auto entry = reinterpret_cast<CorvalisAppEntry>(app_.resolve(kCorvalisAppEntryName));
    if (!entry) {
        std::fprintf(stderr, "The app library has no entry %s\n", kCorvalisAppEntryName);
        return false;
    }
    content_ = new QWidget(this);
    content_->setObjectName(QStringLiteral("contentArea"));
    setCentralWidget(content_);
    content_->installEventFilter(this);
    if (!entry(&registry_, content_, &project_.entryArguments)) {
        std::fprintf(stderr, "The app could not start\n");
        return false;
    }
    if (content_->property(kCorvalisFirstFrameProperty).toBool())
        QTimer::singleShot(0, this, &MainWindow::revealAfterFirstFrame);
    // An app that never says so is still shown, late, rather than never.
    QTimer::singleShot(kRevealFallbackMs, this, &MainWindow::revealAfterFirstFrame);
    return true;
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == content_ && event->type() == QEvent::DynamicPropertyChange
        && static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() == kCorvalisFirstFrameProperty
        && content_->property(kCorvalisFirstFrameProperty).toBool()) {
        // After the app's own queued work of this turn, so that what it just put in place is complete.
        QTimer::singleShot(0, this, &MainWindow::revealAfterFirstFrame);
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::revealAfterFirstFrame()
{
    if (revealed_ || !content_)
        return;
    revealed_ = true;
    // Drawing the content once, off screen, lays it out and paints it: the window then appears
    // with the app's first frame instead of an empty rectangle.
    ensurePolished();
    content_->resize(size());
    QImage frame(content_->size(), QImage::Format_ARGB32_Premultiplied);
    frame.fill(Qt::transparent);
    content_->render(&frame);
    QApplication::setWindowIcon(productIcon());
    showNormal();
}

bool MainWindow::nativeEvent(const QByteArray& eventType, void* message, qintptr* result)
{
#ifdef Q_OS_WIN
    if (eventType == "windows_generic_MSG" && win32::IsThemeChangeMessage(message))
        win32::ApplySystemTheme(reinterpret_cast<void*>(winId()));
#endif
    return QMainWindow::nativeEvent(eventType, message, result);
}

} // namespace corvalis::host

#include "moc_main_window.cpp"
