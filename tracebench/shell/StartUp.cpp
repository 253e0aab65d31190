/*
 * Takes the process from its command line to its exit code. RunTracebench parses the options
 * before any application object exists, then prints the help, hands over to a running copy, or
 * builds the main window and runs the event loop. The window, the instance guard and the
 * termination handler are tied together by signals just before the loop starts. Their order of
 * creation matters, since the objects created first must outlive those that use them.
 */
#include "shell/StartUp.h"

#include "shell/SingleInstance.h"
#include "shell/TerminationSignals.h"
#include "shell/Tracebench.h"
#include "shell/Version.h"

#include "core/LibraryInit.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QStandardPaths>

#include <cstdio>
#include <memory>

namespace Tracebench {

// Names the lock and socket files and is also the first line of the hand-over message, so copies
// built with different values do not find each other.
const char* const kInstanceIdentifier = "Tracebench";
const char* const kApplicationName = "Tracebench";
const char* const kOrganizationName = "Orrelin";
const char* const kOrganizationDomain = "orrelin.example";

namespace {

// Covers the whole exchange, including the time the first copy needs to get back to its event
// loop.
constexpr int kHandOverWaitMs = 5000;

// Keeps the option objects next to the parser so that declaring and querying use the same ones.
// Help is an ordinary option here, which leaves printing and exiting to RunTracebench.
struct Parser {
    QCommandLineParser parser;
    QCommandLineOption factory{{QStringLiteral("F"), QStringLiteral("factory")},
                               QStringLiteral("Factory/Future mode")};
    QCommandLineOption system{QStringLiteral("system"), QStringLiteral("XML System file"),
                              QStringLiteral("file")};
    QCommandLineOption newInstance{{QStringLiteral("N"), QStringLiteral("new-instance")},
                                   QStringLiteral("Run a new instance of the application")};
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")},
                            QStringLiteral("Print this help.")};

    Parser()
    {
        parser.setApplicationDescription(QStringLiteral("Tracebench"));
        // Listed in this order.
        parser.addOption(factory);
        parser.addOption(system);
        parser.addOption(newInstance);
        parser.addOption(help);
    }
};

// Stands in for QCoreApplication::arguments(), which needs an application object. The program name
// stays in front because the parser skips the first entry.
QStringList ArgumentsOf(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

// Needs the application object for its folder. The paths are appended, so the ones Qt already
// searches come first.
void SetUpIconTheme()
{
    QStringList paths = QIcon::themeSearchPaths();
    paths << QCoreApplication::applicationDirPath() << QStringLiteral("../")
          << QStringLiteral("../../../../external/3rdparty/");
    QIcon::setThemeSearchPaths(paths);
    QIcon::setThemeName(QStringLiteral("oxygen-icons"));
}

} // namespace

// On failure *options is left untouched. On success each field is set except helpText, which needs
// both the help option and an application object; the last --system wins when it is repeated.
bool ParseStartOptions(const QStringList& arguments, StartOptions* options, QString* error)
{
    Parser p;
    if (!p.parser.parse(arguments)) {
        if (error)
            *error = p.parser.errorText();
        return false;
    }
    options->factory = p.parser.isSet(p.factory);
    options->newInstance = p.parser.isSet(p.newInstance);
    options->help = p.parser.isSet(p.help);
    options->hasSystem = p.parser.isSet(p.system);
    options->system = p.parser.value(p.system);
    if (options->help && QCoreApplication::instance())
        options->helpText = p.parser.helpText();
    return true;
}

// Returns 0 after help or a hand-over, 1 when the running copy gave no receipt in time, -1 for a
// bad option or an unreadable --system file, and otherwise the event loop's result.
int RunTracebench(int argc, char** argv)
{
    // Created first and so destroyed last, after the window and everything else below.
    HwLink::LibraryInit library;
    const VersionTexts version = BuildVersionTexts();

    // Help and option errors need no display, so no GUI application yet.
    StartOptions options;
    QString error;
    if (!ParseStartOptions(ArgumentsOf(argc, argv), &options, &error)) {
        qDebug().noquote() << error;
        return -1;
    }
    if (options.help) {
        // The second parse is what fills helpText: the first ran without an application object. A
        // QCoreApplication needs no display.
        QCoreApplication listing(argc, argv);
        ParseStartOptions(listing.arguments(), &options, &error);
        std::fputs(options.helpText.toLocal8Bit().constData(), stdout);
        return 0;
    }

    QApplication application(argc, argv);
    SingleInstance instance{QLatin1String(kInstanceIdentifier)};
    // The guard is built even for --new-instance, so such a copy becomes the first one if no other
    // holds the lock; otherwise it runs on without a server.
    if (!options.newInstance && instance.isRunning()) {
        // A file asked for here is not loaded there: the running copy is
        // told which, and this one says what stays.
        QString message = QLatin1String(kInstanceIdentifier);
        // Sent as a second line, for example "Tracebench\n/data/a.xml". The path is made absolute
        // because the running copy may have another working directory.
        if (options.hasSystem)
            message += QLatin1Char('\n') + QFileInfo(options.system).absoluteFilePath();
        QString loaded;
        if (!instance.sendMessage(message, kHandOverWaitMs, &loaded))
            return 1;
        if (options.hasSystem) {
            QString line = QStringLiteral("Tracebench is already running; its system stays loaded");
            if (!loaded.isEmpty())
                line += QStringLiteral(": ") + QDir::toNativeSeparators(loaded);
            std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
        }
        return 0;
    }

    // From here a termination request waits for the event loop, which closes
    // the window as the user would.
    TerminationSignals termination;

    // These have to be set before the data folder is asked for, since Qt builds AppDataLocation
    // from the organization and application names.
    QCoreApplication::setApplicationName(QLatin1String(kApplicationName));
    QCoreApplication::setOrganizationName(QLatin1String(kOrganizationName));
    QCoreApplication::setOrganizationDomain(QLatin1String(kOrganizationDomain));
    QCoreApplication::setApplicationVersion(version.applicationVersion);
    if (options.factory)
        qDebug().noquote() << "Factory Mode";

    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (!QDir().mkpath(dataFolder))
        qWarning().noquote() << "Cannot create the data folder" << dataFolder;
    SetUpIconTheme();

    auto window = std::make_unique<Tracebench>();
    if (options.hasSystem) {
        // A file named on the command line must load or the program ends; a failure to load the
        // default file is ignored and the window still opens.
        if (!window->LoadSystemFile(options.system)) {
            qDebug().noquote() << QStringLiteral("Erorr loading system file: \"%1\"").arg(options.system);
            return -1;
        }
    } else {
        window->LoadSystemFile(window->systemFilePath());
    }
    window->setFactoryMode(options.factory);
    window->SetVersion(version.version);
    instance.setActivationWindow(window.get(), true);
    Tracebench* shown = window.get();
    // Called while the message is being read, before messageReceived, so it reports the system
    // loaded at that moment. Only a message with a second line gets an answer. The plain pointer
    // is not dropped with the window, so no events may be handled after window.reset().
    instance.setAnswer([shown](const QString& message) {
        return message.contains(QLatin1Char('\n')) ? shown->loadedSystemPath() : QString();
    });
    // The guard's own handler was connected earlier, so the window is raised before
    // AnotherStartAsked runs. With the window as context, this connection ends with it.
    QObject::connect(&instance, &SingleInstance::messageReceived, window.get(), [shown](const QString& message) {
        const QString path = message.section(QLatin1Char('\n'), 1, 1);
        if (!path.isEmpty())
            shown->AnotherStartAsked(path);
    });

    QObject::connect(&termination, &TerminationSignals::terminationRequested, window.get(),
                     &QWidget::close);
    window->show();
    const int result = application.exec();
    // Destroys the window while the application, the guard and the library are still there.
    window.reset();
    return result;
}

} // namespace Tracebench
