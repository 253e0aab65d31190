/*
 * Turns the build's version and revision stamps into the texts the program shows.
 */
#include "shell/Version.h"

namespace Tracebench {

VersionTexts FormVersionTexts(const char* versionStamp, const char* revisionStamp)
{
    VersionTexts texts;
    texts.version = QString::fromLatin1(versionStamp).replace(QLatin1Char('_'), QLatin1Char('.'));
    const QString revision = QString::fromLatin1(revisionStamp);
    texts.revision = revision == QLatin1String("-2") ? QStringLiteral("N/A") : revision;
    // Uses the revision already replaced above, so stamps "7_4_0" and "-2" give "7.4.0 build N/A".
    texts.applicationVersion = texts.version + QStringLiteral(" build ") + texts.revision;
    return texts;
}

VersionTexts BuildVersionTexts()
{
    return FormVersionTexts(TB_VERSION_STAMP, TB_REVISION_STAMP);
}

} // namespace Tracebench
