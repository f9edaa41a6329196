#include <QCoreApplication>

int runStandInTests(int argc, char** argv);
int runStandInContractTests(int argc, char** argv);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int failures = 0;
    failures += runStandInTests(argc, argv);
    failures += runStandInContractTests(argc, argv);
    return failures;
}
