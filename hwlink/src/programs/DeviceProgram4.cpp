#include "programs/DeviceProgram4.h"

#include <rpc/rpc.h>

#include <cstdlib>

#include "programs/ProgramHandlerSlot.h"
#include "rpc/VRXXdr.h"

namespace HwLink {

const char* const DEVICE_INTERFACE_VERSION_TEXT = "0.0.4.7";

DeviceProgramHandler::~DeviceProgramHandler() = default;

bool DeviceProgramHandler::GetRegisterContents(RegisterRequest& request, RegisterContents& result,
                                               const CallContext&)
{
    result = request.registers;
    return true;
}

bool DeviceProgramHandler::ProcessOutMessage(LoopFrameRequest&, LoopFrameBuffer& result, const CallContext&)
{
    result.length = 0;
    result.data = nullptr;
    return true;
}

namespace {

using Slot = ProgramHandlerSlot<DeviceProgramHandler>;

bool interfaceVersion(RPCResult& result, const CallContext&)
{
    SetRPCResult(&result, VRX_SUCCESS, DEVICE_INTERFACE_VERSION_TEXT);
    return true;
}

} // namespace

DeviceProgramHandler* SetDeviceProgramHandler(DeviceProgramHandler* h)
{
    return Slot::Install(h);
}

const ProgramTable& DeviceProgramTable()
{
    static const ProcedureRow rows[] = {
        Slot::Row<&DeviceProgramHandler::SetMemoryChannelValue>(DEVICE_SET_MEMORY_CHANNEL_VALUE, &xdr_MemChannelRequest, &xdr_RPCResult),
        Slot::Row<&DeviceProgramHandler::UploadSecondaryFPGAFirmware>(DEVICE_UPLOAD_SECONDARY_FPGA_FIRMWARE, &xdr_FirmwareRequest, &xdr_RPCResult),
        Slot::Row<&DeviceProgramHandler::Announce>(DEVICE_ANNOUNCE, &xdr_TextRequest, &xdr_RPCResult),
        Slot::Row<&DeviceProgramHandler::SetRegisterContents>(DEVICE_SET_REGISTER_CONTENTS, &xdr_RegisterRequest, &xdr_RPCResult),
        Slot::Row<&DeviceProgramHandler::GetRegisterContents>(DEVICE_GET_REGISTER_CONTENTS, &xdr_RegisterRequest, &xdr_RegisterContents, false),
        Slot::Row<&DeviceProgramHandler::SetIPConfiguration>(DEVICE_SET_IP_CONFIGURATION, &xdr_IPConfigurationRequest, &xdr_RPCResult),
        Slot::Row<&DeviceProgramHandler::AbortMap>(DEVICE_ABORT_MAP, &xdr_RequestHeader, &xdr_RPCResult),
        Slot::Row<&DeviceProgramHandler::Initiate>(DEVICE_INITIATE, &xdr_RequestHeader, &xdr_RPCResult),
        Slot::Row<&DeviceProgramHandler::Abort>(DEVICE_ABORT, &xdr_RequestHeader, &xdr_RPCResult),
        Slot::Row<&DeviceProgramHandler::ConfigureXML>(DEVICE_CONFIGURE_XML, &xdr_TextRequest, &xdr_RPCResult),
        Slot::Row<&DeviceProgramHandler::UploadMap>(DEVICE_UPLOAD_MAP, &xdr_MapRequest, &xdr_RPCResult),
        Slot::Row<&DeviceProgramHandler::ArmMap>(DEVICE_ARM_MAP, &xdr_RequestHeader, &xdr_RPCResult),
        Slot::Row<&DeviceProgramHandler::InitiateMap>(DEVICE_INITIATE_MAP, &xdr_MapInitiateRequest, &xdr_RPCResult),
        Slot::Row<&DeviceProgramHandler::ClearError>(DEVICE_CLEAR_ERROR, &xdr_RequestHeader, &xdr_RPCResult),
        Slot::Row<&DeviceProgramHandler::ProcessOutMessage>(DEVICE_PROCESS_OUT_MESSAGE, &xdr_LoopFrameRequest, &xdr_LoopFrameBuffer),
        Slot::Row<&DeviceProgramHandler::Discover>(DEVICE_DISCOVER, &xdr_RequestHeader, &xdr_RPCResult),
        MakeVoidRow<RPCResult, &interfaceVersion>(DEVICE_INTERFACE_VERSION, &xdr_RPCResult),
        Slot::Row<&DeviceProgramHandler::AddHostToUpdateList>(DEVICE_ADD_HOST_TO_UPDATE_LIST, &xdr_HostSubscriptionRequest, &xdr_RPCResult),
        Slot::Row<&DeviceProgramHandler::RemoveHostFromUpdateList>(DEVICE_REMOVE_HOST_FROM_UPDATE_LIST, &xdr_IPConfigurationRequest, &xdr_RPCResult),
        Slot::Row<&DeviceProgramHandler::UploadFPGAFirmware>(DEVICE_UPLOAD_FPGA_FIRMWARE, &xdr_FirmwareRequest, &xdr_RPCResult),
        Slot::Row<&DeviceProgramHandler::UploadOSFirmware>(DEVICE_UPLOAD_OS_FIRMWARE, &xdr_FirmwareRequest, &xdr_RPCResult),
        Slot::Row<&DeviceProgramHandler::UploadRealtimeApplication>(DEVICE_UPLOAD_REALTIME_APPLICATION, &xdr_FirmwareRequest, &xdr_RPCResult),
    };
    static const ProgramTable table = {DEVICE_PROGRAM, DEVICE_VERSION, "device", nullptr, rows,
                                       sizeof rows / sizeof rows[0]};
    return table;
}

void device_service_program_4(svc_req* request, SVCXPRT* transport)
{
    ServeProgram(DeviceProgramTable(), request, transport);
}

} // namespace HwLink
