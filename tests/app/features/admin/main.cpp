/*
 * Runs both admin test suites in one process under one QApplication with the light theme and
 * returns their failures added together.
 */
#include "hollin_design/hollin_themes.h"

#include <QApplication>

int runAdminDataTests(int argc, char** argv);
int runAdminScreenTests(int argc, char** argv);

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    hollin::HollinThemes::apply(hollin::HollinThemes::forMode(hollin::HollinThemeMode::light));
    int failures = 0;
    failures += runAdminDataTests(argc, argv);
    failures += runAdminScreenTests(argc, argv);
    return failures;
}
