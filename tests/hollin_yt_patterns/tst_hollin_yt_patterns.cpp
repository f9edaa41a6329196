/*
 * Runs the data tests and then the view tests under one QApplication in the light theme, returning
 * their summed failures, zero on success.
 */
#include "hollin_design/hollin_themes.h"

#include <QApplication>

int runPatternDataTests(int argc, char** argv);
int runPatternViewTests(int argc, char** argv);

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    hollin::HollinThemes::apply(hollin::HollinThemes::forMode(hollin::HollinThemeMode::light));
    int failures = 0;
    failures += runPatternDataTests(argc, argv);
    failures += runPatternViewTests(argc, argv);
    return failures;
}
