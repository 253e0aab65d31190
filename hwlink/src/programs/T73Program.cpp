/*
 * Describes the T73 program to the shared dispatcher as a table of rows, and serves each incoming
 * request by passing that table to ServeProgram. The version row is answered from the table's own
 * text; the other rows call the handler held by the slot. A handler therefore has to be installed
 * before requests arrive, or those operations answer code 19.
 */
#include "programs/T73Program.h"

#include <rpc/rpc.h>

#include "programs/ProgramHandlerSlot.h"
#include "rpc/VRXXdr.h"

namespace HwLink {

// The extern declaration in the header gives this const pointer external linkage; without it the
// name would be local to this source.
const char* const T73_INTERFACE_VERSION_TEXT = "0.0.2.1";

T73ProgramHandler::~T73ProgramHandler() = default;

namespace {
using Slot = ProgramHandlerSlot<T73ProgramHandler>;
} // namespace

T73ProgramHandler* SetT73ProgramHandler(T73ProgramHandler* h)
{
    return Slot::Install(h);
}

// Both objects are static because the table keeps a pointer to the rows, and each CallContext a
// pointer to the table. Row order is free, but FindProcedure takes the first match, so a repeated
// procedure number would hide the later row.
const ProgramTable& T73ProgramTable()
{
    // A model record's operation joins as one row here, with its virtual in
    // T73ProgramHandler and its stub below.
    static const ProcedureRow rows[] = {
        InterfaceVersionRow(),
        Slot::Row<&T73ProgramHandler::SetConfiguration>(T73_SET_CONFIGURATION, &xdr_T73ConfigurationRequest, &xdr_RPCResult),
        Slot::Row<&T73ProgramHandler::SaveConfiguration>(T73_SAVE_CONFIGURATION, &xdr_RequestHeader, &xdr_RPCResult),
        Slot::Row<&T73ProgramHandler::SetEncoderConfiguration>(T73_SET_ENCODER_CONFIGURATION, &xdr_T73EncoderRequest, &xdr_RPCResult),
        Slot::Row<&T73ProgramHandler::SetTestPulseConfiguration>(T73_SET_TEST_PULSE_CONFIGURATION, &xdr_T73TestPulseRequest, &xdr_RPCResult),
        Slot::Row<&T73ProgramHandler::ZeroEncoder>(T73_ZERO_ENCODER, &xdr_RequestHeader, &xdr_RPCResult),
        Slot::Row<&T73ProgramHandler::CalibrateDiscriminators>(T73_CALIBRATE_DISCRIMINATORS, &xdr_IntRequest, &xdr_RPCResult),
        Slot::Row<&T73ProgramHandler::CalibrateHV>(T73_CALIBRATE_HV, &xdr_IntRequest, &xdr_RPCResult),
        Slot::Row<&T73ProgramHandler::SetCalibration>(T73_SET_CALIBRATION, &xdr_T73CalibrationRequest, &xdr_RPCResult),
        Slot::Row<&T73ProgramHandler::ClearCalibration>(T73_CLEAR_CALIBRATION, &xdr_RequestHeader, &xdr_RPCResult),
        Slot::Row<&T73ProgramHandler::ClearOverflow>(T73_CLEAR_OVERFLOW, &xdr_IntRequest, &xdr_RPCResult),
    };
    static const ProgramTable table = {T73_PROGRAM, T73_VERSION, "T73", T73_INTERFACE_VERSION_TEXT,
                                       rows, sizeof rows / sizeof rows[0]};
    return table;
}

void t73_service_program_2(svc_req* request, SVCXPRT* transport)
{
    ServeProgram(T73ProgramTable(), request, transport);
}

} // namespace HwLink
