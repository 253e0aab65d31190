// Runs every section of the hwlink I/O benchmark in turn.
#include "sections.h"

#include <cstdio>

int main()
{
    int failures = 0;
    failures += runFilesSection() != 0;
#ifdef TB_HAVE_HOST_UPDATE_SECTION
    failures += runHostUpdateSection() != 0;
#endif
    if (failures)
        std::printf("%d section(s) failed\n", failures);
    return failures ? 1 : 0;
}
