// The local stand-in services as a program of their own, for the local run and for trying the screens.

#include "platform/time/clock.h"
#include "platform/time/manual_clock.h"
#include "tools/standin/standin.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTextStream>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Joins the signal handler to the event loop: the handler writes to [1], a notifier in main()
// watches [0]. It is global because a signal handler is passed nothing but the signal number.
int signalPipe[2] = { -1, -1 };

void onSignal(int)
{
    // write() may be called from a signal handler, while Qt's event loop functions may not. A
    // failed write is ignored, as the handler could do nothing about it.
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

} // namespace

int main(int argc, char* argv[])
{
    QElapsedTimer started;
    started.start();
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);

    QStringList arguments = app.arguments().mid(1);
    if (arguments.contains(QStringLiteral("--help"))) {
        out << corvalis::standin::StandInOptions::usage();
        return 0;
    }
    QString error;
    const auto options = corvalis::standin::StandInOptions::parse(arguments, &error);
    if (!options) {
        err << "corvalis-standin: " << error << "\n\n" << corvalis::standin::StandInOptions::usage();
        // 2 stands for bad arguments, 1 below for a failed start.
        return 2;
    }

    // Declared before standin, so that the clock outlives its user.
    std::unique_ptr<corvalis::ManualClock> manual;
    if (options->manualClock)
        manual = std::make_unique<corvalis::ManualClock>(corvalis::Clock::system().now());
    corvalis::Clock& clock = manual ? static_cast<corvalis::Clock&>(*manual) : corvalis::Clock::system();
    corvalis::standin::StandIn standin(*options, clock, manual.get());
    if (!standin.start(&error)) {
        err << "corvalis-standin: " << error << '\n';
        return 1;
    }

    // SIGTERM and SIGINT end the event loop, so the servers close and the kept sign-ins stay written.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) == 0) {
        auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
        // Set only once the socket pair exists, since onSignal() writes to it; otherwise the
        // signals keep their default effect and end the process at once.
        std::signal(SIGTERM, onSignal);
        std::signal(SIGINT, onSignal);
    }

    // Printed after start(), when the servers listen; Qt::endl flushes the line even into a pipe.
    out << "standin ready in " << started.elapsed() << " ms: backend " << standin.backendUrl().toString()
        << ", data API " << standin.youtubeUrl().toString() << ", sign-in " << standin.oauthUrl().toString()
        << ", alerts " << standin.peltaroUrl().toString() << ", control " << standin.controlUrl().toString()
        << Qt::endl;
    return app.exec();
}
