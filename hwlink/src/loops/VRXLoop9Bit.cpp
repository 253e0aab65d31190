/*
 * Models one numbered loop whose boards sit at addresses 0 to 15 and which has no messaging thread
 * of its own. Messages in both directions are passed to the parent, and refused when there is
 * none. Commands to every board go through SendToAll, which builds one message to the ALL_BOARDS
 * address, either queued with a callback or run synchronously by the parent. Loops can be built
 * from an XML element through the factory registered with VRXSystem, and toXML writes the number,
 * synchronization and master/slave settings back.
 */
#include "loops/VRXLoop9Bit.h"

#include "boards/VRXBoard.h"
#include "boards/VRXDecimalText.h"
#include "boards/VRXMessageCompletion.h"
#include "hardware/VRXLoopOutMessage9Bit.h"
#include "platform/XMLNode.h"
#include "system/VRXSystem.h"

#include <iostream>
#include <memory>

namespace HwLink {

namespace {

// On failure the hardware pointer is null and the reason is in the error text, if the caller gave
// one.
VRXSystem::CreatedDevice CreateLoopOfElement(const XMLNode& node, VRXHardware* parent,
                                             std::string* error)
{
    VRXSystem::CreatedDevice made;
    made.hardware = VRXLoop9Bit::CreateFromXML(node, parent, error);
    return made;
}

// The comma expression makes the registration part of an initialiser, so it runs during static
// initialisation without an explicit call.
const bool registeredWithTheSystem =
    (VRXSystem::RegisterDeviceFactory(VRXSystem::LOOP_KIND, &CreateLoopOfElement), true);

} // namespace

VRXLoop9Bit::VRXLoop9Bit(const char* name, uint8_t loopNumber, VRXHardware* parent,
                         VRXDataStream* stream)
    : VRXLegacyLoop(name, VRXBoard::LOOP_9BIT_TYPE, stream, VRXBoard::BOARDS_PER_LOOP, parent),
      _loopNumber(loopNumber)
{
    (void)registeredWithTheSystem;
}

VRXLoop9Bit::~VRXLoop9Bit()
{
    // The base destructor runs its own Shutdown after this one, so shutting down must tolerate
    // being done twice.
    VRXLoop9Bit::Shutdown();
}

VRXLoop9Bit* VRXLoop9Bit::CreateFromXML(const XMLNode& node, VRXHardware* parent,
                                        std::string* error)
{
    // Every failing path ends here, so a null result comes with a text whenever the caller passed
    // a string; on success that string is not touched.
    auto fail = [error](const std::string& text) -> VRXLoop9Bit* {
        if (error)
            *error = text;
        return nullptr;
    };
    const char* name = node.getAttribute("name");
    const char* numberText = node.getAttribute("number");
    if (!name || !numberText)
        return fail("a \"loop\" element needs \"name\" and \"number\"");
    if (node.getAttribute("type"))
        return fail(std::string("loop \"") + name + "\": a typed loop is not a 9-bit loop");
    unsigned long number = 0;
    if (!ParseDecimalText(numberText, ~0ul, &number))
        return fail(std::string("loop \"") + name + "\": \"number\" \"" + numberText +
                    "\" is not a decimal number");

    // Held by a unique_ptr so that a failure further down destroys the half-built loop. Only the
    // low 8 bits of the number are kept: 300 gives loop 44.
    std::unique_ptr<VRXLoop9Bit> loop(new VRXLoop9Bit(name, uint8_t(number & 0xFF), parent));
    XMLNode boards = node.getChildNode("boards");
    const int count = boards.nChildNode("board");
    for (int i = 0; i < count; ++i) {
        std::string reason;
        std::unique_ptr<VRXHardware> board(
            VRXBoard::CreateBoardFromXML(boards.getChildNode("board", i), loop.get(), &reason));
        // A board that cannot be created fails the whole loop, whereas one with an address out of
        // range or already taken is reported and left out.
        if (!board)
            return fail(std::string("loop \"") + name + "\": " +
                        (reason.empty() ? std::string("a board could not be created") : reason));
        const int32_t address = board->deviceID().address;
        if (address < 0 || address >= int32_t(VRXBoard::BOARDS_PER_LOOP)) {
            std::cerr << "loop \"" << name << "\": board \"" << board->deviceName()
                      << "\" at address " << address << " left out (addresses run from 0 to 15)"
                      << std::endl;
            continue;
        }
        if (!loop->PlaceInSlot(board.get(), unsigned(address))) {
            std::cerr << "loop \"" << name << "\": board \"" << board->deviceName()
                      << "\" left out (address " << address << " is taken)" << std::endl;
            continue;
        }
        // Released only after the slot has taken the board; on the paths that leave it out, the
        // unique_ptr destroys it.
        board.release();
    }
    return loop.release();
}

// Empty because StartUp starts no threads here: the parent carries the messages.
void VRXLoop9Bit::MessagingLoop()
{
}

bool VRXLoop9Bit::StartUp()
{
    std::lock_guard<std::recursive_mutex> guard(_startStopLock);
    if (_running.load())
        return true;
    // The boards are started before the loop counts as running, and their results are not looked
    // at, so one failing board does not stop the loop. A repeated StartUp returns above and does
    // not start them again.
    for (VRXHardware* board : SlotSnapshot())
        board->StartUp();
    _running.store(true);
    return true;
}

bool VRXLoop9Bit::Shutdown()
{
    // The base Shutdown would also close a stream; this one stops at the boards, threads and
    // queues.
    ShutdownObject();
    return true;
}

bool VRXLoop9Bit::ProcessOutMessage(VRXLoopOutMessage* message)
{
    if (!message)
        return false;
    if (VRXHardware* carrier = parent())
        return carrier->ProcessOutMessage(message);
    // With no parent to carry it the message is still taken over, so the caller must not use it
    // after a false result either.
    RefuseOutMessage(message, VRX_CLIENT_NOT_INITIALISED);
    return false;
}

bool VRXLoop9Bit::ProcessInMessage(VRXLoopInMessage* message)
{
    if (!message)
        return false;
    if (VRXHardware* carrier = parent())
        return carrier->ProcessInMessage(message);
    RefuseInMessage(message, VRX_CLIENT_NOT_INITIALISED);
    return false;
}

bool VRXLoop9Bit::operator==(const DeviceID& id) const
{
    // A loop reports address 0 in deviceID, so an ID with any other address does not match, even
    // for the same loop number.
    return id.type == deviceType() && id.loop == int32_t(_loopNumber) && id.address == 0;
}

DeviceID VRXLoop9Bit::deviceID()
{
    return DeviceID{deviceType(), _loopNumber, 0};
}

void VRXLoop9Bit::toXML(XMLNode* node, int depth) const
{
    if (!node || node->isEmpty())
        return;
    VRXLegacyLoop::toXML(node, depth);
    node->updateAttribute("number", std::to_string(unsigned(_loopNumber)).c_str());
    // Master and slave synchronization both write "true"; which of them applies follows from
    // "mode".
    if (_synchronizationMode != SYNCHRONIZATION_OFF)
        node->updateAttribute("sync", "true");
    else
        node->deleteAttribute("sync");
    switch (_masterSlaveMode) {
    case MASTER:
        // Master is expressed by the absence of both attributes, so they are deleted in case the
        // node still holds them from an earlier slave setting.
        node->deleteAttribute("mode");
        node->deleteAttribute("echo");
        break;
    case SLAVE_WITH_ECHO:
        node->updateAttribute("mode", "slave");
        node->updateAttribute("echo", "true");
        break;
    case SLAVE_WITHOUT_ECHO:
        node->updateAttribute("mode", "slave");
        node->updateAttribute("echo", "false");
        break;
    }
}

VRXLoopOutMessage* VRXLoop9Bit::GetLoopOutMessage(VRXHardware* source, uint8_t address,
                                                  uint8_t command, const char* name,
                                                  const void* payload, uint32_t length,
                                                  VRXMessageType type, VRXMessagePriority priority)
{
    return new VRXLoopOutMessage9Bit(source, _loopNumber, address, command, name, payload, length,
                                     type, priority);
}

VRXBoard* VRXLoop9Bit::GetBoard(uint8_t address) const
{
    auto* board = dynamic_cast<VRXBoard*>(GetSlot(address));
    // The slot index is the address, but the board's own address is checked too; if they differ,
    // the result is null.
    return board && board->address() == address ? board : nullptr;
}

bool VRXLoop9Bit::SendToAll(uint8_t command, const char* label, VRXMessagePriority priority,
                            VRXCompletionFunction callback)
{
    // The parent is given as the message's source. If it is null the message is built all the
    // same, and ProcessOutMessage then refuses it.
    VRXLoopOutMessage* message =
        GetLoopOutMessage(parent(), VRXBoard::ALL_BOARDS, command, label, emptyArg,
                          sizeof emptyArg, VRX_GENERIC_BOARD_MESSAGE, priority);
    message->SetCallback(callback);
    return ProcessOutMessage(message);
}

bool VRXLoop9Bit::SendToAll(uint8_t command, const char* label, VRX_Return* result)
{
    VRXHardware* carrier = parent();
    if (!result)
        return false;
    // Tested before a message exists, so the error is written straight into the caller's result
    // and there is nothing to release.
    if (!carrier) {
        result->message = "The loop belongs to no controller.";
        result->error = VRX_CLIENT_NOT_INITIALISED;
        return false;
    }
    VRXLoopOutMessage* message =
        GetLoopOutMessage(carrier, VRXBoard::ALL_BOARDS, command, label, emptyArg,
                          sizeof emptyArg, VRX_GENERIC_BOARD_MESSAGE, VRX_PRIORITY_HIGH);
    message->SetUserReturn(result);
    // Called on the parent, since this loop runs no thread that could complete the exchange.
    return carrier->ProcessSynchronousMessage(message);
}

bool VRXLoop9Bit::EchoOff(VRXMessagePriority priority, VRXCompletionFunction callback)
{
    // VRXLegacyLoop::ResponseExpected is false for this command in a generic board message, so
    // under that rule it is done once sent and success does not show that a board received it.
    return SendToAll(VRXBoard::SYSTEM_COMM_ECHO, "SYSTEMCOMMECHO", priority, callback);
}

bool VRXLoop9Bit::EchoOff(VRX_Return* result)
{
    return SendToAll(VRXBoard::SYSTEM_COMM_ECHO, "SYSTEMCOMMECHO", result);
}

bool VRXLoop9Bit::Identify(VRXMessagePriority priority, VRXCompletionFunction callback)
{
    return SendToAll(VRXBoard::SYSTEM_COMM_IDENTITY, "SYSTEMCOMMIDENTITY", priority, callback);
}

bool VRXLoop9Bit::Identify(VRX_Return* result)
{
    return SendToAll(VRXBoard::SYSTEM_COMM_IDENTITY, "SYSTEMCOMMIDENTITY", result);
}

void VRXLoop9Bit::setSynchronizationEnabled(bool enabled)
{
    if (!enabled)
        _synchronizationMode = SYNCHRONIZATION_OFF;
    else
        _synchronizationMode = _masterSlaveMode != MASTER ? SYNCHRONIZED_SLAVE : SYNCHRONIZED_MASTER;
}

void VRXLoop9Bit::setMasterSlaveMode(MasterSlaveMode mode)
{
    _masterSlaveMode = mode;
    // Keeps the synchronization role in step with the mode, so this setter and
    // setSynchronizationEnabled give the same result in either order. SYNCHRONIZATION_OFF matches
    // neither branch and stays off.
    if (mode != MASTER && _synchronizationMode == SYNCHRONIZED_MASTER)
        _synchronizationMode = SYNCHRONIZED_SLAVE;
    else if (mode == MASTER && _synchronizationMode == SYNCHRONIZED_SLAVE)
        _synchronizationMode = SYNCHRONIZED_MASTER;
}

} // namespace HwLink
