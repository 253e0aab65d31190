// Runs every section of the hwlink I/O benchmark in turn.
#include "sections.h"

#include <cstdio>

int main()
{
    int failures = 0;
    failures += runFilesSection() != 0;
    XdrCodingFigures hostUpdate;
    failures += runHostUpdateSection(&hostUpdate) != 0;
    failures += runModelRecordsSection(hostUpdate) != 0;
    if (failures)
        std::printf("%d section(s) failed\n", failures);
    return failures ? 1 : 0;
}
