#include "host/main_window.h"

#include <QApplication>
#include <QStringList>
#include <memory>

#ifdef Q_OS_WIN
#include "host/win32_host.h"
#endif

int main(int argc, char** argv)
{
#ifdef Q_OS_WIN
    corvalis::host::win32::AttachConsoleIfAny();
    corvalis::host::win32::InitializeCom();
#endif
    // The embedded browser needs one shared GL context, which must be requested before the application.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvalis"));
    // Names the desktop entry, so that a Wayland desktop shows its icon and groups the window with it.
    QGuiApplication::setDesktopFileName(QStringLiteral("corvalis"));

    QStringList arguments;
#ifdef Q_OS_WIN
    for (const auto& argument : corvalis::host::win32::ReadCommandLineArgs())
        arguments << QString::fromUtf8(argument.data(), qsizetype(argument.size()));
#else
    arguments = QApplication::arguments().mid(1);
#endif

    int code = 1;
    {
        auto window = std::make_unique<corvalis::host::MainWindow>(
            corvalis::host::projectFromFolder(QApplication::applicationDirPath(), arguments));
        if (window->openWindow(QStringLiteral("Corvalis"), QPoint(10, 10), QSize(1280, 720)))
            code = application.exec();
    }
#ifdef Q_OS_WIN
    corvalis::host::win32::UninitializeCom();
#endif
    return code;
}
