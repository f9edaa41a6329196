// Renders every screen, sheet and dialog in the four looks at 1280 and 700 px wide into PNG files, for
// review: <folder>/<shot>-<look>-<width>.png.
#include "hollin_design/hollin_themes.h"
#include "tests/screens/readability.h"
#include "tests/screens/screen_gallery.h"

#include <QApplication>
#include <QDir>
#include <QTextStream>

using namespace corvalis::testing;

// Exit status 1 means the folder or a PNG could not be written, and ends the run at once. Faults
// in the screens are only counted, so one run reports them all on standard output before it exits
// with 2; without faults it exits with 0.
int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const QStringList arguments = QApplication::arguments();
    const QString folder = arguments.size() > 1 ? arguments.at(1) : QStringLiteral("build/screens");
    if (!QDir().mkpath(folder)) {
        QTextStream(stderr) << "Cannot make " << folder << "\n";
        return 1;
    }
    QTextStream out(stdout);
    int faults = 0;
    // Declared after the application object, so it is destroyed first; widgets must not outlive
    // QApplication.
    ScreenGallery gallery;
    // Further arguments name the shots to take; none takes them all.
    const QStringList only = arguments.mid(2);
    for (const QString& shot : ScreenGallery::shotNames()) {
        if (!only.isEmpty() && !only.contains(shot))
            continue;
        for (int width : { 1280, 700 }) {
            for (hollin::HollinThemeMode mode :
                { hollin::HollinThemeMode::light, hollin::HollinThemeMode::dark,
                    hollin::HollinThemeMode::classic, hollin::HollinThemeMode::highContrast }) {
                if (!gallery.show(shot, mode, width)) {
                    out << shot << ": could not be shown\n";
                    // Counted once for each width and look, so a shot that never comes up adds 2 ×
                    // 4 = 8 faults.
                    ++faults;
                    continue;
                }
                const QImage frame = gallery.capture();
                const QString file = QDir(folder).filePath(
                    QStringLiteral("%1-%2-%3.png").arg(shot, hollin::modeName(mode)).arg(width));
                // Saved before the checks run, so a frame with faults is still there to look at.
                if (!frame.save(file)) {
                    QTextStream(stderr) << "Cannot write " << file << "\n";
                    return 1;
                }
                // The readings pair the live window with the pixels just captured, so both must be
                // taken before the next show() changes the window.
                for (const TextReading& text : readTexts(gallery.window(), frame)) {
                    if (!text.ok()) {
                        out << file << ": " << text.describe() << "\n";
                        ++faults;
                    }
                }
                for (const IndicatorReading& indicator : readIndicators(gallery.window(), frame)) {
                    if (!indicator.ok()) {
                        out << file << ": " << indicator.describe() << "\n";
                        ++faults;
                    }
                }
            }
        }
    }
    gallery.close();
    out << "Wrote the screens to " << QDir(folder).absolutePath()
        << (faults ? "" : " (every text and control readable)") << "\n";
    return faults ? 2 : 0;
}
