#include "programs/DeviceProgram4.h"

#include <rpc/rpc.h>

#include <atomic>
#include <cstdlib>

#include "rpc/VRXXdr.h"

namespace HwLink {

const char* const DEVICE_INTERFACE_VERSION_TEXT = "0.0.4.7";

DeviceProgramHandler::~DeviceProgramHandler() = default;

bool DeviceProgramHandler::NotSupported(RPCResult& result)
{
    SetRPCResult(&result, VRX_NOT_SUPPORTED, "");
    return true;
}

bool DeviceProgramHandler::SetMemoryChannelValue(MemChannelRequest&, RPCResult& result, const CallContext&)
{
    return NotSupported(result);
}

bool DeviceProgramHandler::UploadSecondaryFPGAFirmware(FirmwareRequest&, RPCResult& result, const CallContext&)
{
    return NotSupported(result);
}

bool DeviceProgramHandler::Announce(TextRequest&, RPCResult& result, const CallContext&)
{
    return NotSupported(result);
}

bool DeviceProgramHandler::SetRegisterContents(RegisterRequest&, RPCResult& result, const CallContext&)
{
    return NotSupported(result);
}

bool DeviceProgramHandler::GetRegisterContents(RegisterRequest& request, RegisterContents& result,
                                               const CallContext&)
{
    result = request.registers;
    return true;
}

bool DeviceProgramHandler::SetIPConfiguration(IPConfigurationRequest&, RPCResult& result, const CallContext&)
{
    return NotSupported(result);
}

bool DeviceProgramHandler::AbortMap(RequestHeader&, RPCResult& result, const CallContext&)
{
    return NotSupported(result);
}

bool DeviceProgramHandler::Initiate(RequestHeader&, RPCResult& result, const CallContext&)
{
    return NotSupported(result);
}

bool DeviceProgramHandler::Abort(RequestHeader&, RPCResult& result, const CallContext&)
{
    return NotSupported(result);
}

bool DeviceProgramHandler::ConfigureXML(TextRequest&, RPCResult& result, const CallContext&)
{
    return NotSupported(result);
}

bool DeviceProgramHandler::UploadMap(MapRequest&, RPCResult& result, const CallContext&)
{
    return NotSupported(result);
}

bool DeviceProgramHandler::ArmMap(RequestHeader&, RPCResult& result, const CallContext&)
{
    return NotSupported(result);
}

bool DeviceProgramHandler::InitiateMap(MapInitiateRequest&, RPCResult& result, const CallContext&)
{
    return NotSupported(result);
}

bool DeviceProgramHandler::ClearError(RequestHeader&, RPCResult& result, const CallContext&)
{
    return NotSupported(result);
}

bool DeviceProgramHandler::ProcessOutMessage(LoopFrameRequest&, LoopFrameBuffer& result, const CallContext&)
{
    result.length = 0;
    result.data = nullptr;
    return true;
}

bool DeviceProgramHandler::Discover(RequestHeader&, RPCResult& result, const CallContext&)
{
    return NotSupported(result);
}

bool DeviceProgramHandler::AddHostToUpdateList(HostSubscriptionRequest&, RPCResult& result, const CallContext&)
{
    return NotSupported(result);
}

bool DeviceProgramHandler::RemoveHostFromUpdateList(IPConfigurationRequest&, RPCResult& result, const CallContext&)
{
    return NotSupported(result);
}

bool DeviceProgramHandler::UploadFPGAFirmware(FirmwareRequest&, RPCResult& result, const CallContext&)
{
    return NotSupported(result);
}

bool DeviceProgramHandler::UploadOSFirmware(FirmwareRequest&, RPCResult& result, const CallContext&)
{
    return NotSupported(result);
}

bool DeviceProgramHandler::UploadRealtimeApplication(FirmwareRequest&, RPCResult& result, const CallContext&)
{
    return NotSupported(result);
}

namespace {

DeviceProgramHandler defaultHandler;
std::atomic<DeviceProgramHandler*> installedHandler{nullptr};

DeviceProgramHandler& handler()
{
    DeviceProgramHandler* h = installedHandler.load();
    return h ? *h : defaultHandler;
}

template <class A, class R, bool (DeviceProgramHandler::*Method)(A&, R&, const CallContext&)>
bool callHandler(A& request, R& result, const CallContext& context)
{
    return (handler().*Method)(request, result, context);
}

bool interfaceVersion(RPCResult& result, const CallContext&)
{
    SetRPCResult(&result, VRX_SUCCESS, DEVICE_INTERFACE_VERSION_TEXT);
    return true;
}

template <class A, class R, bool (DeviceProgramHandler::*Method)(A&, R&, const CallContext&)>
ProcedureRow row(uint32_t procedure, bool_t (*argumentProc)(XDR*, A*), bool_t (*resultProc)(XDR*, R*),
                 bool freeResult = true)
{
    return MakeRow<A, R, &callHandler<A, R, Method>>(procedure, argumentProc, resultProc, freeResult);
}

} // namespace

DeviceProgramHandler* SetDeviceProgramHandler(DeviceProgramHandler* h)
{
    return installedHandler.exchange(h);
}

const ProgramTable& DeviceProgramTable()
{
    static const ProcedureRow rows[] = {
        row<MemChannelRequest, RPCResult, &DeviceProgramHandler::SetMemoryChannelValue>(DEVICE_SET_MEMORY_CHANNEL_VALUE, &xdr_MemChannelRequest, &xdr_RPCResult),
        row<FirmwareRequest, RPCResult, &DeviceProgramHandler::UploadSecondaryFPGAFirmware>(DEVICE_UPLOAD_SECONDARY_FPGA_FIRMWARE, &xdr_FirmwareRequest, &xdr_RPCResult),
        row<TextRequest, RPCResult, &DeviceProgramHandler::Announce>(DEVICE_ANNOUNCE, &xdr_TextRequest, &xdr_RPCResult),
        row<RegisterRequest, RPCResult, &DeviceProgramHandler::SetRegisterContents>(DEVICE_SET_REGISTER_CONTENTS, &xdr_RegisterRequest, &xdr_RPCResult),
        row<RegisterRequest, RegisterContents, &DeviceProgramHandler::GetRegisterContents>(DEVICE_GET_REGISTER_CONTENTS, &xdr_RegisterRequest, &xdr_RegisterContents, false),
        row<IPConfigurationRequest, RPCResult, &DeviceProgramHandler::SetIPConfiguration>(DEVICE_SET_IP_CONFIGURATION, &xdr_IPConfigurationRequest, &xdr_RPCResult),
        row<RequestHeader, RPCResult, &DeviceProgramHandler::AbortMap>(DEVICE_ABORT_MAP, &xdr_RequestHeader, &xdr_RPCResult),
        row<RequestHeader, RPCResult, &DeviceProgramHandler::Initiate>(DEVICE_INITIATE, &xdr_RequestHeader, &xdr_RPCResult),
        row<RequestHeader, RPCResult, &DeviceProgramHandler::Abort>(DEVICE_ABORT, &xdr_RequestHeader, &xdr_RPCResult),
        row<TextRequest, RPCResult, &DeviceProgramHandler::ConfigureXML>(DEVICE_CONFIGURE_XML, &xdr_TextRequest, &xdr_RPCResult),
        row<MapRequest, RPCResult, &DeviceProgramHandler::UploadMap>(DEVICE_UPLOAD_MAP, &xdr_MapRequest, &xdr_RPCResult),
        row<RequestHeader, RPCResult, &DeviceProgramHandler::ArmMap>(DEVICE_ARM_MAP, &xdr_RequestHeader, &xdr_RPCResult),
        row<MapInitiateRequest, RPCResult, &DeviceProgramHandler::InitiateMap>(DEVICE_INITIATE_MAP, &xdr_MapInitiateRequest, &xdr_RPCResult),
        row<RequestHeader, RPCResult, &DeviceProgramHandler::ClearError>(DEVICE_CLEAR_ERROR, &xdr_RequestHeader, &xdr_RPCResult),
        row<LoopFrameRequest, LoopFrameBuffer, &DeviceProgramHandler::ProcessOutMessage>(DEVICE_PROCESS_OUT_MESSAGE, &xdr_LoopFrameRequest, &xdr_LoopFrameBuffer),
        row<RequestHeader, RPCResult, &DeviceProgramHandler::Discover>(DEVICE_DISCOVER, &xdr_RequestHeader, &xdr_RPCResult),
        MakeVoidRow<RPCResult, &interfaceVersion>(DEVICE_INTERFACE_VERSION, &xdr_RPCResult),
        row<HostSubscriptionRequest, RPCResult, &DeviceProgramHandler::AddHostToUpdateList>(DEVICE_ADD_HOST_TO_UPDATE_LIST, &xdr_HostSubscriptionRequest, &xdr_RPCResult),
        row<IPConfigurationRequest, RPCResult, &DeviceProgramHandler::RemoveHostFromUpdateList>(DEVICE_REMOVE_HOST_FROM_UPDATE_LIST, &xdr_IPConfigurationRequest, &xdr_RPCResult),
        row<FirmwareRequest, RPCResult, &DeviceProgramHandler::UploadFPGAFirmware>(DEVICE_UPLOAD_FPGA_FIRMWARE, &xdr_FirmwareRequest, &xdr_RPCResult),
        row<FirmwareRequest, RPCResult, &DeviceProgramHandler::UploadOSFirmware>(DEVICE_UPLOAD_OS_FIRMWARE, &xdr_FirmwareRequest, &xdr_RPCResult),
        row<FirmwareRequest, RPCResult, &DeviceProgramHandler::UploadRealtimeApplication>(DEVICE_UPLOAD_REALTIME_APPLICATION, &xdr_FirmwareRequest, &xdr_RPCResult),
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
