/*
 * Drives a serial port on the loop: each setting, read or write is packed into a small payload and
 * sent as one command. The overloads of an operation build the same payload and differ only in how
 * the outcome comes back, through a completion function, a VRX_Return or a callback object.
 * Replies enter at ProcessDeviceMessage, which picks out those of READ_BUFFER because only they
 * carry data to keep. The bytes of a read land in one buffer owned by the board, which the next
 * accepted read overwrites under the lock of the buffer record.
 */
#include "boards/Z66/Z66.h"

#include "boards/VRXBoardModels.h"
#include "hardware/VRXLoopInMessage.h"
#include "hardware/VRXLoopOutMessage.h"

#include <cstring>

namespace HwLink {

static_assert(sizeof(Z66::VRX_OutputZ66) == 8 && sizeof(Z66::VRX_ConfigurationZ66) == 8,
              "the two-word records of the Z66");

namespace {

constexpr const char* kBaudRate = "ConfigureBaudRate";
constexpr const char* kTerminator = "ConfigureTerminator";
constexpr const char* kRead = "Read";
constexpr const char* kWrite = "Write";
constexpr const char* kParity = "ConfigureParity";
constexpr const char* kFlowControl = "ConfigureXon";
constexpr const char* kNoData = "No bytes to write were given.";
// The length of a read travels in one byte.
constexpr uint32_t kLongestRead = 255;

VRXBoard* CreateZ66(const char* name, uint8_t address, VRXHardware* parent)
{
    return new Z66(name, address, parent);
}

// Runs during static initialization, so the model is registered as a side effect of this variable
// being initialized.
const bool registered = VRXBoardModels::RegisterModel(Z66_BOARD, {&CreateZ66, nullptr});

VRXModelPayload WritePayload(const char* data, unsigned char length)
{
    // The count goes first, then the bytes: "abc" with length 3 becomes the four bytes 3, 'a',
    // 'b', 'c'. With length 0 the payload is the count byte alone and data is not touched, so it
    // may be null.
    VRXModelPayload payload;
    payload.Raw(&length, 1);
    if (length)
        payload.Raw(data, length);
    return payload;
}

} // namespace

Z66::Z66(const char* name, uint8_t address, VRXHardware* parent)
    : VRXBoardModel(name, Z66_BOARD, address, parent)
{
    (void)registered;
    // The record holds a pointer and not the bytes, so it is aimed at the board's own buffer
    // before any read has completed.
    _buffer.value().buffer = _readBuffer;
}

Z66::~Z66()
{
    // Has to be called here, while the Z66 part still exists: once the base destructor runs,
    // virtual calls no longer reach the overrides of this class and its records and read buffer
    // are gone.
    Shutdown();
}

// --- commands ---------------------------------------------------------------

bool Z66::SetBaudRate(unsigned rate, VRXMessagePriority priority, VRXCompletionFunction callback)
{
    return SendModelCommand(SET_BAUD_RATE, kBaudRate, VRXModelPayload().U32(rate), priority, callback);
}

bool Z66::SetBaudRate(unsigned rate, VRX_Return* result)
{
    return SendModelCommand(SET_BAUD_RATE, kBaudRate, VRXModelPayload().U32(rate), result);
}

bool Z66::SetBaudRate(unsigned rate, VRXMessagePriority priority, VRXCallback* callback)
{
    return SendModelCommandToObject(SET_BAUD_RATE, kBaudRate, VRXModelPayload().U32(rate), priority,
                                    callback);
}

bool Z66::SetTerminator(char terminator, VRXMessagePriority priority, VRXCompletionFunction callback)
{
    // The cast keeps the bit pattern where char is signed: a terminator of -1 is sent as 255.
    return SendModelCommand(SET_TERMINATOR, kTerminator, VRXModelPayload().Byte(uint8_t(terminator)),
                            priority, callback);
}

bool Z66::SetTerminator(char terminator, VRX_Return* result)
{
    return SendModelCommand(SET_TERMINATOR, kTerminator, VRXModelPayload().Byte(uint8_t(terminator)),
                            result);
}

bool Z66::SetTerminator(char terminator, VRXMessagePriority priority, VRXCallback* callback)
{
    return SendModelCommandToObject(SET_TERMINATOR, kTerminator,
                                    VRXModelPayload().Byte(uint8_t(terminator)), priority, callback);
}

bool Z66::ReadBuffer(VRXMessagePriority priority, VRXCompletionFunction callback)
{
    // No length is requested; the payload length of the reply decides how many bytes were read.
    return SendModelCommand(READ_BUFFER, kRead, VRXModelPayload(), priority, callback);
}

bool Z66::ReadBuffer(VRX_Return* result)
{
    return SendModelCommand(READ_BUFFER, kRead, VRXModelPayload(), result);
}

bool Z66::ReadBuffer(VRXMessagePriority priority, VRXCallback* callback)
{
    return SendModelCommandToObject(READ_BUFFER, kRead, VRXModelPayload(), priority, callback);
}

bool Z66::WriteBuffer(const char* data, unsigned char length, VRXMessagePriority priority,
                      VRXCompletionFunction callback)
{
    // Checked before WritePayload, which would copy from the null pointer. Null with length 0
    // passes and sends an empty write.
    if (!data && length)
        return RefuseModelCommand(WRITE_BUFFER, kWrite, VRX_GAIN_OUT_OF_RANGE, kNoData, callback);
    return SendModelCommand(WRITE_BUFFER, kWrite, WritePayload(data, length), priority, callback);
}

bool Z66::WriteBuffer(const char* data, unsigned char length, VRX_Return* result)
{
    if (!data && length)
        return RefuseModelCommand(WRITE_BUFFER, kWrite, VRX_GAIN_OUT_OF_RANGE, kNoData, result);
    return SendModelCommand(WRITE_BUFFER, kWrite, WritePayload(data, length), result);
}

bool Z66::WriteBuffer(const char* data, unsigned char length, VRXMessagePriority priority,
                      VRXCallback* callback)
{
    if (!data && length)
        return RefuseModelCommandToObject(WRITE_BUFFER, kWrite, VRX_GAIN_OUT_OF_RANGE, kNoData,
                                          callback);
    return SendModelCommandToObject(WRITE_BUFFER, kWrite, WritePayload(data, length), priority,
                                    callback);
}

bool Z66::SetParity(Z66Parity parity, VRXMessagePriority priority, VRXCompletionFunction callback)
{
    return SendModelCommand(SET_PARITY, kParity, VRXModelPayload().Byte(parity), priority, callback);
}

bool Z66::SetParity(Z66Parity parity, VRX_Return* result)
{
    return SendModelCommand(SET_PARITY, kParity, VRXModelPayload().Byte(parity), result);
}

bool Z66::SetFlowControl(Z66FlowControl flow, VRXMessagePriority priority,
                         VRXCompletionFunction callback)
{
    return SendModelCommand(SET_FLOW_CONTROL, kFlowControl, VRXModelPayload().Byte(flow), priority,
                            callback);
}

bool Z66::SetFlowControl(Z66FlowControl flow, VRX_Return* result)
{
    return SendModelCommand(SET_FLOW_CONTROL, kFlowControl, VRXModelPayload().Byte(flow), result);
}

// --- board operations -------------------------------------------------------

void Z66::SetDataAvailable(bool available)
{
    SetDataAvailableFlag(available);
}

bool Z66::GetDataAvailable()
{
    return DataAvailableFlag();
}

VRXLoopOutMessage* Z66::GetDeviceIOMessage(VRXMessagePriority)
{
    return nullptr;
}

// --- replies ----------------------------------------------------------------

void Z66::ProcessDeviceMessage(VRXLoopInMessage* message)
{
    // A reply may come without its outgoing message; it then takes the route without data.
    VRXLoopOutMessage* out = message->GetOutMessage();
    if (out && out->GetCommand() == READ_BUFFER)
        ProcessZ66Buffer(message);
    else
        ProcessVoidReturnMessage(message);
}

// A read longer than its length byte can say is refused rather than
// reported with a wrapped length.
void Z66::ProcessZ66Buffer(VRXLoopInMessage* message)
{
    const VRXLoopMessage::Message payload = message->GetData();
    // The limit of 255 also keeps the copy inside the 1000-byte buffer; a length of 256 would be
    // stored as 0. Refusing before the lock is taken leaves the previous read as it was.
    if (payload.length > kLongestRead || (payload.length && !payload.data)) {
        ProcessCorruptMessage(message);
        return;
    }
    std::lock_guard<std::recursive_mutex> guard(_buffer.lock());
    if (payload.length)
        std::memcpy(_readBuffer, payload.data, payload.length);
    // Bytes past this length are left over from earlier reads: after 200 bytes and then 10,
    // positions 10 to 199 still hold old data. No terminating zero is added, so readers must go by
    // the length.
    _buffer.value().length = uint8_t(payload.length);
    _buffer.value().buffer = _readBuffer;
    // Completed with the lock still held, so that another read cannot change the length or the
    // bytes meanwhile. A copy of the record still points into the shared buffer, so its bytes
    // change with the next read.
    CompleteReply(message, BUFFER_DATA, &_buffer.value(), sizeof(VRX_BufferZ66));
}

void Z66::ProcessBoardValue(VRXLoopInMessage* message)
{
    CompleteReply(message);
}

void Z66::ProcessBoardCalibration(VRXLoopInMessage* message)
{
    CompleteReply(message);
}

} // namespace HwLink
