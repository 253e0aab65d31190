#include "client/R58_Client.h"

#include <cstring>

#include "client/NXModelClientCall.h"
#include "client/R58ProgramStubs.h"

namespace HwLink {

R58_Client::R58_Client(INXModelClientOwner* model) : NXModelClient<AbstractR58>(model) {}

R58_Client::~R58_Client() = default;

bool R58_Client::SendInterlockCommand(const InterlockCommand& command, VRX_Return* result)
{
    return ModelCall(model(), result, &r58_send_interlock_command_1, command);
}

bool R58_Client::ClearNVRAM(VRX_Return* result)
{
    return ModelCall(model(), result, &r58_clear_nvram_1);
}

bool R58_Client::ReadNVRAM(uint32_t size, VRX_Return* result)
{
    // The call form clears the result's data: the caller's record is taken first.
    NVRAMBuffer* buffer = static_cast<NVRAMBuffer*>(result->data);
    NXModelEndpoint endpoint{model()};
    return ClientCall::Call(
        endpoint, "HwLink::R58_Client::ReadNVRAM", result, &xdr_NVRAMBuffer,
        [&](const NVRAMBuffer& reply) {
            if (reply.length == 0 || !reply.data) {
                result->error = VRX_NO_DATA;
                return false;
            }
            if (!buffer) {
                result->error = VRX_NOT_SERVICEABLE;
                result->message = "No buffer provided.";
                return false;
            }
            if (!buffer->data || buffer->length < reply.length) {
                result->error = VRX_NOT_SERVICEABLE;
                result->message = "Insufficient buffer provided.";
                return false;
            }
            std::memcpy(buffer->data, reply.data, reply.length);
            buffer->length = reply.length;
            result->error = VRX_SUCCESS;
            result->type = VRX_NVRAM_BUFFER;
            result->data = buffer;
            return true;
        },
        &r58_read_nvram_1, size);
}

} // namespace HwLink
