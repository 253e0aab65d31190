/*
 * Runs a loop controller reached through a socket: it is built from an XML element, owns the
 * routing of outgoing messages, and turns replies into stored state and new boards. A message is
 * routed, queued, taken by the send thread, exchanged with the unit, and its reply handed to the
 * destination. Replies for the controller and its loops end in DoProcessInMessage, where identity
 * records fill the loops' slots. The send path shares the table of waiting messages, which StartUp
 * and Shutdown empty. Broadcasts go round all of this, with sockets of their own and a wait on the
 * caller's thread.
 */
#include "loops/VRXLoopController.h"

#include "boards/VRXBoard.h"
#include "boards/VRXDecimalText.h"
#include "boards/VRXMessageCompletion.h"
#include "hardware/VRXLoopInMessage9Bit.h"
#include "hardware/VRXLoopOutMessage9Bit.h"
#include "loops/VRXLoop9Bit.h"
#include "net/UDPSocket.h"
#include "platform/NetAdapters.h"
#include "platform/XMLNode.h"
#include "system/VRXSystem.h"

#include <ace/INET_Addr.h>
#include <ace/SOCK_Dgram.h>

#include <arpa/inet.h>
#include <poll.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <set>
#include <thread>
#include <utility>

namespace HwLink {

namespace {

using Clock = std::chrono::steady_clock;

// The enumerators from first to last must stay consecutive, because type - kFirstModelType is used
// as an index into the creator table. RegisterModel and GetModel refuse types outside this range
// before they index.
constexpr VRXDeviceTypes kFirstModelType = R22_LOOP_CONTROLLER;
constexpr VRXDeviceTypes kLastModelType = R22_QV_LOOP_CONTROLLER;
constexpr int kModelCount = kLastModelType - kFirstModelType + 1;

// A null creator means that no model is registered for that type. The lock guards the array, since
// models can be registered and looked up from different threads.
struct ModelTable {
    std::mutex lock;
    VRXLoopController::ModelCreator creators[kModelCount] = {};
};

ModelTable& models()
{
    // A function-local static is constructed on first use, so a model may register itself from
    // another source file's static initialiser, whatever order those run in.
    static ModelTable table;
    return table;
}

// Tells which loop a frame is for. A 9-bit frame knows its loop number; for another kind the first
// raw byte is taken. An empty frame gives 0, which stands for the controller itself.
uint8_t LoopByteOf(VRXLoopOutMessage* message)
{
    if (auto* frame = dynamic_cast<VRXLoopOutMessage9Bit*>(message))
        return frame->GetLoopNumber();
    const VRXLoopMessage::Message raw = message->GetRawMessage();
    return raw.length > 0 ? raw.data[0] : 0;
}

// An optional number of the element: absent is fine, a malformed one is
// left out with a line that names it.
bool OptionalNumber(const XMLNode& node, const char* attribute, unsigned long max,
                    unsigned long* value)
{
    const char* text = node.getAttribute(attribute);
    if (!text)
        return false;
    if (ParseDecimalText(text, max, value))
        return true;
    std::cerr << "loop controller \"" << (node.getAttribute("name") ? node.getAttribute("name") : "")
              << "\": \"" << attribute << "\" \"" << text << "\" is not a number up to " << max
              << "; left out" << std::endl;
    return false;
}

// The parent argument is ignored, as a controller is the top of its tree. On failure hardware is
// null and the reason is in error.
VRXSystem::CreatedDevice CreateControllerOfElement(const XMLNode& node, VRXHardware*,
                                                   std::string* error)
{
    VRXSystem::CreatedDevice made;
    made.hardware = VRXLoopController::CreateFromXML(node, error);
    return made;
}

// Gives the address in network byte order, as inet_pton stored it. For hardware that is no loop
// controller the answer is false and *address is left untouched.
bool ControllerAddress(const VRXHardware* hardware, uint32_t* address)
{
    auto* controller = dynamic_cast<const VRXLoopController*>(hardware);
    if (!controller || !address)
        return false;
    *address = controller->IPAddress();
    return true;
}

// The comma expression makes both registrations while this constant is initialised and then yields
// true. The value itself carries no information.
const bool registeredWithTheSystem =
    (VRXSystem::RegisterDeviceFactory(VRXSystem::LOOP_CONTROLLER_KIND, &CreateControllerOfElement),
     VRXSystem::RegisterAddressResolver(VRXSystem::LOOP_CONTROLLER_KIND, &ControllerAddress), true);

} // namespace

// The base class gets a null parent. Address and port are read back from the stream when it is a
// VRXSocket; with another stream, or none, they keep their initial values.
VRXLoopController::VRXLoopController(const char* name, VRXDeviceTypes type, VRXDataStream* stream,
                                     unsigned numberOfLoops)
    : VRXLegacyLoop(name, type, stream, numberOfLoops, nullptr), _numberOfLoops(numberOfLoops)
{
    (void)registeredWithTheSystem;
    if (auto* socket = dynamic_cast<VRXSocket*>(stream)) {
        _port = socket->GetPort();
        in_addr parsed{};
        // Only a dotted IPv4 address gives 1 here. A host name is not resolved: it leaves
        // _ipAddress at its initial value and the controller is still constructed.
        if (inet_pton(AF_INET, socket->GetIPAddress(), &parsed) == 1) {
            _ipAddress = parsed.s_addr;
        } else {
            std::cerr << "VRXLoopController inet_pton: " << std::strerror(errno) << std::endl;
        }
    }
}

VRXLoopController::~VRXLoopController()
{
    // The qualified name calls this class's Shutdown, because a derived model's part is already
    // destroyed by now. A model with something of its own to stop must do that in its own
    // destructor.
    VRXLoopController::Shutdown();
}

// --- the system file -------------------------------------------------------

VRXDeviceTypes VRXLoopController::DeviceTypeOf(const char* typeText)
{
    // Matching is case-sensitive, and text that fits no rule gives VRX_DEVICE_NONE, which
    // CreateFromXML reports as an error.
    if (!typeText)
        return VRX_DEVICE_NONE;
    if (std::strcmp(typeText, "R22") == 0)
        return R22_LOOP_CONTROLLER;
    if (std::strcmp(typeText, "R22_H7K7") == 0)
        return R22_H7K7_LOOP_CONTROLLER;
    if (std::strcmp(typeText, "R22_Y37") == 0)
        return R22_Y37_LOOP_CONTROLLER;
    // A substring test: "AB_R22" is taken as the plain R22 controller, while "R22_AB" does not
    // contain "_R22" and falls through to VRX_DEVICE_NONE.
    if (std::strstr(typeText, "_R22"))
        return R22_LOOP_CONTROLLER;
    if (std::strcmp(typeText, "R58") == 0)
        return R22_LOOP_CONTROLLER;
    return VRX_DEVICE_NONE;
}

// Replaces the creator for a type and hands out the old one, so a caller can chain to it or put it
// back. Both happen under one lock, so no registration made in between is lost. A null creator
// withdraws the model. For a type out of range *previous is not written.
bool VRXLoopController::RegisterModel(VRXDeviceTypes type, ModelCreator creator,
                                      ModelCreator* previous)
{
    if (type < kFirstModelType || type > kLastModelType)
        return false;
    ModelTable& table = models();
    std::lock_guard<std::mutex> guard(table.lock);
    if (previous)
        *previous = table.creators[type - kFirstModelType];
    table.creators[type - kFirstModelType] = creator;
    return true;
}

// Null means either a type out of range or one without a model. The creator is copied out and
// called after the lock is released, so a creator may itself use the table without deadlock.
VRXLoopController::ModelCreator VRXLoopController::GetModel(VRXDeviceTypes type)
{
    if (type < kFirstModelType || type > kLastModelType)
        return nullptr;
    ModelTable& table = models();
    std::lock_guard<std::mutex> guard(table.lock);
    return table.creators[type - kFirstModelType];
}

// Returns a controller that the caller owns, or null with the reason in error. Required
// attributes, type, model and port are checked before the socket is created, so those failures
// have nothing to clean up. Later failures destroy the half-built controller through its
// unique_ptr.
VRXLoopController* VRXLoopController::CreateFromXML(const XMLNode& node, std::string* error)
{
    auto fail = [error](const std::string& text) -> VRXLoopController* {
        if (error)
            *error = text;
        return nullptr;
    };
    const char* type = node.getAttribute("type");
    const char* name = node.getAttribute("name");
    const char* ip = node.getAttribute("ip");
    const char* portText = node.getAttribute("port");
    if (!type || !name || !ip || !portText)
        return fail("a \"loopcontroller\" element needs \"type\", \"name\", \"ip\" and \"port\"");
    const VRXDeviceTypes deviceType = DeviceTypeOf(type);
    if (deviceType == VRX_DEVICE_NONE)
        return fail(std::string("\"") + type + "\" names no loop controller");
    const ModelCreator create = GetModel(deviceType);
    if (!create)
        return fail(std::string("no ") + VRXDeviceTypeString(deviceType) +
                    " loop controller model is available");
    unsigned long port = 0;
    if (!ParseDecimalText(portText, 65535, &port))
        return fail(std::string("\"port\" \"") + portText + "\" is not a port number");
    // No loop controller has a simulated side: one marked local would send
    // its frames, and its boards' commands, to the real unit at "ip".
    if (const char* local = node.getAttribute("localhost")) {
        // Any value that contains "true" or "1" counts as local, so "10" is refused as well, while
        // "false" and "0" pass.
        if (std::strstr(local, "true") || std::strstr(local, "1"))
            return fail(std::string("loop controller \"") + name +
                        "\" is marked \"localhost\", but loop controllers cannot be simulated: its frames "
                        "would go to the unit at " + ip);
    }

    // The socket belongs to this function until a model has taken it. A creator that returns null
    // must therefore leave the stream alone, because it is deleted here.
    auto* socket = new UDPSocket(ip, uint16_t(port));
    std::unique_ptr<VRXLoopController> controller(create(name, deviceType, socket));
    if (!controller) {
        delete socket;
        return fail(std::string("loop controller \"") + name + "\" could not be created");
    }

    // The optional settings never make creation fail: a malformed one is logged and the controller
    // keeps the value it was constructed with.
    unsigned long value = 0;
    if (OptionalNumber(node, "retry", 255, &value))
        controller->SetMaxTimeoutRetries(unsigned(value));
    // One attribute sets both the synchronous and the asynchronous timeout.
    if (OptionalNumber(node, "timeout", 3600000, &value)) {
        controller->SetTimeout(int(value));
        controller->SetAsynchronousTimeout(int(value));
    }
    // The limit is the largest 32-bit int, so the casts below cannot turn the size negative. The
    // same value goes to the command socket and to the asynchronous side.
    if (OptionalNumber(node, "bufferSize", 0x7FFFFFFF, &value)) {
        socket->SetBufferSize(int(value));
        controller->SetAsynchronousBufferSize(int(value));
    }
    if (OptionalNumber(node, "updateRate", 0xFFFFFFFFul, &value))
        controller->SetAsynchronousUpdateRate(unsigned(value));
    if (OptionalNumber(node, "updatePort", 65535, &value))
        controller->SetAsynchronousPort(uint16_t(value));

    XMLNode loops = node.getChildNode("loops");
    const int count = loops.nChildNode("loop");
    for (int i = 0; i < count; ++i) {
        XMLNode element = loops.getChildNode("loop", i);
        unsigned long number = 0;
        const char* numberText = element.getAttribute("number");
        // Loop numbers start at 1, because 0 means the controller. With 4 loops, "1" to "4" are
        // accepted and go to slots 0 to 3; "0" and "5" end the whole creation.
        if (!ParseDecimalText(numberText, controller->GetNumberOfLoops(), &number) || number < 1)
            return fail(std::string("loop controller \"") + name + "\": loop \"number\" \"" +
                        (numberText ? numberText : "") + "\" is not between 1 and " +
                        std::to_string(controller->GetNumberOfLoops()));
        std::string reason;
        std::unique_ptr<VRXLoop9Bit> loop(VRXLoop9Bit::CreateFromXML(element, controller.get(), &reason));
        if (!loop)
            return fail(std::string("loop controller \"") + name + "\": " + reason);
        // A slot that is already filled refuses the loop. Ownership passes only once the placing
        // has succeeded, so until the release below the unique_ptr still frees the loop on
        // failure.
        if (!controller->PlaceInSlot(loop.get(), unsigned(number - 1)))
            return fail(std::string("loop controller \"") + name + "\": loop " +
                        std::to_string(number) + " appears twice");
        loop.release();
    }
    return controller.release();
}

// Writes into an existing element. Depth 0 or 1 stops after name and address; 2 or more, or a
// negative depth, goes on to the loops.
void VRXLoopController::toXML(XMLNode* node, int depth) const
{
    if (!node || node->isEmpty())
        return;
    node->updateAttribute("name", deviceName());
    node->updateAttribute("ip", Platform::DottedAddress(_ipAddress).c_str());
    if (depth >= 0 && depth < 2)
        return;
    XMLNode loops = node->getChildNode("loops");
    if (loops.isEmpty())
        loops = node->addChild("loops");
    // Empty slots fail the cast and are skipped. An element with the same loop number is updated
    // in place, so writing twice does not duplicate loops; elements of loops the controller does
    // not have are left as they are.
    for (VRXHardware* sub : SlotSnapshot()) {
        auto* loop = dynamic_cast<VRXLoop9Bit*>(sub);
        if (!loop)
            continue;
        const std::string number = std::to_string(unsigned(loop->loopNumber()));
        XMLNode element = loops.getChildNodeWithAttribute("loop", "number", number.c_str());
        if (element.isEmpty())
            element = loops.addChild("loop");
        loop->toXML(&element, depth);
    }
}

// --- identity ---------------------------------------------------------------

bool VRXLoopController::ResponseExpected(VRXLoopOutMessage*)
{
    return true;
}

bool VRXLoopController::operator==(const DeviceID& id) const
{
    // Loop 0 and address 0 mark the controller itself. The name and IP address play no part, so
    // two controllers of the same model match the same id.
    return id.type == deviceType() && id.loop == 0 && id.address == 0;
}

DeviceID VRXLoopController::deviceID()
{
    return DeviceID{deviceType(), 0, 0};
}

// Number 0 gives the controller, and loop 3 is found in slot 2. The const_cast is needed because
// callers get a modifiable pointer from a const method.
VRXHardware* VRXLoopController::GetLoop(unsigned number) const
{
    if (number == 0)
        return const_cast<VRXLoopController*>(this);
    return GetSlot(number - 1);
}

// Loop 0 has no boards, so it gives null before the subtraction could wrap. An empty slot also
// gives null, since the cast of a null pointer is null.
VRXBoard* VRXLoopController::GetBoard(uint8_t loop, uint8_t address) const
{
    if (loop == 0)
        return nullptr;
    auto* numbered = dynamic_cast<VRXLoop9Bit*>(GetSlot(loop - 1u));
    return numbered ? numbered->GetBoard(address) : nullptr;
}

// Copies the block under the lock, because a Connect reply may be writing it on another thread.
// Until the first valid Connect reply the answer is false and block is not written.
bool VRXLoopController::GetVersionBlock(uint8_t block[kVersionLength]) const
{
    std::lock_guard<std::mutex> guard(_versionLock);
    if (!_hasVersion)
        return false;
    std::memcpy(block, _version, kVersionLength);
    return true;
}

// Needs an earlier Connect reply; without one there is nothing to compare and the answer is
// VRX_VERSION_NO_FILTER.
VRXVersionState VRXLoopController::VerifyLoopControllerVersion()
{
    uint8_t block[kVersionLength];
    if (!GetVersionBlock(block))
        return VRX_VERSION_NO_FILTER;
    char version[16];
    char fpga[24];
    // The parts are not in byte order. With block[1] to block[4] as 5, 2, 7, 1 and block[6] as 3,
    // the version is "2.5" and the FPGA version "1.7.3". Three-digit values fit both buffers.
    std::snprintf(version, sizeof version, "%d.%d", block[2], block[1]);
    std::snprintf(fpga, sizeof fpga, "%d.%d.%d", block[4], block[3], block[6]);
    return VersionCompatibility::ValidVersion(deviceType(), version, fpga);
}

// --- start and stop ---------------------------------------------------------

bool VRXLoopController::StartUp()
{
    // The lock keeps StartUp and Shutdown from overlapping. A call while the controller is running
    // changes nothing and answers true.
    std::lock_guard<std::recursive_mutex> guard(_startStopLock);
    if (_running.load())
        return true;
    // Communication is reset before anything else, so a failure here returns with no loop and no
    // thread started.
    if (!ResetComms())
        return false;
    for (VRXHardware* loop : SlotSnapshot())
        loop->StartUp();
    setConnected(false);
    // Must come before StartThreads: the map has no lock of its own, and the send path uses it
    // once the threads run.
    _heldSince.clear();
    return StartThreads();
}

bool VRXLoopController::Shutdown()
{
    std::lock_guard<std::recursive_mutex> guard(_startStopLock);
    setConnected(false);
    VRXLegacyLoop::Shutdown();
    // Emptied after the base class has shut down. The keys are bare message pointers, so an entry
    // left over could match a new message allocated at the same address after a restart.
    _heldSince.clear();
    return true;
}

// --- routing ----------------------------------------------------------------

VRXLoop9Bit* VRXLoopController::AddLoop(uint8_t number)
{
    // Loop numbers run from 1 to _numberOfLoops. The name buffer below holds the longest case,
    // "loop_255", with its terminator.
    if (number < 1 || number > _numberOfLoops) {
        std::printf("adding loop failed\n");
        return nullptr;
    }
    char name[10];
    std::snprintf(name, sizeof name, "loop_%d", int(number));
    auto* loop = new VRXLoop9Bit(name, number, this);
    // PlaceInSlot settles a race between two callers. The one that loses deletes its own loop and
    // returns the one already in the slot, so both end up with the same object.
    if (!PlaceInSlot(loop, number - 1u)) {
        delete loop;
        // Another caller added it meanwhile.
        if (auto* present = dynamic_cast<VRXLoop9Bit*>(GetSlot(number - 1u)))
            return present;
        std::printf("adding loop failed\n");
        return nullptr;
    }
    std::printf(" added loop\n");
    return loop;
}

// Chooses who gets the reply, from the message type, loop and address. Null means that no
// destination was found.
VRXHardware* VRXLoopController::Route(VRXLoopOutMessage* message)
{
    const uint8_t loop = LoopByteOf(message);
    const uint8_t address = message->GetAddress();
    switch (message->GetMessageType()) {
    case VRX_GENERIC_DEVICE_MESSAGE:
    case VRX_DEVICE_SPECIFIC_MESSAGE:
        return this;
    // Tries the narrowest match first: the board, then the controller for loop 0, then the
    // numbered loop.
    case VRX_GENERIC_BOARD_MESSAGE: {
        if (VRXBoard* board = GetBoard(loop, address))
            return board;
        if (loop == 0)
            return this;
        if (VRXHardware* numbered = GetLoop(loop))
            return numbered;
        // Only echo and identity may create a loop, as they are sent before its boards are known.
        // An identity command to loop 3 of an empty controller adds loop 3, and the reply then
        // fills its slots. Other commands to a missing loop have no destination.
        const uint8_t command = message->GetCommand();
        if (command == VRXBoard::SYSTEM_COMM_ECHO || command == VRXBoard::SYSTEM_COMM_IDENTITY)
            return AddLoop(loop);
        std::printf("no destination, command: %c\n", char(command));
        return nullptr;
    }
    // When the board is not in its slot, the destination the message already carries is kept.
    case VRX_BOARD_SPECIFIC_MESSAGE:
        if (VRXBoard* board = GetBoard(loop, address))
            return board;
        return message->GetDestination();
    default:
        return message->GetDestination();
    }
}

bool VRXLoopController::ProcessOutMessage(VRXLoopOutMessage* message)
{
    if (!message)
        return false;
    // The route is worked out before queueing, so a missing loop is created on the thread that
    // calls this method.
    return QueueRoutedMessage(this, message, Route(message));
}

// --- the send thread --------------------------------------------------------

bool VRXLoopController::RequeueDeadlinePassed(VRXLoopOutMessage* message)
{
    // The first question about a message starts its clock and answers false. Later ones compare
    // with that first time, not with the last retry. With a deadline of 1000 ms, a message first
    // held at 0 is still requeued at 1000 and gives up at 1001.
    const Clock::time_point now = Clock::now();
    auto held = _heldSince.find(message);
    if (held == _heldSince.end()) {
        _heldSince.emplace(message, now);
        return false;
    }
    return now - held->second > std::chrono::milliseconds(_requeueDeadlineMs.load());
}

// Must be called before a message is freed. A stale entry could otherwise be found for a new
// message at the same address and make it time out at its first refusal.
void VRXLoopController::ForgetRequeue(VRXLoopOutMessage* message)
{
    _heldSince.erase(message);
}

// The _heldSince entry is kept on purpose, so the waiting time adds up over all retries. The tag
// is reset before queueing, because once queued the message can be taken by the send thread.
void VRXLoopController::Requeue(VRXLoopOutMessage* message)
{
    message->ResetTag();
    EnqueueOutMessage(message);
}

// Ends a message's time on the send path. The held entry goes first, while the pointer still means
// this message; after ProcessInMessage neither reply nor message may be used, as the receiver can
// free both. Without a destination the controller takes the reply itself.
void VRXLoopController::HandOn(VRXLoopInMessage* reply, VRXLoopOutMessage* message)
{
    ForgetRequeue(message);
    VRXHardware* destination = message->GetDestination();
    (destination ? destination : this)->ProcessInMessage(reply);
}

// Handles at most one message per call. False covers an empty queue, stopped threads, and a
// message put back or timed out because its destination was busy.
bool VRXLoopController::ProcessQueuedMessages()
{
    if (!threadsRunning())
        return false;
    VRXLoopOutMessage* message = DequeueOutMessage();
    if (!message)
        return false;
    VRXHardware* destination = message->GetDestination();
    if (destination && destination->isBusy()) {
        if (!RequeueDeadlinePassed(message)) {
            Requeue(message);
            return false;
        }
        // A destination that never stops being busy must not hold its
        // caller for ever.
        auto* reply = new VRXLoopInMessage9Bit(message, VRXLoopMessage::HEADERS_SIZE);
        // Nothing was sent, so a reply is made here with an error and no payload. It travels the
        // normal reply path, and the caller is completed as for a real timeout.
        reply->SetTimeoutError("Timeout: the destination stayed busy");
        HandOn(reply, message);
        return false;
    }
    return DoProcessOutMessage(message);
}

bool VRXLoopController::DoProcessOutMessage(VRXLoopOutMessage* message)
{
    // The model gets the first look at device-specific messages. When it answers true nothing is
    // sent and no reply is made here, so the model's method is then responsible for completing the
    // message.
    if (message->GetMessageType() == VRX_DEVICE_SPECIFIC_MESSAGE &&
        ProcessLoopControllerSpecificOutMessages(message)) {
        ForgetRequeue(message);
        return true;
    }
    VRXLoopInMessage* reply = SendReceiveProcess(message);
    // A busy reply is dropped and its message tried again until the deadline; after that the busy
    // reply itself is handed on. The reply owns its message, so it must let go of it before being
    // deleted, or the queue would hold a freed message.
    if (reply->GetErrorCode() == VRX_BUSY && !RequeueDeadlinePassed(message)) {
        // Busy with a critical operation: ask again later.
        reply->ClearOutMessage();
        delete reply;
        Requeue(message);
        return true;
    }
    // Read before HandOn, because the message may no longer exist afterwards.
    const int pause = message->GetPauseEngineAfterProcess();
    HandOn(reply, message);
    if (pause > 0) {
        const Clock::time_point until = Clock::now() + std::chrono::milliseconds(pause);
        // The pause holds up the send thread and so every queued message. It sleeps in short steps
        // so that stopping the threads ends it early.
        while (Clock::now() < until && threadsRunning())
            std::this_thread::sleep_for(sleepMillisecond);
    }
    return true;
}

// Takes the message at the head of the queue and completes it with a timeout error without sending
// it. The reply goes to the source here, not to the destination as in HandOn.
void VRXLoopController::CancelFirstQueuedMessage()
{
    if (!threadsRunning())
        return;
    VRXLoopOutMessage* message = DequeueOutMessage();
    if (!message)
        return;
    ForgetRequeue(message);
    auto* reply = new VRXLoopInMessage9Bit(message, VRXLoopMessage::HEADERS_SIZE);
    reply->SetTimeoutError();
    VRXHardware* source = message->GetSource();
    (source ? source : this)->ProcessInMessage(reply);
}

// Skips the queue and exchanges the message on the calling thread. Only the error code comes back:
// the reply is deleted without being processed, and the message it owns goes with it, so the
// caller must not use the message again.
VRX_Error VRXLoopController::ProcessMessageBlocking(VRXLoopOutMessage* message)
{
    if (!message)
        return VRX_NO_DESTINATION;
    VRXLoopInMessage* reply = SendReceiveProcess(message);
    const VRX_Error code = reply->GetErrorCode();
    delete reply;
    return code;
}

// --- replies for the controller and its loops -------------------------------

void VRXLoopController::DoProcessInMessage(VRXLoopInMessage* message)
{
    if (!message)
        return;
    // Sees failed replies as well as good ones, before any handler has run.
    if (_messageCallback)
        _messageCallback(message);
    const VRX_Error code = message->GetErrorCode();
    VRXLoopOutMessage* out = message->GetOutMessage();
    const uint8_t command = out ? out->GetCommand() : 0;
    // An error normally completes the message at once. Messages marked to be processed regardless
    // still reach the handlers, which is why some of them pass on the reply's own error code.
    if (code != VRX_SUCCESS && !message->GetAlwaysProcess()) {
        CompleteWithReplyError(message, this);
    } else {
        switch (message->GetMessageType()) {
        case VRX_GENERIC_DEVICE_MESSAGE:
            if (command == CONNECT)
                ProcessConnectReply(message);
            else if (command == GET_CONFIGURATION)
                ProcessConfigurationReply(message);
            else
                ProcessVoidReturnMessage(message);
            break;
        case VRX_DEVICE_SPECIFIC_MESSAGE:
            ProcessLoopControllerSpecificMessages(message);
            break;
        case VRX_GENERIC_BOARD_MESSAGE:
            if (command == VRXBoard::SYSTEM_COMM_IDENTITY)
                ProcessBoardIdentity(message);
            else
                ProcessVoidReturnMessage(message);
            break;
        default:
            break;
        }
    }
    // Comes last, since the handlers and the callbacks they run read data that belongs to the
    // reply.
    DisposeOfReply(message, this);
}

void VRXLoopController::ProcessConnectReply(VRXLoopInMessage* message)
{
    const VRXLoopMessage::Message data = message->GetData();
    // Only the exact length is accepted. A corrupt reply leaves the version from an earlier
    // Connect in place.
    if (data.length != kVersionLength) {
        ProcessCorruptMessage(message);
        return;
    }
    {
        // The inner block releases the lock before the callback runs. The mutex is not recursive,
        // so a callback that asked for the version block would otherwise deadlock.
        std::lock_guard<std::mutex> guard(_versionLock);
        std::memcpy(_version, data.data, kVersionLength);
        _hasVersion = true;
    }
    // The callback gets a pointer to the member, not to the reply's bytes, so it outlives the
    // reply; the next Connect reply overwrites what it points to.
    message->ProcessCallback(VRX_Return(VRX_SUCCESS, VERSION_DATA, _version, this), kVersionLength);
}

void VRXLoopController::ProcessConfigurationReply(VRXLoopInMessage* message)
{
    const VRXLoopMessage::Message data = message->GetData();
    if (data.length != kConfigurationLength) {
        ProcessCorruptMessage(message);
        return;
    }
    // The result below carries the reply's own error code, because a failed reply can get here
    // when it is marked to be processed regardless.
    std::memcpy(_configuration, data.data, kConfigurationLength);
    message->ProcessCallback(
        VRX_Return(message->GetErrorCode(), CONFIGURATION_DATA, _configuration, this),
        kConfigurationLength);
}

void VRXLoopController::ProcessBoardIdentity(VRXLoopInMessage* message)
{
    std::printf(" process board id\n");
    VRX_Error result = message->GetErrorCode();
    const VRXLoopMessage::Message data = message->GetData();
    const unsigned count = data.length > 0 ? data.data[0] : 0;
    const size_t recordSize = sizeof(VRXBoard::VRX_BoardIdentity);
    // The payload is one count byte followed by that many records: a count of 3 needs exactly 1 +
    // 3 * recordSize bytes, and a single 0 byte is a valid empty list. The exact match keeps the
    // loop below inside the data.
    if (data.length < 1 || data.length != 1 + recordSize * count) {
        // An error the reply already had is more telling than the bad length, so it is kept.
        if (result == VRX_SUCCESS)
            result = VRX_LENGTH_ERROR;
        message->ProcessCallback(VRX_Return(result, VRX_NO_DATA_TYPE, nullptr, this), 0);
        return;
    }
    // The loop is the one the command went to, whatever the reply claims.
    const uint8_t loopNumber = LoopByteOf(message->GetOutMessage());
    // Null for loop 0, for an empty slot and for a slot that holds another kind of hardware. Its
    // records are then skipped, but the callback still runs.
    auto* loop = dynamic_cast<VRXLoop9Bit*>(loopNumber ? GetSlot(loopNumber - 1u) : nullptr);
    for (unsigned i = 0; i < count; ++i) {
        VRXBoard::VRX_BoardIdentity identity;
        // Records start at offset 1 and need not be aligned, so each is copied out rather than
        // read through a cast pointer.
        std::memcpy(&identity, data.data + 1 + i * recordSize, recordSize);
        if (!loop) {
            // A board belongs on a numbered loop; loop 0 is the controller.
            if (loopNumber == 0)
                std::cerr << "loop controller \"" << deviceName() << "\": a board on loop 0 at address "
                          << unsigned(identity.address) << " left out" << std::endl;
            continue;
        }
        if (identity.address >= VRXBoard::BOARDS_PER_LOOP) {
            std::cerr << "loop " << unsigned(loopNumber) << ": a board at address "
                      << unsigned(identity.address) << " left out (addresses run from 0 to 15)"
                      << std::endl;
            continue;
        }
        // A board already in the slot is never replaced, even when the unit reports another type
        // there; pointers to it stay valid and the difference is only printed.
        if (VRXHardware* present = loop->GetSlot(identity.address)) {
            if (present->deviceType() == identity.deviceType())
                std::printf(" board is already in the system\n");
            else
                std::printf(" there is already a different board at this address\n");
            continue;
        }
        VRXHardware* board = VRXBoard::CreateBoardFromIdentity(identity, loop);
        if (!board) {
            std::cerr << "loop " << unsigned(loopNumber) << ": no board model of type "
                      << int(identity.deviceType()) << " for address " << unsigned(identity.address)
                      << std::endl;
            continue;
        }
        // The slot was empty a moment ago, but another thread may have filled it while the board
        // was being created. The new board is still owned here, so it is shut down and deleted.
        if (!loop->PlaceInSlot(board, identity.address)) {
            std::cerr << "loop " << unsigned(loopNumber) << ": board at address "
                      << unsigned(identity.address) << " left out (the address is taken)" << std::endl;
            board->Shutdown();
            delete board;
            continue;
        }
        std::printf("successfully added board\n");
    }
    // Runs after the slots are filled, so the callback can look up the new boards. Records left
    // out do not change the result.
    message->ProcessCallback(VRX_Return(result, VRX_NO_DATA_TYPE, nullptr, this), 0);
}

// --- the controller's commands ---------------------------------------------

VRXLoopOutMessage* VRXLoopController::NewCommand(uint8_t command, const char* label,
                                                 VRXMessageType type, const void* data,
                                                 uint32_t length, VRXMessagePriority priority)
{
    // A command without data is sent with the placeholder emptyArg, and any length passed in is
    // ignored.
    if (!data) {
        data = emptyArg;
        length = sizeof emptyArg;
    }
    // Loop 0 and address 0 address the controller itself, which is also the source.
    return new VRXLoopOutMessage9Bit(this, 0, 0, command, label, data, length, type, priority);
}

bool VRXLoopController::Command(uint8_t command, const char* label, VRXMessageType type,
                                const void* data, uint32_t length, VRXMessagePriority priority,
                                VRXCompletionFunction callback)
{
    // The callback is set before the message is queued, because the send thread may have the reply
    // before this method returns.
    VRXLoopOutMessage* message = NewCommand(command, label, type, data, length, priority);
    message->SetCallback(callback);
    return ProcessOutMessage(message);
}

bool VRXLoopController::Command(uint8_t command, const char* label, VRXMessageType type,
                                const void* data, uint32_t length, VRX_Return* result,
                                VRXMessagePriority priority)
{
    // Checked before the message is created, so a refused call leaves nothing to free.
    if (!result)
        return false;
    VRXLoopOutMessage* message = NewCommand(command, label, type, data, length, priority);
    message->SetUserReturn(result);
    return ProcessSynchronousMessage(message);
}

bool VRXLoopController::Identify(VRXMessagePriority priority, VRXCompletionFunction callback)
{
    return Command(IDENTIFY, "Identify", VRX_GENERIC_DEVICE_MESSAGE, nullptr, 0, priority, callback);
}

bool VRXLoopController::Identify(VRX_Return* result)
{
    return Command(IDENTIFY, "Identify", VRX_GENERIC_DEVICE_MESSAGE, nullptr, 0, result);
}

// A valid reply also stores the version block that GetVersionBlock and VerifyLoopControllerVersion
// read, so connect before using either.
bool VRXLoopController::Connect(VRXMessagePriority priority, VRXCompletionFunction callback)
{
    return Command(CONNECT, "Connect", VRX_GENERIC_DEVICE_MESSAGE, nullptr, 0, priority, callback);
}

bool VRXLoopController::Connect(VRX_Return* result)
{
    return Command(CONNECT, "Connect", VRX_GENERIC_DEVICE_MESSAGE, nullptr, 0, result);
}

bool VRXLoopController::Reset(VRXMessagePriority priority, VRXCompletionFunction callback)
{
    return Command(RESET, "Reset", VRX_GENERIC_DEVICE_MESSAGE, nullptr, 0, priority, callback);
}

bool VRXLoopController::Reset(VRX_Return* result)
{
    return Command(RESET, "Reset", VRX_GENERIC_DEVICE_MESSAGE, nullptr, 0, result);
}

bool VRXLoopController::GetConfiguration(VRXMessagePriority priority, VRXCompletionFunction callback)
{
    return Command(GET_CONFIGURATION, "GetConfiguration", VRX_DEVICE_SPECIFIC_MESSAGE, nullptr, 0,
                   priority, callback);
}

// address must point to 4 bytes; null gives false and no message is made. This call itself leaves
// _ipAddress and the socket as they are.
bool VRXLoopController::SetIpAddress(const unsigned char* address, VRXMessagePriority priority,
                                     VRXCompletionFunction callback)
{
    return address && Command(SET_IP_ADDRESS, "SetIpAddress", VRX_DEVICE_SPECIFIC_MESSAGE, address,
                              4, priority, callback);
}

bool VRXLoopController::SetIpAddress(const unsigned char* address, VRX_Return* result)
{
    return address &&
           Command(SET_IP_ADDRESS, "SetIpAddress", VRX_DEVICE_SPECIFIC_MESSAGE, address, 4, result);
}

// serial must point to 10 readable bytes. No terminator is looked for, so shorter text has to be
// padded by the caller.
bool VRXLoopController::SetSerialNumber(const unsigned char* serial, VRXMessagePriority priority,
                                        VRXCompletionFunction callback)
{
    return serial && Command(SET_SERIAL_NUMBER, "SetSerialNumber", VRX_DEVICE_SPECIFIC_MESSAGE,
                             serial, 10, priority, callback);
}

bool VRXLoopController::SetSerialNumber(const unsigned char* serial, VRX_Return* result)
{
    return serial && Command(SET_SERIAL_NUMBER, "SetSerialNumber", VRX_DEVICE_SPECIFIC_MESSAGE,
                             serial, 10, result);
}

// --- broadcast --------------------------------------------------------------

namespace {

// The sockets of one broadcast, closed however it ends.
struct BroadcastSockets {
    std::vector<std::unique_ptr<ACE_SOCK_Dgram>> sockets;
    // ACE does not close the handle when the socket object is destroyed, so each one is closed
    // here, on the early error returns too.
    ~BroadcastSockets()
    {
        for (auto& socket : sockets)
            socket->close();
    }
};

// Rejects senders that cannot be a single unit: port 0 and the wildcard, broadcast and multicast
// addresses. The address is in network order, so the constants are converted to match, while
// IN_MULTICAST expects host order.
bool UsableSender(const sockaddr_in& sender)
{
    const uint32_t address = sender.sin_addr.s_addr;
    return sender.sin_family == AF_INET && sender.sin_port != 0 && address != htonl(INADDR_ANY) &&
           address != htonl(INADDR_BROADCAST) && !IN_MULTICAST(ntohl(address));
}

} // namespace

// Sends one query to every broadcast network and, with a callback, collects answers on the calling
// thread until the time is up or maxReplies senders have answered. Takes over the message in every
// case. True means that the query went out, even if nobody answered.
bool VRXLoopController::ProcessBroadcastMessage(unsigned short port, VRXLoopOutMessage* message,
                                                unsigned expectedLength, VRX_DataTypes type,
                                                VRXCompletionFunction callback, int timeoutMs,
                                                unsigned maxReplies)
{
    if (!message)
        return false;
    // The reply owns the query from here on, so both go when we return.
    std::unique_ptr<VRXLoopInMessage9Bit> reply(
        new VRXLoopInMessage9Bit(message, VRXLoopMessage::maxSizeEthernetMessage));
    const VRXLoopMessage::Message raw = message->GetRawMessage();
    if (raw.length > kMaxBroadcastFrame)
        return false;

    BroadcastSockets open;
    // Each pair is a local address and its broadcast address, both in network order. Binding a
    // socket to each local address with port 0 lets the system pick a port, to which the answers
    // return. A failure on one network ends the call, though earlier networks have already had the
    // query.
    for (const auto& net : getbroadcastnets()) {
        std::unique_ptr<ACE_SOCK_Dgram> socket(new ACE_SOCK_Dgram);
        const ACE_INET_Addr local(u_short(0), ACE_UINT32(ntohl(net.first)));
        if (socket->open(local, AF_INET) != 0) {
            std::cerr << "Cannot bind broadcast socket" << std::endl;
            return false;
        }
        open.sockets.push_back(std::move(socket));
        ACE_SOCK_Dgram& sending = *open.sockets.back();
        int on = 1;
        // Without this option the system refuses to send to a broadcast address.
        if (sending.set_option(SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
            std::cerr << "Cannot set socket option SO_BROADCAST" << std::endl;
            return false;
        }
        const ACE_INET_Addr target(port, ACE_UINT32(ntohl(net.second)));
        if (sending.send(raw.data, raw.length, target) != ssize_t(raw.length)) {
            std::cerr << "Cannot send broadcast packet" << std::endl;
            return false;
        }
    }
    if (!callback)
        return true;

    // Built in the same order as the sockets, so index i means the same socket in both lists.
    std::vector<pollfd> waits;
    for (auto& socket : open.sockets)
        waits.push_back(pollfd{socket->get_handle(), POLLIN, 0});
    // Keyed by address and port, so a unit that answers twice, or over two networks, is reported
    // once, while two ports at one address count as two.
    std::set<std::pair<uint32_t, uint16_t>> answered;
    uint8_t buffer[VRXLoopMessage::maxSizeEthernetMessage];
    // One window from the start: a stream of datagrams cannot stretch it.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (answered.size() < maxReplies) {
        // With a window of 500 ms and a datagram at 120 ms, the next poll waits at most 380 ms.
        // Less than a whole millisecond rounds down to 0 and ends the wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || waits.empty())
            break;
        const int ready = poll(waits.data(), waits.size(), int(left.count()));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            std::cerr << "Broadcast poll problem" << std::endl;
            return false;
        }
        if (ready == 0)
            break;
        for (size_t i = 0; i < waits.size(); ++i) {
            if (!(waits[i].revents & POLLIN))
                continue;
            ACE_INET_Addr from;
            // At most one datagram is read per poll. Each outcome leaves the inner loop, so the
            // deadline and the reply limit are checked again; other waiting sockets are simply
            // reported by the next poll.
            const ssize_t got = open.sockets[i]->recv(buffer, sizeof buffer, from);
            if (got < 0) {
                if (errno == EINTR)
                    break;
                std::cerr << "Cannot receive reply to broadcast" << std::endl;
                return false;
            }
            sockaddr_in sender = *static_cast<const sockaddr_in*>(from.get_addr());
            // The sender is recorded last, after all other checks, so a bad datagram does not stop
            // a later good answer from the same sender. Rejected datagrams are dropped without a
            // message.
            if (got < 4 || !UsableSender(sender) ||
                reply->DecodeMessage(buffer, uint32_t(got)) != VRX_SUCCESS || reply->GetError() ||
                reply->GetData().length != expectedLength ||
                !answered.emplace(sender.sin_addr.s_addr, sender.sin_port).second)
                break;
            // The callback reads the address through the result's source.
            VRX_Return result(VRX_SUCCESS, type, reply->GetData().data,
                              reinterpret_cast<VRXHardware*>(&sender));
            // The source is really a sockaddr_in and must not be used as hardware. It is a local
            // variable, so the callback has to copy whatever it wants to keep.
            callback(result);
            break;
        }
    }
    return true;
}

} // namespace HwLink
