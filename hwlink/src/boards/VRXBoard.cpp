/*
 * Carries a board's commands to its loop and turns XML elements, device ids and identity records
 * into boards. The factories look the type up through VRXBoardModels and let the model's creator
 * build the object; the XML path then goes on to attributes, simulator and channels. A command is
 * framed by the parent loop, given a completion function or a result record, and passed on through
 * ProcessOutMessage, which refuses it while the critical lock is held or when there is no parent.
 * The connect record and the system configuration are read under _recordLock and handed out as
 * copies.
 */
#include "boards/VRXBoard.h"

#include "boards/VRXBoardModels.h"
#include "boards/VRXByteOrder.h"
#include "boards/VRXDecimalText.h"
#include "boards/VRXMessageCompletion.h"
#include "core/VRXApplication.h"
#include "hardware/VRXLoopInMessage9Bit.h"
#include "hardware/VRXLoopOutMessage9Bit.h"
#include "platform/XMLNode.h"
#include "system/VRXChannel.h"
#include "system/VRXSystem.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

namespace HwLink {

namespace {

// A one-byte argument travels as two bytes, the second 0. The commands send sizeof bytes, so the
// array size is the length on the wire.
struct BytePayload {
    uint8_t bytes[2];
    explicit BytePayload(uint8_t value) : bytes{value, 0} {}
};

// Low byte first, whatever the host's own order: 0x1234 becomes 0x34, 0x12.
struct ShortPayload {
    uint8_t bytes[2];
    explicit ShortPayload(uint16_t value) : bytes{uint8_t(value), uint8_t(value >> 8)} {}
};

struct WordPayload {
    uint8_t bytes[4];
    explicit WordPayload(uint32_t value) { PutLE32(bytes, value); }
};

// Two words back to back, the first at offset 0 and the second at offset 4, eight bytes in all.
struct TwoWordPayload {
    uint8_t bytes[8];
    TwoWordPayload(uint32_t first, uint32_t second)
    {
        PutLE32(bytes, first);
        PutLE32(bytes + 4, second);
    }
};

void SetError(std::string* error, const std::string& text)
{
    // Callers that don't want the reason pass null.
    if (error)
        *error = text;
}

// Takes the child of that name, or adds it.
XMLNode ChildOf(XMLNode parent, const char* name)
{
    XMLNode child = parent.getChildNode(name);
    // Handing back an existing child keeps repeated writes from piling up equal elements.
    return child.isEmpty() ? parent.addChild(name) : child;
}

void WriteVersion(XMLNode& parent, const char* type, const std::string& text)
{
    // Entries are told apart by their "type" attribute, so "pic" and "fpga" can sit side by side
    // under one parent. A version text that is already there is kept, not replaced.
    XMLNode entry = parent.getChildNodeWithAttribute("firmware", "type", type);
    if (entry.isEmpty()) {
        entry = parent.addChild("firmware");
        entry.addAttribute("type", type);
    }
    XMLNode version = ChildOf(entry, "version");
    if (!version.getText())
        version.addText(text.c_str());
}

VRXSystem::CreatedDevice CreateBoardOfElement(const XMLNode& node, VRXHardware* parent,
                                              std::string* error)
{
    VRXSystem::CreatedDevice made;
    made.hardware = VRXBoard::CreateBoardFromXML(node, parent, error);
    return made;
}

// Runs the registration during static initialisation: the comma operator drops the call's result
// and yields true as the constant's value. The constructor mentions the constant so that it counts
// as used.
const bool registeredWithTheSystem =
    (VRXSystem::RegisterDeviceFactory(VRXSystem::BOARD_KIND, &CreateBoardOfElement), true);

} // namespace

VRXBoard::VRXBoard(const char* name, VRXDeviceTypes type, uint8_t address, VRXHardware* parent,
                   unsigned numberOfSubDevices)
    : VRXHardware(name, type, numberOfSubDevices, parent), _address(address)
{
    (void)registeredWithTheSystem;
    // All zeros until a configuration is stored, so toXML finds a serial number of length 0 and
    // writes an empty "sn".
    std::memset(&_systemConfiguration, 0, sizeof _systemConfiguration);
}

VRXBoard::~VRXBoard()
{
    if (_thread1.joinable() && _thread1.get_id() == std::this_thread::get_id()) {
        // Deleted from a completion or subscriber call its thread runs: that
        // thread would go on in the freed object, and nothing can undo a
        // delete that has begun. Say so plainly instead of an unexplained
        // terminate or worse.
        std::fprintf(stderr,
                     "%s: a board cannot be deleted on its own thread (from a completion function or "
                     "a subscriber call that its thread runs); delete it from another thread. "
                     "Stopping.\n",
                     deviceName());
        std::fflush(stderr);
        std::abort();
    }
    // Inside this destructor the call reaches VRXBoard's own Shutdown, not a model's override. A
    // model whose hooks the board thread may call has to stop the thread in its own destructor,
    // before its members go.
    Shutdown();
    // The simulator has to go back through the destroy function registered with its creator, and
    // only after Shutdown.
    if (_simulator && _simulatorDeleter)
        _simulatorDeleter(_simulator);
    _simulator = nullptr;
}

// --- factories --------------------------------------------------------------

VRXHardware* VRXBoard::CreateBoardFromXML(const XMLNode& element, VRXHardware* loop,
                                          std::string* error)
{
    const char* type = element.getAttribute("type");
    const char* name = element.getAttribute("name");
    const char* addressText = element.getAttribute("address");
    // All three are tested before any use: the error texts further down append the name and the
    // address, and appending a null pointer to a string is undefined.
    if (!type || !name || !addressText) {
        SetError(error, std::string("a \"board\" element needs \"type\", \"name\" and \"address\""));
        return nullptr;
    }
    const VRXBoardModels::Row* row = VRXBoardModels::RowOf(type);
    if (!row) {
        // Not a board model: an NX device that sits on the loop.
        VRXSystem::CreatedDevice made =
            VRXSystem::CreateDevice(VRXSystem::DEVICE_NX_KIND, element, loop, error);
        return made.hardware;
    }
    unsigned long address = 0;
    if (!ParseDecimalText(addressText, ~0ul, &address)) {
        SetError(error, std::string("board \"") + name + "\": \"address\" \"" + addressText +
                            "\" is not a decimal number");
        return nullptr;
    }
    // A type with a row may still have no creator, as rows and models are looked up separately.
    const VRXBoardModels::Model model = VRXBoardModels::GetModel(row->type);
    if (!model.create) {
        SetError(error, std::string("board \"") + name + "\": no " + row->xmlType +
                            " board model is available");
        return nullptr;
    }
    std::unique_ptr<VRXBoard> board(model.create(name, uint8_t(address & 0xFF), loop));
    if (!board) {
        SetError(error, std::string("board \"") + name + "\" could not be created");
        return nullptr;
    }
    // The attributes come first, so the simulator and the channels are attached to a board that
    // already has its own settings.
    if (model.readAttributes)
        model.readAttributes(board.get(), element);
    board->AttachSimulator();
    // The model's wire parser reports a bad channel by throwing: the board
    // is freed on the way out.
    VRXChannel::CreateChannelFromXml(board.get(), element);
    return board.release();
}

VRXHardware* VRXBoard::CreateBoardFromDeviceID(const DeviceID& id, VRXHardware* parent)
{
    // This type gives no board by id, whether or not the table has a row for it.
    if (id.type == U508_BOARD)
        return nullptr;
    const VRXBoardModels::Row* row = VRXBoardModels::RowOf(id.type);
    if (!row) {
        // A type from Q45_BOARD to J31_BOARD that has no row ends here with null; other types
        // without a row go to the fallback, if one is set.
        if (id.type >= Q45_BOARD && id.type <= J31_BOARD)
            return nullptr;
        VRXBoardModels::DeviceIDFallback fallback = VRXBoardModels::GetDeviceIDFallback();
        return fallback ? fallback(id, parent) : nullptr;
    }
    const VRXBoardModels::Model model = VRXBoardModels::GetModel(row->type);
    if (!model.create)
        return nullptr;
    // Room for 14 characters and the terminator; snprintf cuts what is longer. A ten-character
    // type at address 12 gives 10 + 1 + 2 = 13 characters and fits.
    char name[kGeneratedNameLength + 1];
    std::snprintf(name, sizeof name, "%s_%u", row->xmlType, unsigned(uint8_t(id.address)));
    return model.create(name, uint8_t(id.address), parent);
}

VRXHardware* VRXBoard::CreateBoardFromIdentity(const VRX_BoardIdentity& identity,
                                               VRXHardware* parent)
{
    // An identity names no loop, hence the 0. deviceType() settles which type code counts: type 0
    // with legacyType 0x50 gives 5.
    const DeviceID id{identity.deviceType(), 0, identity.address};
    return CreateBoardFromDeviceID(id, parent);
}

void VRXBoard::AttachSimulator()
{
    VRXHardware* loop = parent();
    VRXHardware* carrier = loop ? loop->parent() : nullptr;
    // The board sits on a loop and the loop on a carrier. A simulator is attached only when that
    // carrier exists and its isThisDevice() is true.
    if (!carrier || !carrier->isThisDevice())
        return;
    const VRXBoardModels::Simulator simulator = VRXBoardModels::GetSimulator(deviceType());
    if (!simulator.create)
        return;
    _simulator = simulator.create(this);
    // The deleter is kept only along with a simulator; the destructor needs both before it frees
    // anything.
    _simulatorDeleter = _simulator ? simulator.destroy : nullptr;
}

// --- routing ----------------------------------------------------------------

bool VRXBoard::ProcessOutMessage(VRXLoopOutMessage* message)
{
    if (!message)
        return false;
    // The lock is tested before the parent, so a locked board answers VRX_BUSY even without a
    // loop. A refused message goes to RefuseOutMessage with its code; as the message was taken
    // over, the caller must not touch it again after false.
    if (GetCriticalLock()) {
        RefuseOutMessage(message, VRX_BUSY);
        return false;
    }
    VRXHardware* loop = parent();
    if (!loop) {
        RefuseOutMessage(message, VRX_CLIENT_NOT_INITIALISED);
        return false;
    }
    return loop->ProcessOutMessage(message);
}


void VRXBoard::ProcessCriticalOutMessage(VRXLoopOutMessage* message)
{
    if (!message)
        return;
    // Leaves out the lock test of ProcessOutMessage, which would refuse the very commands that are
    // sent while the lock is held.
    if (VRXHardware* loop = parent())
        loop->ProcessOutMessage(message);
    else
        RefuseOutMessage(message, VRX_CLIENT_NOT_INITIALISED);
}

VRXLoopOutMessage* VRXBoard::GetLoopOutMessage(VRXHardware* source, uint8_t address,
                                               uint8_t command, const char* name,
                                               const void* payload, uint32_t length,
                                               VRXMessageType type, VRXMessagePriority priority)
{
    // The loop builds the frame, so a board without a parent can't make a message. Callers have to
    // test for null before they set a callback or a result.
    VRXHardware* loop = parent();
    return loop ? loop->GetLoopOutMessage(source, address, command, name, payload, length, type,
                                          priority)
                : nullptr;
}

VRX_Error VRXBoard::dataByType(DeviceData*, unsigned*)
{
    // By-type access is not supported in the base, and the arguments stay untouched.
    return VRX_NOT_SUPPORTED;
}

VRX_Error VRXBoard::returnDataByType(DeviceData*)
{
    return VRX_NOT_SUPPORTED;
}

bool VRXBoard::dataTypeChanged(VRX_DataTypes)
{
    return false;
}

bool VRXBoard::ResponseExpected(VRXLoopOutMessage* message)
{
    // A null message counts as one that expects a reply.
    return !(message && message->GetCommand() == SYSTEM_COMM_ECHO);
}

// --- identity ---------------------------------------------------------------

DeviceID VRXBoard::deviceID()
{
    DeviceID id{deviceType(), 0, _address};
    VRXHardware* loop = parent();
    // The loop number stays 0 unless the parent is a numbered loop.
    if (loop && loop->deviceType() == LOOP_9BIT_TYPE)
        id.loop = loop->deviceID().loop;
    return id;
}

bool VRXBoard::operator==(const DeviceID& id) const
{
    // The address is compared at full width: an id with address 259 does not match board 3,
    // although the low bytes agree.
    if (id.type != deviceType() || id.address != int32_t(_address))
        return false;
    if (id.loop == 0)
        return true;
    VRXHardware* loop = parent();
    // An id that names a loop needs a parent of the numbered loop type; a board with any other
    // parent matches only ids whose loop is 0.
    return loop && loop->deviceType() == LOOP_9BIT_TYPE && loop->deviceID().loop == id.loop;
}

uint32_t VRXBoard::UpdateSourceAddress() const
{
    VRXHardware* loop = parent();
    // A dynamic_cast of null gives null, so a missing loop, a missing carrier and a carrier
    // without IUpdateDelivery all end in 0.
    auto* carrier = dynamic_cast<IUpdateDelivery*>(loop ? loop->parent() : nullptr);
    return carrier ? carrier->UpdateSourceAddress() : 0;
}

bool VRXBoard::GetConnectRecord(VRX_BoardConnect* record) const
{
    std::lock_guard<std::mutex> guard(_recordLock);
    if (!_connect)
        return false;
    // A null record is allowed: the call then just tells whether a connect record is held.
    if (record)
        *record = *_connect;
    return true;
}

VRXBoard::VRX_BoardSystemConfiguration VRXBoard::GetSystemConfiguration() const
{
    std::lock_guard<std::mutex> guard(_recordLock);
    // The copy is made before the guard lets go, so the caller gets a consistent record.
    return _systemConfiguration;
}

void VRXBoard::toXML(XMLNode* node, int depth) const
{
    if (!node || node->isEmpty())
        return;
    node->updateAttribute("name", deviceName());
    node->updateAttribute("address", std::to_string(unsigned(_address)).c_str());

    VRX_BoardConnect connect{};
    bool connected = false;
    // Ten characters plus the terminator that the record itself doesn't have.
    char serial[sizeof _systemConfiguration.serialNumber + 1];
    {
        // The lock covers only the copying into local variables; the XML work after this block
        // runs without it.
        std::lock_guard<std::mutex> guard(_recordLock);
        // The search stops after ten bytes, because a serial number that fills the field has no
        // terminator.
        const size_t length =
            strnlen(_systemConfiguration.serialNumber, sizeof _systemConfiguration.serialNumber);
        for (size_t i = 0; i < length; ++i) {
            // The board's bytes go into an XML attribute: keep the file
            // readable whatever a board reports.
            const char c = _systemConfiguration.serialNumber[i];
            serial[i] = (c >= 0x20 && c < 0x7F) ? c : '?';
        }
        serial[length] = '\0';
        if (_connect) {
            connect = *_connect;
            connected = true;
        }
    }
    node->updateAttribute("sn", serial);
    // A device type without a row leaves the "type" attribute as it was.
    if (const VRXBoardModels::Row* row = VRXBoardModels::RowOf(deviceType()))
        node->updateAttribute("type", row->xmlType);

    if (!connected || unsigned(depth) <= 3)
        return;
    XMLNode versions = ChildOf(*node, "versions");
    XMLNode firmware = ChildOf(versions, "firmware");
    // The revision is written as a number here: 3, 7 and 66 give "3.7.66", where
    // VerifyBoardVersion builds "3.7B" from the same bytes.
    WriteVersion(firmware, "pic",
                 std::to_string(connect.firmwareMajor()) + "." + std::to_string(connect.firmwareMinor()) +
                     "." + std::to_string(connect.firmwareRevision()));
    WriteVersion(firmware, "fpga",
                 std::to_string(connect.fpgaMajor()) + "." + std::to_string(connect.fpgaMinor()) + "." +
                     std::to_string(connect.fpgaThird()));
    // Nested twice like the firmware entries, which are also "firmware" elements inside a
    // "firmware" element.
    XMLNode hardware = ChildOf(ChildOf(versions, "hardware"), "hardware");
    XMLNode hardwareVersion = ChildOf(hardware, "version");
    if (!hardwareVersion.getText())
        hardwareVersion.addText(std::to_string(connect.hardwareVersion()).c_str());

    const std::vector<VRXChannel*> channels = GetChannels();
    // An element that already has a "channels" child keeps it, so writing into the same node twice
    // doesn't list the channels twice.
    if (!channels.empty() && node->getChildNode("channels").isEmpty()) {
        XMLNode list = node->addChild("channels");
        for (VRXChannel* channel : channels) {
            if (channel)
                list.addChild(channel->GetXMLRepresentation());
        }
    }
}

// --- board operations -------------------------------------------------------


VRXLoopOutMessage* VRXBoard::GetDeviceIOMessage(VRXMessagePriority priority)
{
    VRXLoopOutMessage* message = GetLoopOutMessage(this, _address, SEND_IO, "SENDIO", emptyArg,
                                                   sizeof emptyArg, VRX_GENERIC_BOARD_MESSAGE,
                                                   priority);
    // Marked so that the reply goes to the decoding even when it carries an error; ProcessSingleIO
    // handles both cases.
    if (message)
        message->SetAlwaysProcess(true);
    return message;
}

bool VRXBoard::GetCalibrations(VRX_Return* result)
{
    // Callers that name no calibration set ask for set 0.
    return GetCalibration(0, result);
}

bool VRXBoard::GetCalibrations(VRXMessagePriority priority, VRXCompletionFunction callback)
{
    return GetCalibration(0, priority, callback);
}

bool VRXBoard::GetData(VRX_Return* result)
{
    // Without a result record a synchronous call has nowhere to put its outcome, so nothing is
    // built or sent.
    if (!result)
        return false;
    VRXLoopOutMessage* message = GetDeviceIOMessage(VRX_PRIORITY_HIGH);
    if (!message)
        return false;
    message->SetUserReturn(result);
    return ProcessSynchronousMessage(message);
}

bool VRXBoard::GetData(VRXMessagePriority priority, VRXCompletionFunction callback)
{
    VRXLoopOutMessage* message = GetDeviceIOMessage(priority);
    if (!message)
        return false;
    // Has to come before the send: ProcessOutMessage takes the message over, and it may be
    // completed before that call returns.
    message->SetCallback(callback);
    return ProcessOutMessage(message);
}

bool VRXBoard::SendPresetParameters()
{
    // The base has no presets to send, which counts as success. The form with a result record
    // answers the same way and leaves the record unwritten.
    return true;
}

bool VRXBoard::SendPresetParameters(VRX_Return*)
{
    return true;
}

VRXVersionState VRXBoard::VerifyBoardVersion()
{
    return VerifyBoardVersion(deviceType());
}

VRXVersionState VRXBoard::VerifyBoardVersion(int32_t key)
{
    VRX_BoardConnect connect{};
    // Before a connect record is held there are no versions to compare, so the filter isn't asked.
    if (!GetConnectRecord(&connect))
        return VRX_VERSION_NO_FILTER;
    char firmware[32];
    char fpga[32];
    // The revision byte goes in as a character: major 3, minor 7 and revision 66 give "3.7B". The
    // longest FPGA text, "255.255.255", has 11 characters and fits easily.
    std::snprintf(firmware, sizeof firmware, "%d.%d%c", connect.firmwareMajor(),
                  connect.firmwareMinor(), char(connect.firmwareRevision()));
    std::snprintf(fpga, sizeof fpga, "%d.%d.%d", connect.fpgaMajor(), connect.fpgaMinor(),
                  connect.fpgaThird());
    return VersionCompatibility::ValidVersion(key, firmware, fpga);
}

VRXLoopInMessage* VRXBoard::GetLoopInMessage()
{
    // From here to the generic commands the hooks do nothing and report nothing, so a model
    // overrides just those it needs.
    return nullptr;
}

bool VRXBoard::ProcessData(VRX_Return*, int)
{
    return false;
}

void VRXBoard::ProcessDeviceActions()
{
}

bool VRXBoard::hasDeviceActions()
{
    return false;
}

void VRXBoard::ProcessDeviceSpecificAsynchronousDataCollection()
{
}

// --- generic commands -------------------------------------------------------

bool VRXBoard::SendCommand(uint8_t command, const char* label, const void* payload,
                           uint32_t length, VRXMessageType type, VRXMessagePriority priority,
                           VRXCompletionFunction callback)
{
    // Asynchronous commands end here. Without a parent the result is false and the callback is
    // never attached, so the caller can't wait for it; when ProcessOutMessage refuses, the message
    // with its callback has already gone to RefuseOutMessage.
    VRXLoopOutMessage* message =
        GetLoopOutMessage(this, _address, command, label, payload, length, type, priority);
    if (!message)
        return false;
    message->SetCallback(callback);
    return ProcessOutMessage(message);
}

bool VRXBoard::SendCommand(uint8_t command, const char* label, const void* payload,
                           uint32_t length, VRXMessageType type, VRX_Return* result)
{
    // A null result is turned away first, as both the failure report and the wait below write to
    // it.
    if (!result)
        return false;
    VRXLoopOutMessage* message = GetLoopOutMessage(this, _address, command, label, payload, length,
                                                   type, VRX_PRIORITY_HIGH);
    if (!message) {
        // No message exists that could carry the failure, so the record is filled in by hand;
        // otherwise the caller would read whatever it held before.
        result->source = this;
        result->message = "The board is on no loop.";
        result->error = VRX_CLIENT_NOT_INITIALISED;
        return false;
    }
    // The message gets the caller's record, which must stay alive until ProcessSynchronousMessage
    // returns.
    message->SetUserReturn(result);
    return ProcessSynchronousMessage(message);
}

// Every generic command comes as a pair; the table of bytes, labels and
// payloads is written out once per pair below.
#define VRX_BOARD_COMMAND_PAIR(Declaration, Arguments, Command, Label, Payload)                   \
    bool VRXBoard::Declaration(Arguments VRXMessagePriority priority,                             \
                               VRXCompletionFunction callback)                                    \
    {                                                                                             \
        const auto payload = Payload;                                                             \
        return SendCommand(Command, Label, payload.bytes, sizeof payload.bytes,                   \
                           VRX_GENERIC_BOARD_MESSAGE, priority, callback);                        \
    }                                                                                             \
    bool VRXBoard::Declaration(Arguments VRX_Return* result)                                      \
    {                                                                                             \
        const auto payload = Payload;                                                             \
        return SendCommand(Command, Label, payload.bytes, sizeof payload.bytes,                   \
                           VRX_GENERIC_BOARD_MESSAGE, result);                                    \
    }

// Being variadic, it passes a parameter list with commas as one macro argument. The trailing comma
// separates that list from the priority or result parameter; VRX_NO_ARGS leaves out both list and
// comma.
#define VRX_ARGS(...) __VA_ARGS__,
#define VRX_NO_ARGS

// Each use defines two overloads, one with a completion function and one with a result record. The
// payload expression may use the parameter names: SetDatabaseBuffer(500, true, ...) sends the
// words 500 and 1. The command byte, label and payload must agree in type and order with the
// header's declarations.
VRX_BOARD_COMMAND_PAIR(SetDatabaseBuffer, VRX_ARGS(unsigned size, bool enabled), SET_DATABASE_BUFFER,
                       "SetDatabaseBuffer", TwoWordPayload(size, enabled ? 1 : 0))
VRX_BOARD_COMMAND_PAIR(ChecksumASCII, VRX_ARGS(unsigned char mode), SYSTEM_COMM_CHECKSUM,
                       "SYSTEMCOMMCHECKSUM", BytePayload(mode))
VRX_BOARD_COMMAND_PAIR(Echo, VRX_ARGS(unsigned char mode), SYSTEM_COMM_ECHO, "SYSTEMCOMMECHO",
                       BytePayload(mode))
VRX_BOARD_COMMAND_PAIR(SetTerminalMode, VRX_ARGS(unsigned char mode), SYSTEM_COMM_TERMINAL,
                       "SYSTEMCOMMTERMINAL", BytePayload(mode))
VRX_BOARD_COMMAND_PAIR(SetTimeout, VRX_ARGS(unsigned char timeout), SYSTEM_COMM_TIMEOUT,
                       "SYSTEMCOMMTIMEOUT", BytePayload(timeout))
VRX_BOARD_COMMAND_PAIR(SetFrequency, VRX_ARGS(unsigned char frequency), SYSTEM_FREQUENCY,
                       "SYSTEMFREQUENCY", BytePayload(frequency))
VRX_BOARD_COMMAND_PAIR(SetPassword, VRX_ARGS(unsigned short value), SYSTEM_PASSWORD,
                       "SYSTEMPASSWORD", ShortPayload(value))
VRX_BOARD_COMMAND_PAIR(SetSafeOnTimeout, VRX_ARGS(unsigned char state), SYSTEM_SAFE_STATE,
                       "SYSTEMSAFESTATE", BytePayload(state))
VRX_BOARD_COMMAND_PAIR(Abort, VRX_NO_ARGS, ABORT, "ABORT", BytePayload(0))
VRX_BOARD_COMMAND_PAIR(Initiate, VRX_ARGS(unsigned argument), INITIATE, "INITIATE",
                       WordPayload(argument))
VRX_BOARD_COMMAND_PAIR(SetTriggerPoints, VRX_ARGS(unsigned points), TRIGGER_POINTS,
                       "TRIGGERPOINTS", WordPayload(points))
VRX_BOARD_COMMAND_PAIR(SetTriggerSource, VRX_ARGS(unsigned char source), TRIGGER_SOURCE,
                       "TRIGGERSOURCE", BytePayload(source))
VRX_BOARD_COMMAND_PAIR(Reset, VRX_NO_ARGS, RESET, "RST", BytePayload(0))
VRX_BOARD_COMMAND_PAIR(Connect, VRX_NO_ARGS, CONNECT, "CONNECT", BytePayload(0))
VRX_BOARD_COMMAND_PAIR(GetCalibration, VRX_ARGS(unsigned char set), GET_CALIBRATION,
                       "GETCALIBRATION", BytePayload(set))
VRX_BOARD_COMMAND_PAIR(GetConfigurationSystem, VRX_NO_ARGS, GET_CONFIGURATION_SYSTEM,
                       "GETCONFIGURATIONSYSTEM", BytePayload(0))
VRX_BOARD_COMMAND_PAIR(GetConfiguration, VRX_NO_ARGS, GET_CONFIGURATION, "GETCONFIGURATION",
                       BytePayload(0))
VRX_BOARD_COMMAND_PAIR(GetOutput, VRX_NO_ARGS, GET_OUTPUT, "GETOUTPUT", BytePayload(0))
VRX_BOARD_COMMAND_PAIR(GetValue, VRX_NO_ARGS, GET_VALUE, "GETVALUE", BytePayload(0))

#undef VRX_NO_ARGS
#undef VRX_ARGS
#undef VRX_BOARD_COMMAND_PAIR

bool VRXBoard::SetSerialNumber(const unsigned char* serial, VRXMessagePriority priority,
                               VRXCompletionFunction callback)
{
    // Ten bytes are read from the pointer whatever they hold, so a shorter serial number has to be
    // padded by the caller. A null pointer sends nothing and leaves the callback uncalled.
    if (!serial)
        return false;
    return SendCommand(SYSTEM_SERIAL_NUMBER, "SYSTEMSERIALNUMBER", serial, 10,
                       VRX_GENERIC_BOARD_MESSAGE, priority, callback);
}

bool VRXBoard::SetSerialNumber(const unsigned char* serial, VRX_Return* result)
{
    // As above, but here the result record also stays unwritten when the pointer is null.
    if (!serial)
        return false;
    return SendCommand(SYSTEM_SERIAL_NUMBER, "SYSTEMSERIALNUMBER", serial, 10,
                       VRX_GENERIC_BOARD_MESSAGE, result);
}

bool VRXBoard::Initiate(VRXMessagePriority priority, VRXCompletionFunction callback)
{
    // The short forms send the argument 0.
    return Initiate(0u, priority, callback);
}

bool VRXBoard::Initiate(VRX_Return* result)
{
    return Initiate(0u, result);
}

VRXLoopOutMessage* VRXBoard::GetBoardConnectMessage(VRXMessagePriority priority)
{
    // Only builds the message. The caller still has to set its completion and send it, where
    // Connect does all of that in one call.
    return GetLoopOutMessage(this, _address, CONNECT, "CONNECT", emptyArg, sizeof emptyArg,
                             VRX_GENERIC_BOARD_MESSAGE, priority);
}

bool VRXBoard::GetDatabaseStatistics(VRXMessagePriority priority, VRXCompletionFunction callback)
{
    // Also an error or a time-out must reach the transfer, which waits for
    // this reply: it always goes to the decoding.
    VRXLoopOutMessage* message =
        GetLoopOutMessage(this, _address, GET_DATABASE_STATISTICS, "GetDatabaseStatistics",
                          emptyArg, sizeof emptyArg, VRX_GENERIC_BOARD_MESSAGE, priority);
    if (!message)
        return false;
    // Both settings must be made before the send, after which the message no longer belongs to
    // this method.
    message->SetAlwaysProcess(true);
    message->SetCallback(callback);
    return ProcessOutMessage(message);
}

bool VRXBoard::GetDatabase(unsigned first, unsigned count, VRXMessagePriority priority,
                           VRXCompletionFunction callback)
{
    // The start goes first, then the number of entries: first 100 and count 20 put 100 at offset 0
    // and 20 at offset 4.
    const TwoWordPayload payload(first, count);
    return SendCommand(GET_DATABASE, "GetDatabase", payload.bytes, sizeof payload.bytes,
                       VRX_GENERIC_BOARD_MESSAGE, priority, callback);
}

bool VRXBoard::SetDatabasePointer(unsigned pointer, VRXMessagePriority priority,
                                  VRXCompletionFunction callback)
{
    // The pointer travels as a single four-byte word, and SendCommand gives the send result back.
    const WordPayload payload(pointer);
    return SendCommand(SET_DATABASE_POINTER, "SetDatabasePointer", payload.bytes,
                       sizeof payload.bytes, VRX_GENERIC_BOARD_MESSAGE, priority, callback);
}

} // namespace HwLink
