/*
 * Runs four test suites one after another in a single process, sharing one QApplication with the
 * light theme already applied. The exit code sums their results, so it is zero when each suite
 * returns zero.
 */
#include "hollin_design/hollin_themes.h"

#include <QApplication>

int runPeltaroClientTests(int argc, char** argv);
int runChannelPatternScreenTests(int argc, char** argv);
int runPeltaroConsoleTests(int argc, char** argv);
int runChannelDonationsTests(int argc, char** argv);

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    hollin::HollinThemes::apply(hollin::HollinThemes::forMode(hollin::HollinThemeMode::light));
    int failures = 0;
    failures += runPeltaroClientTests(argc, argv);
    failures += runChannelPatternScreenTests(argc, argv);
    failures += runPeltaroConsoleTests(argc, argv);
    failures += runChannelDonationsTests(argc, argv);
    return failures;
}
