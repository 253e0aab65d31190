/*
 * Runs a board's life cycle and its own thread, which handles in-messages and drives recovery,
 * buffered transfers and collections. In buffered mode SetDataAvailable asks for statistics, their
 * reply starts a transfer, ProcessTransfer fetches it segment by segment, and EndTransfer moves
 * the finished entries to the user queue, where an armed collection or the polling GetData takes
 * them. _transferState goes from idle over statistics to running and back, which keeps it to one
 * transfer at a time. The thread sleeps until its nearest timed step, so code that changes what it
 * waits for must call WakeBoardThread afterwards.
 */
#include "boards/VRXBoard.h"

#include "hardware/VRXLoopInMessage9Bit.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace HwLink {

// --- life cycle and the board thread ---------------------------------------

namespace {

// Milliseconds of a monotonic clock in 32 bits; differences stay right
// across the wrap.
uint32_t NowMs()
{
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Fallback wait of an idle board thread: it is woken by every in-message
// that comes through ProcessInMessage and every setting that needs it, so
// this only bounds the wait for one queued some other way.
constexpr unsigned IDLE_WAIT_MS = 10000;
// Longest sleep in milliseconds while a collection is armed, since entries can reach the user
// queue without a wake-up.
constexpr unsigned COLLECTION_LOOK_MS = 50;

} // namespace

// Least time in milliseconds between two data-available reports that are acted on in buffered
// mode.
std::atomic<unsigned> VRXBoard::dataAvailableDebounceMs{200};

void VRXBoard::WakeBoardThread()
{
    {
        // The flag is set under the lock the sleeper tests it with; a bare notify between its test
        // and its sleep would be lost.
        std::lock_guard<std::mutex> guard(_wakeLock);
        _wakeRequested = true;
    }
    _wakeCondition.notify_all();
}

bool VRXBoard::BoardThreadRuns() const
{
    return _messagingActive.load() && !_boardThreadStopping.load();
}

void VRXBoard::MessagingLoop()
{
    // Starts the debounce now, so in buffered mode reports within the first 200 ms of the thread
    // are ignored by default.
    _lastDataAvailableMs.store(NowMs());
    _thread1InLoop.store(true);
    bool first = true;
    while (BoardThreadRuns()) {
        // Takes one message per pass, so a long queue cannot starve the timed steps below;
        // WaitForWork returns at once while more messages are waiting.
        ProcessMessageQueue();
        ProcessDelayedUploadStep();
        // Forced in the first pass, so a disconnected board gets its first connect even with
        // recovery switched off.
        ProcessAutoRecover(first);
        first = false;
        ProcessBufferedCollection();
        if (hasDeviceActions())
            ProcessDeviceActions();
        ProcessTransfer();
        WaitForWork();
    }
    _thread1InLoop.store(false);
}

bool VRXBoard::ProcessMessageQueue()
{
    VRXLoopInMessage* message = DequeueInMessage();
    if (!message)
        return false;
    DoProcessInMessage(message);
    return true;
}

// Sleeps until something is due: an in-message, a wake-up, or the nearest
// timed step. A board with nothing timed only waits.
void VRXBoard::WaitForWork()
{
    unsigned waitMs = IDLE_WAIT_MS;
    // Segment progress and timeouts are found by looking, so a running transfer is looked at about
    // every millisecond.
    if (_transferState.load() == TRANSFER_RUNNING)
        waitMs = 1;
    if (_recoveryEnabled.load()) {
        std::lock_guard<std::mutex> guard(_recoveryLock);
        const uint32_t elapsed = _recoveryTimer.GetElapsedTimeMs();
        // With a period of 5000 ms and 1200 ms gone this gives 3801: the extra millisecond wakes
        // the thread after the expiry, not just before it. An overdue step gives 1, which also
        // keeps the subtraction from wrapping.
        waitMs = std::min(waitMs, elapsed >= _recoveryPeriodMs ? 1u : unsigned(_recoveryPeriodMs - elapsed) + 1);
    }
    if (hasDeviceActions())
        waitMs = std::min(waitMs, std::max(1u, DeviceActionsWaitMs()));
    waitMs = std::min(waitMs, std::max(1u, DelayedUploadStepWaitMs()));
    if (_bufferedMode.load() && _collectionArmed.load()) {
        // An armed collection also looks at the user queue now and then.
        waitMs = std::min(waitMs, COLLECTION_LOOK_MS);
        std::lock_guard<std::recursive_mutex> guard(_collectionLock);
        const uint32_t elapsed = NowMs() - _collection.startMs;
        // ProcessBufferedCollection ends a collection only once more than timeoutMs has passed, so
        // the extra millisecond is needed here as well.
        waitMs = std::min(waitMs, elapsed >= _collection.timeoutMs ? 1u : unsigned(_collection.timeoutMs - elapsed) + 1);
    }
    std::unique_lock<std::mutex> lock(_wakeLock);
    // The condition is tested before sleeping, so a wake-up requested during the pass just
    // finished ends this wait immediately.
    _wakeCondition.wait_for(lock, std::chrono::milliseconds(waitMs), [this] {
        return _wakeRequested || !BoardThreadRuns() || InMessageAvailable();
    });
    // Cleared with the lock still held; a request made after this sets the flag again and is seen
    // by the next wait.
    _wakeRequested = false;
}

unsigned VRXBoard::DeviceActionsWaitMs()
{
    // Keeps a board that has device actions looking at them about once a millisecond.
    return 1;
}

bool VRXBoard::StartUp()
{
    std::lock_guard<std::recursive_mutex> guard(_startStopLock);
    if (_running.load())
        return true;
    // A thread left from a failed start goes first: never two threads.
    StopBoardThread();
    // These flags must be set before the thread exists: its loop tests BoardThreadRuns first and
    // would otherwise leave at once.
    _boardThreadStopping.store(false);
    _thread1InLoop.store(false);
    _messagingActive.store(true);
    _thread1 = std::thread(&VRXHardware::RunMessagingLoop, this);
    while (!_thread1InLoop.load() && _thread1.joinable())
        std::this_thread::sleep_for(sleepMillisecond);

    // Looks up to two levels above the board, as either the loop or the loop's own parent can be
    // this device.
    VRXHardware* loop = parent();
    const bool thisDevice =
        loop && (loop->isThisDevice() || (loop->parent() && loop->parent()->isThisDevice()));
    if (thisDevice) {
        // The simulated side answers at once; a real board's page asks itself.
        const bool queued = Connect(VRX_PRIORITY_HIGH, nullptr) &&
                            GetConfigurationSystem(VRX_PRIORITY_HIGH, nullptr) &&
                            GetConfiguration(VRX_PRIORITY_HIGH, nullptr) &&
                            GetValue(VRX_PRIORITY_HIGH, nullptr) &&
                            GetCalibrations(VRX_PRIORITY_HIGH, nullptr) &&
                            GetOutput(VRX_PRIORITY_HIGH, nullptr);
        // The first request that cannot be queued ends the chain above. _running is still false
        // then, so a later StartUp begins from scratch.
        if (!queued) {
            StopBoardThread();
            return false;
        }
    }
    _running.store(true);
    return true;
}

void VRXBoard::StopBoardThread()
{
    // The stop flag comes before the wake-up: a thread woken earlier could find itself still
    // running and go back to sleep for as long as IDLE_WAIT_MS.
    _boardThreadStopping.store(true);
    WakeBoardThread();
    StopThreads();
}

bool VRXBoard::Shutdown()
{
    std::lock_guard<std::recursive_mutex> guard(_startStopLock);
    _boardThreadStopping.store(true);
    WakeBoardThread();
    const bool result = VRXHardware::Shutdown();
    // Nobody answers the chain any more: the board and the process take
    // uploads again.
    FinishUpload(VRX_TIMEOUT, "The board was stopped during the upload.", nullptr);
    return result;
}

bool VRXBoard::ProcessInMessage(VRXLoopInMessage* message)
{
    if (!message)
        return false;
    // Queued before the wake-up, so the woken thread finds the message.
    const bool queued = EnqueueInMessage(message);
    WakeBoardThread();
    return queued;
}

// --- recovery ---------------------------------------------------------------

void VRXBoard::SetAutoRecover(bool enabled, unsigned long periodMs)
{
    {
        std::lock_guard<std::mutex> guard(_recoveryLock);
        _recoveryPeriodMs = uint32_t(periodMs);
        _recoveryTimer.ResetTimerExpiration(uint32_t(periodMs));
        _recoveryTimer.ResetTimer();
        _recoveryEnabled.store(enabled);
    }
    // A sleeping thread has worked out its wait from the old settings, so it is woken to take up
    // the new period.
    WakeBoardThread();
}

void VRXBoard::ProcessAutoRecover(bool force)
{
    {
        std::lock_guard<std::mutex> guard(_recoveryLock);
        // The lock covers only this test; the sends below run without it, so SetAutoRecover is not
        // held up by them.
        if (!force && (!_recoveryEnabled.load() || !_recoveryTimer.CheckTimerExpired()))
            return;
    }
    // Second half of a recovery: the step after a connect sends the parameters and an initiate,
    // without asking whether the connect succeeded. If the board is still disconnected, the block
    // below connects again in the same step.
    if (_recoveryStep == 1) {
        SendPresetParameters();
        Initiate(0u, VRX_PRIORITY_NORMAL, nullptr);
        _recoveryStep = 0;
    }
    if (!isConnected()) {
        SendPresetParameters();
        Connect(VRX_PRIORITY_NORMAL, nullptr);
        _recoveryStep = 1;
    }
    // Restarted after the sends, so the next period counts from the end of this step.
    std::lock_guard<std::mutex> guard(_recoveryLock);
    _recoveryTimer.ResetTimer();
}

// --- data available and the buffered transfer -------------------------------

void VRXBoard::SetBufferedMode(bool on)
{
    _bufferedMode.store(on);
    WakeBoardThread();
}

void VRXBoard::SetDataAvailable(bool available)
{
    if (!_bufferedMode.load()) {
        // Without buffering the report is only remembered. The atomic bit operations leave the
        // other board flags alone.
        if (available)
            _boardFlags.fetch_or(BOARD_FLAG_DATA_AVAILABLE);
        else
            _boardFlags.fetch_and(uint8_t(~BOARD_FLAG_DATA_AVAILABLE));
        return;
    }
    const uint32_t now = NowMs();
    // Unsigned subtraction survives the clock's wrap: from 4294967246 to 100 it gives 150, which
    // is below 200, so that report is ignored.
    if (now - _lastDataAvailableMs.load() < dataAvailableDebounceMs.load())
        return;
    _lastDataAvailableMs.store(now);
    int idle = TRANSFER_IDLE;
    // Only the change from idle wins, so reports during a transfer start no second one. The state
    // is set before the request because the reply is accepted only in TRANSFER_STATISTICS; a
    // request that fails to queue puts it back.
    if (available && _transferState.compare_exchange_strong(idle, TRANSFER_STATISTICS)) {
        if (!GetDatabaseStatistics(VRX_PRIORITY_HIGH, nullptr))
            _transferState.store(TRANSFER_IDLE);
    }
}

bool VRXBoard::GetDataAvailable()
{
    // In buffered mode data counts as available once it is in the user queue, not when the board
    // merely announces it.
    if (_bufferedMode.load())
        return _database.GetUserQueueCount() > 0;
    return _boardFlags.load() & BOARD_FLAG_DATA_AVAILABLE;
}

void VRXBoard::ProcessDatabasePacket(const void* data, unsigned length)
{
    _database.ProcessMessage(data, length);
}

void VRXBoard::ResetBufferedTransfer()
{
    // The database is reset before the state turns idle, since from then on another thread may
    // begin a new transfer. Unlike EndTransfer, this discards what the user has not yet fetched.
    _database.InitializeTransfer();
    _transferState.store(TRANSFER_IDLE);
    _database.ClearUserQueue();
}

void VRXBoard::ProcessDatabaseStatisticsReply(VRXLoopInMessage* message)
{
    const VRXLoopMessage::Message data = message->GetData();
    DatabaseStatistics statistics;
    const bool requested = _transferState.load() == TRANSFER_STATISTICS;
    const bool whole = message->GetErrorCode() == VRX_SUCCESS && data.data &&
                       data.length == sizeof statistics;
    // The struct stays unfilled unless the reply is whole; the test below checks that before it
    // reads entriesAvailable.
    if (whole)
        std::memcpy(&statistics, data.data, sizeof statistics);
    // A transfer needs entries on the board and an entry size to take them in.
    if (!requested || !whole || statistics.entriesAvailable == 0 ||
        _database.GetEntriesPerPacket() == 0) {
        _transferState.store(TRANSFER_IDLE);
        return;
    }
    _database.SetDatabaseStatistics(&statistics);
    _database.SetStarted();
    // Counts the requests for the current segment only, so it starts at zero for each new one.
    _segmentRequests = 0;
    _lastTransferError.store(VRX_SUCCESS);
    RequestSegment();
    _transferState.store(TRANSFER_RUNNING);
}

void VRXBoard::RequestSegment()
{
    const unsigned most = _database.GetEntriesPerPacket() * VRXDatabase::SEGMENT_PACKETS;
    ++_segmentRequests;
    // Asks for a full segment or for what is left, whichever is smaller: with 100 entries and room
    // for 40 per segment, the requests are for 40, 40 and 20.
    GetDatabase(_database.GetIndex(), std::min(_database.GetRemainingEntries(), most),
                VRX_PRIORITY_HIGH, nullptr);
    _database.ResetTimer();
}

void VRXBoard::RetrySegment()
{
    // The first request counts too: with a limit of 3, a segment is asked for once and repeated
    // twice before the transfer ends with a timeout.
    if (_segmentRequests >= VRXDatabase::GetMaxSegmentRequests()) {
        EndTransfer(VRX_TIMEOUT);
        return;
    }
    RequestSegment();
}

void VRXBoard::ProcessTransfer()
{
    if (_transferState.load() != TRANSFER_RUNNING)
        return;
    switch (_database.GetState()) {
    case DATABASE_RECEIVING: {
        int packets = 0, entries = 0;
        if (_database.GetSegmentFinished(&packets, &entries)) {
            if (packets == 0) {
                // The packets held fewer entries than the board announced.
                EndTransfer(VRX_LENGTH_ERROR);
                return;
            }
            // Both positions move on before the next request, which starts at GetIndex. They
            // advance by finished segments only, so a retry asks for the whole segment again.
            _database.IncrementIndex(unsigned(entries));
            _database.IncrementBasePacketIndex(unsigned(packets));
            _segmentRequests = 0;
            if (!_database.EntriesNeeded())
                EndTransfer(VRX_SUCCESS);
            else
                RequestSegment();
        } else if (_database.GetTimerExpired()) {
            RetrySegment();
        }
        break;
    }
    // In this state there is no segment to finish, so only the timer is watched.
    case DATABASE_STARTED:
        if (_database.GetTimerExpired())
            RetrySegment();
        break;
    default:
        break;
    }
}

// Hands over what arrived in finished segments and tells the board how far
// it was read, so a transfer given up loses nothing: the rest comes with the
// next one.
void VRXBoard::EndTransfer(VRX_Error code)
{
    // Read before the database is reset; the board's pointer and the event text both need it.
    const unsigned index = _database.GetIndex();
    _database.SetComplete();
    // A transfer that fails after 80 of 200 entries sets the pointer to 80. One that fails in its
    // first segment has nothing to confirm and leaves the pointer alone.
    if (index > 0 || code == VRX_SUCCESS)
        SetDatabasePointer(index, VRX_PRIORITY_HIGH, nullptr);
    _database.QueueReceivedEntries();
    if (code != VRX_SUCCESS) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "%s: buffered transfer ended with %d after %u of %u entries (%u requests "
                      "of the missing segment)",
                      deviceName(), int(code), index, _database.GetDatabaseStatistics()->entriesAvailable,
                      _segmentRequests);
        FlagEvent(text);
    }
    _lastTransferError.store(code);
    // Has to follow the event text, which still reads the statistics, and to precede the idle
    // state, which lets a new transfer begin.
    _database.InitializeTransfer();
    _transferState.store(TRANSFER_IDLE);
    // A collection waiting for these entries is looked at in the next pass.
    WakeBoardThread();
}

// --- buffered collection ------------------------------------------------------

bool VRXBoard::GetData(unsigned count, VRXMessagePriority, VRXCompletionFunction callback)
{
    if (!_bufferedMode.load())
        return false;
    {
        std::lock_guard<std::recursive_mutex> guard(_collectionLock);
        // One collection at a time: a second call is refused until the board thread has ended the
        // first.
        if (_collectionArmed.load())
            return false;
        _collection.requested = count;
        _collection.aborted = false;
        _collection.timeoutMs = _collectionTimeoutMs;
        _collection.callback = callback;
        _collection.startMs = NowMs();
        // Armed last, after every field is filled, because the board thread tests this flag before
        // it takes the lock.
        _collectionArmed.store(true);
    }
    WakeBoardThread();
    return true;
}

bool VRXBoard::GetDataAbort(VRXCompletionFunction)
{
    {
        std::lock_guard<std::recursive_mutex> guard(_collectionLock);
        if (!_collectionArmed.load() || _collection.aborted)
            return false;
        // Only marks the collection; the board thread ends it in its next pass with what is queued
        // by then. A second abort returns false.
        _collection.aborted = true;
    }
    WakeBoardThread();
    return true;
}

void VRXBoard::ProcessBufferedCollection()
{
    if (!_bufferedMode.load() || !_collectionArmed.load())
        return;
    std::lock_guard<std::recursive_mutex> guard(_collectionLock);
    // Tested again under the lock, since the first test was made without it.
    if (!_collectionArmed.load())
        return;
    const unsigned queued = _database.GetUserQueueCount();
    if (!_collection.aborted && queued < _collection.requested &&
        NowMs() - _collection.startMs <= _collection.timeoutMs)
        return;
    // Cut to what is there: a collection of 500 that times out with 120 entries queued is handed
    // on as 120.
    _collection.requested = std::min(_collection.requested, queued);
    ProcessDeviceSpecificAsynchronousDataCollection();
    // Disarmed only after the hand-over, so a GetData called from within it is refused. The lock
    // is recursive, so such a call on this thread does not block.
    _collectionArmed.store(false);
}

bool VRXBoard::GetData(VRX_Return* result, unsigned count)
{
    if (!result)
        return false;
    // Waits for the first entry, not for count of them, and gives up after 100 sleeps.
    for (int poll = 0; _database.GetUserQueueCount() == 0; ++poll) {
        // The timeout result replaces the caller's data pointer with null, so it must be set again
        // before another try.
        if (poll >= 100) {
            *result = VRX_Return(VRX_TIMEOUT, VRX_NO_DATA_TYPE, nullptr, this);
            return false;
        }
        std::this_thread::sleep_for(sleepMillisecond);
    }
    // On entry result->data has to point to a DeviceData whose record is a buffer with room for
    // count entries; without a buffer nothing leaves the queue.
    DeviceData* entry = static_cast<DeviceData*>(result->data);
    void* buffer = entry ? entry->record : nullptr;
    if (!buffer) {
        result->error = VRX_NOT_SERVICEABLE;
        return false;
    }
    // Fewer than count entries may be moved, so the decoding goes by the number returned.
    const unsigned moved = _database.RemoveFromUserQueue(count, buffer);
    ProcessData(result, int(moved));
    return true;
}

} // namespace HwLink
