/*
 * Runs the three comment test suites in turn under one QApplication and returns the sum of their
 * failures as exit code.
 */
#include <QApplication>

int runCommentThreadTests(int argc, char** argv);
int runCommentsScreenTests(int argc, char** argv);
int runCommentsStandInTests(int argc, char** argv);

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    int failures = 0;
    failures += runCommentThreadTests(argc, argv);
    failures += runCommentsScreenTests(argc, argv);
    failures += runCommentsStandInTests(argc, argv);
    return failures;
}
