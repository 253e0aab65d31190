/*
 * Connects the K88S procedure numbers to the virtuals of whichever handler is installed. A call
 * travels from the dispatcher through ServeProgram and the matching row to the slot, which
 * supplies the installed handler or a default one. An override in a derived handler is thus enough
 * to serve an operation that already has a row.
 */
#include "programs/K88SProgram.h"

#include <rpc/rpc.h>

#include "programs/ProgramHandlerSlot.h"
#include "rpc/VRXXdr.h"

namespace HwLink {

const char* const K88S_INTERFACE_VERSION_TEXT = "0.0.4.1";

K88SProgramHandler::~K88SProgramHandler() = default;

namespace {
using Slot = ProgramHandlerSlot<K88SProgramHandler>;
} // namespace

// The exchange is atomic, but a call that has already fetched the old handler keeps using it, so
// the returned object must not be destroyed while the service may be inside it.
K88SProgramHandler* SetK88SProgramHandler(K88SProgramHandler* h)
{
    return Slot::Install(h);
}

// Both statics are built on the first call and shared by later ones; the language makes that first
// construction thread-safe.
const ProgramTable& K88SProgramTable()
{
    // A model record's operation joins as one row here, with its virtual in
    // K88SProgramHandler and its stub below.
    static const ProcedureRow rows[] = {
        InterfaceVersionRow(),
        Slot::Row<&K88SProgramHandler::SetConfiguration>(K88S_SET_CONFIGURATION, &xdr_K88SConfigurationRequest, &xdr_RPCResult),
        Slot::Row<&K88SProgramHandler::SaveConfiguration>(K88S_SAVE_CONFIGURATION, &xdr_RequestHeader, &xdr_RPCResult),
        Slot::Row<&K88SProgramHandler::SetEncoderConfiguration>(K88S_SET_ENCODER_CONFIGURATION, &xdr_K88SEncoderRequest, &xdr_RPCResult),
        Slot::Row<&K88SProgramHandler::SetOutputWaveform>(K88S_SET_OUTPUT_WAVEFORM, &xdr_K88SWaveformRequest, &xdr_RPCResult),
        Slot::Row<&K88SProgramHandler::Calibrate>(K88S_CALIBRATE, &xdr_ChannelEnumRequest, &xdr_RPCResult),
        Slot::Row<&K88SProgramHandler::ClearCalibration>(K88S_CLEAR_CALIBRATION, &xdr_RequestHeader, &xdr_RPCResult),
        Slot::Row<&K88SProgramHandler::ZeroEncoder>(K88S_ZERO_ENCODER, &xdr_RequestHeader, &xdr_RPCResult),
        Slot::Row<&K88SProgramHandler::SetCalibration>(K88S_SET_CALIBRATION, &xdr_K88SCalibrationRequest, &xdr_RPCResult),
        Slot::Row<&K88SProgramHandler::SetOutput>(K88S_SET_OUTPUT, &xdr_K88SOutputRequest, &xdr_RPCResult),
        Slot::Row<&K88SProgramHandler::SetCompensation>(K88S_SET_COMPENSATION, &xdr_K88SCompensationRequest, &xdr_RPCResult),
    };
    // Eleven rows at present, counted from the array size.
    static const ProgramTable table = {K88S_PROGRAM, K88S_VERSION, "K88S", K88S_INTERFACE_VERSION_TEXT,
                                       rows, sizeof rows / sizeof rows[0]};
    return table;
}

void k88s_service_program_4(svc_req* request, SVCXPRT* transport)
{
    ServeProgram(K88SProgramTable(), request, transport);
}

} // namespace HwLink
