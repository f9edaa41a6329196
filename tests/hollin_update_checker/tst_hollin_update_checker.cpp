/*
 * Runs three test runners in turn under a single QApplication and returns the sum of their results
 * as exit status.
 */
#include <QApplication>

int runUpdateCheckerTests(int argc, char** argv);
int runInstallerDownloadTests(int argc, char** argv);
int runTestBuildTests(int argc, char** argv);

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    int failures = 0;
    failures += runUpdateCheckerTests(argc, argv);
    failures += runInstallerDownloadTests(argc, argv);
    failures += runTestBuildTests(argc, argv);
    return failures;
}
