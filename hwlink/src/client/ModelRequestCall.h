// One call of a model procedure whose argument is the request header
// followed by one model record (ModelRequest), answering an RPCResult.
// For the model programs' client stubs.
#pragma once

#include "client/ProgramStubs.h"
#include "rpc/ModelRecords.h"
#include "rpc/VRXXdr.h"

namespace HwLink {

template <class Record>
int CallWithRecord(CLIENT* client, uint32_t procedure, bool_t (*argumentProc)(XDR*, ModelRequest<Record>*),
                   RequestHeader header, const Record& record, RPCResult* result)
{
    ModelRequest<Record> request{};
    request.header = header;
    request.record = record;
    return CallProcedure(client, procedure, argumentProc, &request, &xdr_RPCResult, result);
}

// The same for the dosimetry request, whose record field has its own name.
template <class Settings, bool_t (*CodeSettings)(XDR*, Settings*)>
int CallWithDosimetry(CLIENT* client, uint32_t procedure, RequestHeader header, const Settings& settings,
                      RPCResult* result)
{
    DosimetryRequest<Settings> request{};
    request.header = header;
    request.settings = settings;
    return CallProcedure(client, procedure, &xdr_DosimetryRequest<Settings, CodeSettings>, &request, &xdr_RPCResult,
                         result);
}

} // namespace HwLink
