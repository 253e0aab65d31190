#include "core/LibraryInit.h"

#include <ace/Init_ACE.h>

namespace HwLink {

bool InitializeLibrary()
{
    // 0 started now, 1 already started by an earlier holder.
    return ACE::init() >= 0;
}

void FinalizeLibrary()
{
    ACE::fini();
}

} // namespace HwLink
