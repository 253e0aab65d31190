// The read-back after a board page's command: a synchronous read of the
// record the command changed into its mailbox. A read that fails is
// logged under its name and leaves the mailbox as it was.
#pragma once

#include "framework/VRXHardwareManager.h"
#include "pages/boards/common/Mailbox.h"

#include "core/VRXTypes.h"

namespace Tracebench {

class BoardReadBack {
public:
    // A call that returned false without a code counts as a time-out.
    static bool Accepted(bool sent, HwLink::VRX_Return* result)
    {
        if (!sent && result->error == HwLink::VRX_SUCCESS)
            result->error = HwLink::VRX_TIMEOUT;
        return sent && result->error == HwLink::VRX_SUCCESS;
    }

    // read: the board's synchronous call, given the result to fill.
    template <class Record, class Read>
    static void Into(VRXHardwareManager* page, Mailbox<Record>* mailbox, const char* name, Read read)
    {
        Record record{};
        HwLink::VRX_Return result;
        result.data = &record;
        if (!Accepted(read(&result), &result)) {
            page->LogCommandResult(result, name);
            return;
        }
        if (mailbox)
            mailbox->Post(record);
    }
};

} // namespace Tracebench
