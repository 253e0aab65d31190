// What a model's subscriber interface (<M>Application) does with an update
// entry of one of its record types: the entry's record goes to the
// handler of that type when the device sent one (a record travelling as
// opaque bytes only when its length is the record's size), then the update
// is counted. <M>Application::ProcessUpdates calls this per type and
// leaves every other type to VRXApplication::ProcessUpdates.
#pragma once

#include "core/VRXApplication.h"
#include "core/VRXRecords.h"

namespace HwLink {

template <class Record, class Application>
bool DeliverModelRecord(Application& application, VRX_Return* result, bool (Application::*handler)(Record*),
                        bool opaque = false)
{
    const DeviceData* entry = result ? static_cast<const DeviceData*>(result->data) : nullptr;
    Record* record = nullptr;
    if (entry && opaque) {
        if (entry->opaque.bytes && entry->opaque.length == sizeof(Record))
            record = reinterpret_cast<Record*>(entry->opaque.bytes);
    } else if (entry) {
        record = static_cast<Record*>(entry->record);
    }
    if (record)
        (application.*handler)(record);
    application.updateProcessed();
    return true;
}

} // namespace HwLink
