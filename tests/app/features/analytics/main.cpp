/*
 * Runs five test suites in turn under one QApplication and returns the sum of their results, so
 * zero stands for a run in which none failed.
 */
#include <QApplication>

int runVideoStatsTests(int argc, char** argv);
int runAnalysisTests(int argc, char** argv);
int runCsvTests(int argc, char** argv);
int runChartTests(int argc, char** argv);
int runScreenTests(int argc, char** argv);

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    int failures = 0;
    failures += runVideoStatsTests(argc, argv);
    failures += runAnalysisTests(argc, argv);
    failures += runCsvTests(argc, argv);
    failures += runChartTests(argc, argv);
    failures += runScreenTests(argc, argv);
    return failures;
}
