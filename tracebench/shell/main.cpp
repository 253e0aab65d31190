// Program entry. The application shell is not built yet: say so plainly
// instead of pretending to run.
#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tracebench"));
    std::fprintf(stderr,
                 "tracebench: the graphical shell is not available in this build yet; "
                 "only the libraries and their tests are.\n");
    return 2;
}
