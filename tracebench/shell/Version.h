// The version texts of the program, formed from the stamps of the build.
#pragma once

#include <QString>

namespace Tracebench {

struct VersionTexts {
    QString version;            // "7.4.0"
    QString revision;           // "1039", or "N/A" for a build without one
    QString applicationVersion; // "7.4.0 build 1039"
};

// versionStamp uses underscores ("7_4_0"); a revision stamp of "-2" marks a
// build without a revision number.
VersionTexts FormVersionTexts(const char* versionStamp, const char* revisionStamp);
// The texts of this build.
VersionTexts BuildVersionTexts();

} // namespace Tracebench
