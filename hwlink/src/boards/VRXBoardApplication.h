// Subscriber dispatch of the board models. A model's subscriber interface
// (derived from VRXApplication) lists one route per update type it handles,
// built from its handler: BoardRoute<&Q45Application::ProcessData>(85); the
// record size of the route is the size of the handler's record type, so the
// packed record struct must have the board's record size. Its
// ProcessUpdates and ProcessSingleUpdate then call the two functions below.
#pragma once

#include "core/VRXApplication.h"
#include "core/VRXRecords.h"
#include "core/VRXTypes.h"

#include <cstddef>
#include <cstdint>

namespace HwLink {

// Implemented by the board models: the size of the record a board hands out
// under an update type (0 for a type it does not keep).
class IBoardRecordSizes {
public:
    virtual ~IBoardRecordSizes() = default;
    virtual uint32_t BoardRecordSize(VRX_DataTypes type) const = 0;
};

struct VRXBoardUpdateRoute {
    VRX_DataTypes type;
    uint32_t size;
    bool (*handler)(VRXApplication* application, void* record);
};

template <class T>
struct VRXBoardHandlerTraits;
template <class App, class Record>
struct VRXBoardHandlerTraits<bool (App::*)(Record*)> {
    using Application = App;
    using RecordType = Record;
};

// The route of one handler (bool App::handler(Record*)).
template <auto Handler>
constexpr VRXBoardUpdateRoute BoardRoute(VRX_DataTypes type)
{
    using Traits = VRXBoardHandlerTraits<decltype(Handler)>;
    using App = typename Traits::Application;
    using Record = typename Traits::RecordType;
    return VRXBoardUpdateRoute{
        type, uint32_t(sizeof(Record)), [](VRXApplication* application, void* record) {
            return (static_cast<App*>(application)->*Handler)(static_cast<Record*>(record));
        }};
}

// The host-update path: result->data is one DeviceData entry whose record
// travels as its length and bytes. A routed type is handed over only when
// the bytes are there and their length is the record size; type 121 goes to
// ProcessDeviceEvent. Every routed type (and 121) is counted and answers
// true, handed over or not; any other type answers false uncounted.
bool DispatchBoardUpdates(VRXApplication* application, const VRXBoardUpdateRoute* routes,
                          size_t count, VRX_Return* result);

// The completion path: an error is counted and answers false; a routed type
// gets result->data, the board's own record, when there is one and the
// board (result->source) does not say it is of another size than the
// handler's record, else it is counted and answers false; any other type
// answers false uncounted.
bool DispatchBoardSingleUpdate(VRXApplication* application, const VRXBoardUpdateRoute* routes,
                               size_t count, const VRX_Return* result);

template <size_t N>
bool DispatchBoardUpdates(VRXApplication* application, const VRXBoardUpdateRoute (&routes)[N],
                          VRX_Return* result)
{
    return DispatchBoardUpdates(application, routes, N, result);
}

template <size_t N>
bool DispatchBoardSingleUpdate(VRXApplication* application,
                               const VRXBoardUpdateRoute (&routes)[N], const VRX_Return* result)
{
    return DispatchBoardSingleUpdate(application, routes, N, result);
}

} // namespace HwLink
