/*
 * Runs an R22 controller's session: starting and stopping, the passes of the send thread,
 * replacing the device's application, and rebuilding the tree of loops and boards. A pass of
 * MessagingLoop reads datagrams first and sends queued commands only if that succeeded; otherwise
 * the connection counts as lost and datagrams are requested anew. Queued commands and direct calls
 * such as UpdateDeviceStatus share SendReceiveProcess, which lets one exchange through at a time.
 * A download claims _downloading, closes the gate to outside commands, and then advances reply by
 * reply until it ends and the gate reopens. ClearLoops holds _passLock to keep passes out while
 * objects are freed.
 */
#include "loops/R22/R22.h"

#include "boards/VRXBoard.h"
#include "boards/VRXMessageCompletion.h"
#include "files/VRXFileSystem.h"
#include "hardware/VRXLoopInMessage9Bit.h"
#include "hardware/VRXLoopOutMessage9Bit.h"
#include "loops/R22/R22ApplicationDownload.h"
#include "loops/VRXLoop9Bit.h"
#include "net/UDPSocket.h"
#include "platform/XMLNode.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <thread>

namespace HwLink {

namespace {

using Clock = std::chrono::steady_clock;

// Most boards one polling pass asks for data in a row.
constexpr int kMaxIOMessagesPerBoard = 64;
// What the controller needs before its first pass.
constexpr auto kFirstPassDelay = std::chrono::milliseconds(100);

// Gives the type back unchanged or throws; the constructor calls it for the throw alone. Type 240,
// for instance, ends with the text "an R22 is of type 241, 242 or 243, not 240".
VRXDeviceTypes CheckedType(VRXDeviceTypes type)
{
    if (type != R22_LOOP_CONTROLLER && type != R22_H7K7_LOOP_CONTROLLER &&
        type != R22_Y37_LOOP_CONTROLLER)
        throw std::invalid_argument("an R22 is of type 241, 242 or 243, not " + std::to_string(int(type)));
    return type;
}

// The comma expression makes the three registrations during static initialization and then yields
// true, so the constant exists only to carry them. All three types share one creator.
const bool registeredForTheSystemFile =
    (VRXLoopController::RegisterModel(R22_LOOP_CONTROLLER, &R22::Create),
     VRXLoopController::RegisterModel(R22_H7K7_LOOP_CONTROLLER, &R22::Create),
     VRXLoopController::RegisterModel(R22_Y37_LOOP_CONTROLLER, &R22::Create), true);

} // namespace

// --- construction -------------------------------------------------------

R22::R22(const char* name) : R22(name, R22_LOOP_CONTROLLER, nullptr) {}

R22::R22(const char* name, VRXDataStream* stream) : R22(name, R22_LOOP_CONTROLLER, stream) {}

R22::R22(const char* name, VRXDeviceTypes type) : R22(name, type, nullptr) {}

// The other three constructors delegate here. A throw from this body destroys the members and the
// base but does not run ~R22, so R22::Shutdown is not called for a refused type.
R22::R22(const char* name, VRXDeviceTypes type, VRXDataStream* stream)
    : VRXLoopController(name, type, stream, kLoops)
{
    (void)registeredForTheSystemFile;
    // The base owns the stream by now, so a refused type frees it.
    CheckedType(type);
    Initialize(stream);
}

void R22::Initialize(VRXDataStream* stream)
{
    // The cast gives null for a null stream as well as for one that is no socket; _lockSocket then
    // stays empty, which is why StartUp and Shutdown test it.
    if (auto* socket = dynamic_cast<VRXSocket*>(stream))
        _lockSocket.reset(new UDPSocket(socket->GetIPAddress(), _lockPort));
    _lockBuffer.resize(VRXLoopMessage::maxSizeEthernetMessage);
    _asyncSocket.reset(new UDPSocket("255.255.255.255", 0, kDefaultAsynchronousBufferSize,
                                     kDefaultAsynchronousTimeoutMs));
    // The receiving port is read back from the socket, so GetAsynchronousPort has a value to
    // report before the first start.
    _asyncPort.store(_asyncSocket->GetServer_ReceivePort());
    _datagram.resize(kMaxDatagram);
    // Both reply buffers get their largest size once, because a reply's length varies between a
    // minimum and this maximum; the length in use is kept separately.
    _scaler.assign(kScalerMax, 0);
    _scopeRead.assign(kScopeReadMax, 0);
    _download.reset(new R22ApplicationDownload);
}

R22::~R22()
{
    // In a destructor this call reaches R22::Shutdown even for a derived object, whose own part is
    // already gone. A subclass that overrides a hook the threads call must therefore shut down in
    // its own destructor.
    Shutdown();
}

// The caller owns the new controller. The constructor's exception for a foreign type passes
// through here.
VRXLoopController* R22::Create(const char* name, VRXDeviceTypes type, VRXDataStream* stream)
{
    return new R22(name, type, stream);
}

// --- start and stop -----------------------------------------------------

bool R22::StartUp()
{
    std::lock_guard<std::recursive_mutex> guard(_startStopLock);
    if (isRunning())
        return true;
    // These flags are set before the base start, because the send thread reads them. A
    // _datagramsStopped left over from an earlier Shutdown would make the passes skip the
    // datagrams and still count as successful.
    _firstIOPass = true;
    _asyncReopen.store(true);
    _datagramsStopped.store(false);
    if (!VRXLoopController::StartUp())
        return false;
    std::lock_guard<std::mutex> exchange(_exchangeLock);
    if (_lockSocket)
        _lockSocket->Reset();
    return true;
}

bool R22::Shutdown()
{
    std::lock_guard<std::recursive_mutex> guard(_startStopLock);
    R22ApplicationDownload::Step ended;
    {
        std::lock_guard<std::mutex> lock(_downloadLock);
        // Abort only hands back what is to be reported. The caller's callback waits in the step
        // until the base has shut down, and it is called without _downloadLock.
        if (_download)
            ended = _download->Abort(VRX_TIMEOUT, "The download stopped: the controller was shut down.");
    }
    if (ended.action == R22ApplicationDownload::Step::END) {
        _downloading.store(false);
        // The gate is reopened here, ahead of the stop requests below, and not only in
        // FinishDownload at the end.
        setOutsideMessagingDisabled(false);
    }
    // The datagram pass stops first: a pass that timed out once the
    // controller fell silent would ask it for datagrams again and answer
    // the queued stop requests with 4 instead of sending them.
    _datagramsStopped.store(true);
    // Taking and dropping _passLock waits out a pass that began before the flag was set. The send
    // thread itself, for example in a status callback that calls Shutdown, already holds this
    // mutex and would block on it forever.
    if (!(_thread1.joinable() && _thread1.get_id() == std::this_thread::get_id())) {
        std::lock_guard<std::mutex> pass(_passLock);
    }
    // The stop requests need the threads for their replies, so they come before the base shutdown.
    // Their results are not looked at: the shutdown goes on whatever the controller answers.
    if (isRunning() && isConnected()) {
        KillAsynchMessages();
        VRX_Return result;
        EnableFastUpdate(false, 0, 1, &result);
    }
    VRXLoopController::Shutdown();
    if (ended.action == R22ApplicationDownload::Step::END)
        FinishDownload(ended.callback, ended.code, ended.text);
    {
        std::lock_guard<std::mutex> lock(_asyncLock);
        if (_asyncSocket)
            _asyncSocket->Close();
    }
    {
        std::lock_guard<std::mutex> exchange(_exchangeLock);
        if (_lockSocket)
            _lockSocket->Close();
    }
    return true;
}

// --- the send thread ----------------------------------------------------

void R22::MessagingLoop()
{
    MarkSendThreadAlive();
    const Clock::time_point firstPass = Clock::now() + kFirstPassDelay;
    // The wait is cut into short sleeps so that a stop request during the first 100 ms is noticed.
    while (threadsRunning() && Clock::now() < firstPass)
        std::this_thread::sleep_for(sleepMillisecond);
    while (threadsRunning()) {
        MarkSendThreadAlive();
        std::unique_lock<std::mutex> pass(_passLock);
        // With the datagrams stopped the pass counts as successful, so queued messages still go
        // out.
        const VRX_Error code = _datagramsStopped.load() ? VRX_SUCCESS : ProcessAsynchronousMessages();
        if (code != VRX_SUCCESS) {
            setConnected(false);
            // The receiver of fast updates learns of the failure through a return without data.
            // The pointer is loaded once, so a change between the test and the call does no harm.
            if (VRXCompletionFunction callback = _fastUpdateCallback.load())
                callback(VRX_Return(code, VRX_NO_DATA_TYPE, nullptr, this));
            RestartAsynchronousMessages();
            SetBoardsInError();
        }
        // Success without a connection is reported as VRX_COMMS_LOST, while a time-out is reported
        // as itself, connected or not. The test comes after the restart above, so it sees the
        // connection as that left it.
        UpdateStatusCallbacks(isConnected() || code == VRX_TIMEOUT ? code : VRX_COMMS_LOST);
        ServiceDownloadTimer();
        if (code == VRX_SUCCESS)
            ProcessQueuedMessages();
        else
            CancelFirstQueuedMessage();
        // Released before the sleeps, so that ClearLoops and Shutdown, which wait for this lock,
        // get their turn between two passes.
        pass.unlock();
        if (code != VRX_SUCCESS)
            std::this_thread::sleep_for(sleepMillisecond);
        std::this_thread::sleep_for(sleepMillisecond);
    }
}

// The lists are copied so that a callback may register another one without blocking on
// _callbackLock; the new one is first called on the next pass. MessagingLoop calls this with
// _passLock held, so a callback must not call Discover, whose ClearLoops takes the same lock.
void R22::UpdateStatusCallbacks(VRX_Error code)
{
    if (!_statusCallbacksPresent.load())
        return;
    std::vector<StatusCallback> plain;
    std::vector<StatusCallbackWithSource> withSource;
    {
        std::lock_guard<std::mutex> guard(_callbackLock);
        plain = _statusCallbacks;
        withSource = _statusCallbacksWithSource;
    }
    for (StatusCallback callback : plain)
        callback(code);
    for (StatusCallbackWithSource callback : withSource)
        callback(code, this);
}

void R22::SetStatusCallback(StatusCallback callback)
{
    if (!callback)
        return;
    std::lock_guard<std::mutex> guard(_callbackLock);
    // A function registered twice is kept once and so called once per pass.
    if (std::find(_statusCallbacks.begin(), _statusCallbacks.end(), callback) == _statusCallbacks.end())
        _statusCallbacks.push_back(callback);
    _statusCallbacksPresent.store(true);
}

void R22::SetStatusCallbackWithSource(StatusCallbackWithSource callback)
{
    if (!callback)
        return;
    std::lock_guard<std::mutex> guard(_callbackLock);
    if (std::find(_statusCallbacksWithSource.begin(), _statusCallbacksWithSource.end(), callback) ==
        _statusCallbacksWithSource.end())
        _statusCallbacksWithSource.push_back(callback);
    _statusCallbacksPresent.store(true);
}

void R22::SetFastUpdateCallback(VRXCompletionFunction callback)
{
    // There is one slot: a new callback replaces the old one, and null turns the notification off.
    _fastUpdateCallback.store(callback);
}

void R22::SetBoardsInError()
{
    // Only boards on 9-bit loops are reached; a board placed directly in one of the controller's
    // slots is passed over.
    for (VRXHardware* slot : SlotSnapshot()) {
        if (auto* loop = dynamic_cast<VRXLoop9Bit*>(slot)) {
            for (VRXBoard* board : loop->GetBoards()) {
                board->setDeviceError(true);
                // Whatever the board is told next, it may have been reset meanwhile.
                board->ClearWriteUnlock();
            }
        }
    }
}

bool R22::EnableOutsideMessaging(bool on)
{
    if (on) {
        setOutsideMessagingDisabled(false);
        return true;
    }
    setOutsideMessagingDisabled(true);
    // A command that passed the gate just before it closed may still be queued during this wait;
    // the drain then answers it too.
    std::this_thread::sleep_for(sleep200Millisecond);
    return DrainOutQueue(VRX_REFUSED, "Messaging disabled.");
}

bool R22::DrainOutQueue(VRX_Error code, const char* text)
{
    // Every caller hears the refusal once; none waits for a message that
    // was quietly dropped.
    while (VRXLoopOutMessage* message = DequeueOutMessage())
        RefuseOutMessage(message, code, text);
    // Another thread may have queued a message since the last dequeue, so the queue is looked at
    // once more and not taken to be empty.
    return !OutMessageAvailable();
}

void R22::QueuePastGate(VRXLoopOutMessage* message)
{
    message->SetDestination(this);
    EnqueueOutMessage(message);
}

// --- exchanges ----------------------------------------------------------

VRXLoopInMessage* R22::SendReceiveProcess(VRXLoopOutMessage* message)
{
    // This mutex is not recursive, so nothing reached from an exchange may call SendReceiveProcess
    // again on the same thread.
    std::lock_guard<std::mutex> exchange(_exchangeLock);
    const uint8_t command = message->GetCommand();
    // The code alone does not decide: 144 or 145 in a message of another type takes the legacy
    // exchange.
    if (message->GetMessageType() == VRX_DEVICE_SPECIFIC_MESSAGE &&
        (command == R85_LOCK_QUERY || command == R85_LOCK_STATE_CHANGE))
        return LockExchange(message);
    return VRXLegacyLoop::SendReceiveProcess(message);
}

// --- the application download -------------------------------------------

void R22::SetDownloadStartWait(int milliseconds)
{
    std::lock_guard<std::mutex> lock(_downloadLock);
    _download->SetStartWait(milliseconds);
}

int R22::GetDownloadStartWait() const
{
    std::lock_guard<std::mutex> lock(_downloadLock);
    return _download->StartWait();
}

VRX_Error R22::UploadApplication(const char* path, VRXMessagePriority, VRXCompletionFunction callback)
{
    bool idle = false;
    // The exchange tests and claims the flag in one step, so of two simultaneous calls one goes on
    // and the other gets VRX_BUSY. From here on every failure must go through fail, which gives
    // the claim back; the callback is not called for these.
    if (!_downloading.compare_exchange_strong(idle, true))
        return VRX_BUSY;
    auto fail = [this](VRX_Error code, const std::string& why) {
        _downloading.store(false);
        std::cerr << "R22 \"" << deviceName() << "\": application download not started: " << why
                  << std::endl;
        return code;
    };
    if (!isRunning())
        return fail(VRX_TIMEOUT, "the controller is not running");
    // A null path takes the same way as a file that cannot be opened.
    const long size = path ? VRXFileSystem::GetBinaryFileSize(path) : -1;
    if (size < 0)
        return fail(VRX_FILE_ERROR, std::string("cannot open \"") + (path ? path : "") + "\"");
    // The spare byte exposes a file that has grown since its size was taken: the read can then
    // return size + 1, which differs from size. It also gives an empty file a valid buffer,
    // leaving the verdict to CheckImage.
    std::vector<uint8_t> image(size_t(size) + 1);
    if (VRXFileSystem::ReadBinaryFileIntoBuffer(path, image.data(), long(image.size())) != size)
        return fail(VRX_FILE_ERROR, std::string("cannot read \"") + path + "\" whole");
    image.resize(size_t(size));
    std::string why;
    // Nothing goes to the controller unless the whole image is sound.
    const VRX_Error check = R22ApplicationDownload::CheckImage(image, &why);
    if (check != VRX_SUCCESS)
        return fail(check, why);

    // The gate closes before the drain, or new commands could refill the queue. If the drain
    // fails, the gate has to be reopened by hand, since fail resets only the flag.
    setOutsideMessagingDisabled(true);
    std::this_thread::sleep_for(sleep200Millisecond);
    if (!DrainOutQueue(VRX_BUSY, "Messaging disabled for an application download.")) {
        setOutsideMessagingDisabled(false);
        return fail(VRX_BUSY, "the command queue could not be emptied");
    }
    {
        // Begin must come before the first message is queued, because the reply arrives on another
        // thread and needs the state machine ready.
        std::lock_guard<std::mutex> lock(_downloadLock);
        _download->Begin(std::move(image), callback);
    }
    SendDownloadStep(DOWNLOAD_START, nullptr);
    return VRX_SUCCESS;
}

void R22::SendDownloadStep(uint8_t command, const uint8_t* chunk)
{
    const char* label = command == DOWNLOAD_START ? "DownloadStart"
                        : command == DOWNLOAD_DATA ? "DownloadData" : "DownloadStop";
    // Only a data step carries a chunk, always CHUNK_SIZE bytes long; start and stop pass null and
    // go out with length 0.
    VRXLoopOutMessage* message =
        NewCommand(command, label, VRX_DEVICE_SPECIFIC_MESSAGE, chunk,
                   chunk ? R22ApplicationDownload::CHUNK_SIZE : 0, VRX_PRIORITY_HIGH);
    // Error replies come to the state machine too; the caller hears only
    // the download's end.
    message->SetAlwaysProcess(true);
    QueuePastGate(message);
}

void R22::ProcessApplicationDownload(VRXLoopInMessage* message)
{
    R22ApplicationDownload::Step step;
    {
        // The lock covers only the state machine's decision. Sending and finishing happen outside
        // it, since the caller's callback may use SetDownloadStartWait, which takes the same
        // mutex.
        std::lock_guard<std::mutex> lock(_downloadLock);
        step = _download->OnReply(message->GetOutMessage()->GetCommand(), message->GetErrorCode(),
                                  message->GetErrorMessage(), Clock::now());
    }
    if (step.action == R22ApplicationDownload::Step::SEND)
        SendDownloadStep(step.command, step.command == DOWNLOAD_DATA ? step.chunk : nullptr);
    else if (step.action == R22ApplicationDownload::Step::END)
        FinishDownload(step.callback, step.code, step.text);
}

void R22::ServiceDownloadTimer()
{
    // The flag is read first, so passes without a download do not take _downloadLock.
    if (!_downloading.load())
        return;
    R22ApplicationDownload::Step step;
    {
        std::lock_guard<std::mutex> lock(_downloadLock);
        step = _download->OnTimer(Clock::now());
    }
    if (step.action == R22ApplicationDownload::Step::SEND)
        SendDownloadStep(step.command, step.command == DOWNLOAD_DATA ? step.chunk : nullptr);
}

void R22::FinishDownload(VRXCompletionFunction callback, VRX_Error code, const std::string& text)
{
    // The flag and the gate are reset before the callback runs, so a callback may start the next
    // download without being turned away as busy.
    _downloading.store(false);
    setOutsideMessagingDisabled(false);
    if (code != VRX_SUCCESS)
        std::cerr << "R22 \"" << deviceName() << "\": application download ended with " << int(code)
                  << ": " << text << std::endl;
    if (callback)
        callback(VRX_Return(code, VRX_NO_DATA_TYPE, nullptr, this, text));
}

// --- status on request, polling, discovery ------------------------------

VRX_Error R22::UpdateDeviceStatus()
{
    if (_downloading.load())
        return VRX_BUSY;
    // The pointer frees the request if the exchange throws. Once a reply exists, the request must
    // be released, or it would be freed twice.
    std::unique_ptr<VRXLoopOutMessage> request(
        NewCommand(GET_STATUS, "GetStatus", VRX_DEVICE_SPECIFIC_MESSAGE, nullptr, 0, VRX_PRIORITY_HIGH));
    request->SetDestination(this);
    std::unique_ptr<VRXLoopInMessage> reply(SendReceiveProcess(request.get()));
    // The reply owns the request from here on.
    request.release();
    if (reply->GetErrorCode() != VRX_SUCCESS)
        return reply->GetErrorCode();
    const VRXLoopMessage::Message data = reply->GetData();
    // R22_H7K7_LOOP_CONTROLLER sends the 96-byte block for ten loops, the other two types the
    // 56-byte block for five. Each decoder refuses any other length, so a wrong choice here would
    // reject every block.
    return deviceType() == R22_H7K7_LOOP_CONTROLLER ? Decode10LoopStatus(data.data, data.length)
                                                    : Decode5LoopStatus(data.data, data.length);
}

void R22::ProcessIOMessages()
{
    if (_downloading.load())
        return;
    // Sends on the calling thread without the queue, so the destination is set by hand and the
    // reply is passed straight to it.
    auto exchange = [this](VRXLoopOutMessage* message, VRXHardware* destination) {
        message->SetDestination(destination);
        VRXLoopInMessage* reply = SendReceiveProcess(message);
        destination->ProcessInMessage(reply);
    };
    if (!isConnected())
        exchange(NewCommand(CONNECT, "Connect", VRX_GENERIC_DEVICE_MESSAGE, nullptr, 0, VRX_PRIORITY_HIGH),
                 this);
    for (VRXHardware* sub : SlotSnapshot()) {
        // Loops in the slots fail this cast and are skipped.
        auto* board = dynamic_cast<VRXBoard*>(sub);
        if (!board)
            continue;
        // The first pass after a start sends every board its connect message, even one that still
        // counts as connected. Later, a board that is busy but not connected gets none: it falls
        // through to the loop below, which stops at once on isBusy.
        if (_firstIOPass || !(board->isConnected() || board->isBusy())) {
            if (VRXLoopOutMessage* connect = board->GetBoardConnectMessage(VRX_PRIORITY_NORMAL))
                exchange(connect, board);
            continue;
        }
        // The limit keeps a board that always has data from holding up the others: after 64
        // messages the next board has its turn.
        for (int i = 0; i < kMaxIOMessagesPerBoard; ++i) {
            if (!board->GetDataAvailable() || board->isBusy() || !board->isMeasuring())
                break;
            VRXLoopOutMessage* io = board->GetDeviceIOMessage(VRX_PRIORITY_NORMAL);
            if (!io)
                break;
            exchange(io, board);
            std::this_thread::yield();
            // A board that does not ask for its data to be consumed gets one message per pass.
            if (!board->GetConsumeDeviceData())
                break;
        }
    }
    _firstIOPass = false;
}

bool R22::Discover(VRX_Return* result)
{
    if (!result)
        return false;
    *result = VRX_Return();
    if (!isRunning()) {
        result->message = "The controller is not running.";
        result->error = VRX_TIMEOUT;
        return false;
    }
    // The old tree goes before the connection is tried, so a discovery that fails leaves the
    // controller without its former loops.
    ClearLoops();
    if (!Connect(result) || result->error != VRX_SUCCESS)
        return false;
    std::printf("Discover command, num subdevices %u\n", kLoops);
    // A time-out is accepted so that a silent loop does not end the search on the remaining ones.
    auto tolerated = [](VRX_Error code) {
        return code == VRX_SUCCESS || code == VRX_TIMEOUT || code == VRX_DISCOVERY_ACCEPTED;
    };
    for (unsigned i = 0; i < kLoops; ++i) {
        VRXLoop9Bit* loop = nullptr;
        if (VRXHardware* present = GetSlot(i)) {
            loop = dynamic_cast<VRXLoop9Bit*>(present);
            if (!loop) {
                std::printf("something other than a loop at address %u\n", i);
                return false;
            }
        } else {
            std::printf("discover creating loop\n");
            char name[16];
            // Slots count from 0, loops from 1: slot 0 holds "loop_1" with number 1, slot 9 holds
            // "loop_10" with number 10.
            std::snprintf(name, sizeof name, "loop_%u", i + 1);
            loop = new VRXLoop9Bit(name, uint8_t(i + 1), this);
            // A loop the controller does not take still belongs to this function, so it is freed
            // and the search goes on with the next number.
            if (!PlaceInSlot(loop, i)) {
                delete loop;
                continue;
            }
        }
        std::printf("sending echo off message\n");
        bool sent = loop->EchoOff(result);
        if (!sent || !tolerated(result->error)) {
            std::printf("echo off failed\n");
            return false;
        }
        // A tolerated code is wiped so that the next step is judged on its own. A discovery with
        // silent loops therefore still ends with VRX_SUCCESS.
        result->error = VRX_SUCCESS;
        std::this_thread::sleep_for(sleep10Millisecond);
        std::printf("sending identify message\n");
        sent = loop->Identify(result);
        if (!sent || !tolerated(result->error)) {
            std::printf("identify failed\n");
            return false;
        }
        result->error = VRX_SUCCESS;
    }
    // The loops start only after the whole search, so an early return leaves those found so far in
    // their slots, not started, until the next Discover clears them.
    for (VRXHardware* slot : SlotSnapshot())
        slot->StartUp();
    return true;
}

void R22::ClearLoops()
{
    // No pass of the send thread runs meanwhile, so none holds a message of
    // an object that is about to go.
    std::lock_guard<std::mutex> pause(_passLock);
    std::vector<VRXHardware*> doomed = TakeSlots();
    // The boards are appended to the vector being walked, so the loop uses an index, which
    // survives a reallocation, and a bound fixed beforehand. Ten loops with three boards each make
    // 40 entries, of which the first ten are visited.
    for (size_t i = 0, loops = doomed.size(); i < loops; ++i) {
        if (auto* loop = dynamic_cast<VRXLegacyLoop*>(doomed[i])) {
            loop->Shutdown();
            for (VRXHardware* board : loop->TakeSlots())
                doomed.push_back(board);
        }
    }
    auto isDoomed = [&doomed](const VRXHardware* hardware) {
        return hardware && std::find(doomed.begin(), doomed.end(), hardware) != doomed.end();
    };
    // What is still queued for them or by them is answered now.
    std::vector<VRXLoopOutMessage*> keep;
    // The queue is emptied completely before the kept messages go back, in the order they came
    // out. Putting them back inside this loop would keep it from ending.
    while (VRXLoopOutMessage* message = DequeueOutMessage()) {
        if (isDoomed(message->GetDestination()) || isDoomed(message->GetSource()))
            RefuseOutMessage(message, VRX_NO_DESTINATION, "Destination device not found.");
        else
            keep.push_back(message);
    }
    for (VRXLoopOutMessage* message : keep)
        EnqueueOutMessage(message);
    // Boards first, then their loops; the library's own are freed.
    for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) {
        // The loops were entered first and their boards after them, so walking backwards meets
        // each board before its loop.
        VRXHardware* hardware = *it;
        // Hardware not created by the library outlives this call and stays with its owner, so its
        // link to this controller is cut.
        if (hardware->parent() == this)
            hardware->setParent(nullptr);
        if (hardware->creationSource() == VRX_CREATION_LIBRARY)
            delete hardware;
    }
}

// --- the system file ----------------------------------------------------

void R22::toXML(XMLNode* node, int depth) const
{
    // A null or empty node is left untouched, without an error.
    if (!node || node->isEmpty())
        return;
    VRXLoopController::toXML(node, depth);
    node->updateAttribute("type", deviceTypeString());
    node->updateAttribute("port", std::to_string(GetPort()).c_str());
}

} // namespace HwLink
