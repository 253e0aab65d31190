// The program's start-up: options, the hand-over to a copy that already
// runs, the application's names, the data folder and icon theme, the main
// window and the event loop.
#pragma once

#include <QString>
#include <QStringList>

namespace Tracebench {

// The names the settings and the data folder live under.
extern const char* const kInstanceIdentifier;
extern const char* const kApplicationName;
extern const char* const kOrganizationName;
extern const char* const kOrganizationDomain;

struct StartOptions {
    bool factory = false;
    bool newInstance = false;
    bool help = false;
    bool hasSystem = false;
    QString system;
    // The listing for help.
    QString helpText;
};

// False with the parser's message in error for an option that is not
// declared, a value given to a flag or a missing value. The help listing is
// only filled when help was asked for (it needs the application object).
bool ParseStartOptions(const QStringList& arguments, StartOptions* options, QString* error);

// The whole program; the exit code of the process.
int RunTracebench(int argc, char** argv);

} // namespace Tracebench
