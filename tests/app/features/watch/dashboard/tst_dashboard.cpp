/*
 * Runs three groups of tests in turn under one QApplication and returns the sum of their failures,
 * so zero means success.
 */
#include <QApplication>

int runCellChainTests(int argc, char** argv);
int runDashboardCellTests(int argc, char** argv);
int runColumnEditorTests(int argc, char** argv);

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    int failures = 0;
    failures += runCellChainTests(argc, argv);
    failures += runDashboardCellTests(argc, argv);
    failures += runColumnEditorTests(argc, argv);
    return failures;
}
