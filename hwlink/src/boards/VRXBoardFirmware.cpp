/*
 * Carries an application or FPGA image to a board as a chain of commands in which each reply
 * decides the next step. StartUpload takes the board's critical lock, then the upload lock shared
 * between boards, prepares _upload and sends the first step. UploadManager feeds replies to
 * _upload and sends, completes or ends accordingly, and a step with a wait is parked until
 * ProcessDelayedUploadStep finds it due. FinishUpload clears the state and gives both locks back,
 * after which CheckFlashedVersion compares a connect record with the flashed version. _uploadLock
 * guards the state these methods share.
 */
#include "boards/VRXBoard.h"

#include "hardware/VRXLoopInMessage9Bit.h"
#include "hardware/VRXLoopOutMessage9Bit.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

namespace HwLink {

// --- firmware upload ----------------------------------------------------------

static_assert(VRXBoard::uploadPacketSize == VRXBoardUpload::APPLICATION_BLOCK_SIZE &&
                  VRXBoard::FPGA_uploadPacketSize == VRXBoardUpload::FPGA_BLOCK_SIZE,
              "upload block sizes");

namespace {

const char* UploadLabel(uint8_t command)
{
    switch (command) {
    case VRXBoardUpload::RESET_NO_BOOT: return "RESETNOBOOT";
    case VRXBoardUpload::DL_START: return "DLSTART";
    case VRXBoardUpload::DL_DATA: return "DLDATA";
    case VRXBoardUpload::DL_END: return "DLEND";
    case VRXBoardUpload::FPGA_ERASE: return "FPGAERASE";
    case VRXBoardUpload::DL_FPGA_DATA: return "DLFPGADATA";
    case VRXBoardUpload::UL_FPGA_DATA: return "ULFPGADATA";
    // An unlisted command gets an empty label rather than null, as the result goes straight into
    // the message.
    default: return "";
    }
}

} // namespace

void VRXBoard::ForgetConnectRecord()
{
    std::lock_guard<std::mutex> guard(_recordLock);
    _connect.reset();
}

VRX_Error VRXBoard::FilterHexFile(const char* path, std::ifstream& stream)
{
    // Opening an ifstream that is already open fails, so the old file is closed first. With a null
    // path the stream therefore ends up closed.
    if (stream.is_open())
        stream.close();
    if (path)
        stream.open(path, std::ios::in | std::ios::binary);
    if (!path || !stream.is_open())
        return VRX_FILE_ERROR;
    VRXBoardUpload::Header header;
    const VRX_Error code = VRXBoardUpload::CheckHeader(stream, deviceType(), &header);
    // A rejected header leaves the versions in _upload as they were.
    if (code == VRX_SUCCESS) {
        std::lock_guard<std::mutex> guard(_uploadLock);
        _upload.SetVersions(uint8_t(header.major), uint8_t(header.minor));
    }
    return code;
}

// The priority argument is ignored: SendUploadStep sends each step with VRX_PRIORITY_HIGH.
VRX_Error VRXBoard::UploadApplication(const char* path, VRXMessagePriority,
                                      VRXCompletionFunction callback)
{
    return StartUpload(VRXBoardUpload::APPLICATION, path, callback);
}

VRX_Error VRXBoard::UploadFPGA(const char* path, VRXMessagePriority, VRXCompletionFunction callback)
{
    return StartUpload(VRXBoardUpload::FPGA, path, callback);
}

bool VRXBoard::UploadRunning() const
{
    std::lock_guard<std::mutex> guard(_uploadLock);
    return _upload.Active();
}

void VRXBoard::LogUpload(const char* what, VRX_Error code, const std::string& why) const
{
    // Longer texts are cut to 399 characters plus the terminator.
    char text[400];
    std::snprintf(text, sizeof text, "%s: %s (%d)%s%s", deviceName(), what, int(code),
                  why.empty() ? "" : ": ", why.c_str());
    FlagEvent(text);
}

VRX_Error VRXBoard::StartUpload(VRXBoardUpload::Kind kind, const char* path,
                                VRXCompletionFunction callback)
{
    const char* what = kind == VRXBoardUpload::FPGA ? "FPGA upload refused" : "application upload refused";
    if (!AcquireCriticalLock()) {
        LogUpload(what, VRX_BUSY, "an upload to this board runs");
        return VRX_BUSY;
    }
    // Taken second, so a refusal here must give back the board's critical lock, or the board would
    // stay blocked with no upload running.
    if (!VRXBoardUpload::TryAcquireProcessLock()) {
        ReleaseCriticalLock();
        LogUpload(what, VRX_BUSY, "another board upload runs");
        return VRX_BUSY;
    }
    std::string why;
    VRXBoardUpload::Step first;
    {
        std::lock_guard<std::mutex> guard(_uploadLock);
        const VRX_Error code = _upload.Prepare(kind, path, deviceType(), &why);
        // Both locks are given back by hand here, because FinishUpload releases them only while
        // _upload is active.
        if (code != VRX_SUCCESS) {
            VRXBoardUpload::ReleaseProcessLock();
            ReleaseCriticalLock();
            LogUpload(what, code, why);
            return code;
        }
        // Copied out of _upload because FinishUpload clears it before the connect record arrives
        // that is checked against these numbers.
        _flashedMajor = _upload.FirmwareMajor();
        _flashedMinor = _upload.FirmwareMinor();
        // Drops a check still pending from an earlier upload, which would otherwise compare a
        // connect record with the new numbers too early.
        _confirmFlashedVersion = false;
        first = _upload.Begin();
        _uploadCallback = callback;
    }
    // Called after the guard's block has ended: SendUploadStep locks _uploadLock itself, and a
    // std::mutex must not be locked twice by one thread.
    if (!SendUploadStep(first)) {
        FinishUpload(VRX_TIMEOUT, VRXBoardUpload::START_ERROR_TEXT, nullptr);
        return VRX_TIMEOUT;
    }
    return VRX_SUCCESS;
}

// True means the step was parked or the loop accepted its message, not that the board has
// answered. False leaves the cleanup to the caller, which calls FinishUpload.
bool VRXBoard::SendUploadStep(const VRXBoardUpload::Step& step)
{
    if (step.waitMs) {
        // The board thread goes on meanwhile (its fast-update records among
        // others); a pass sends the step when it is due.
        {
            std::lock_guard<std::mutex> guard(_uploadLock);
            _delayedStep = step;
            // Without this the due step would be parked again instead of sent. A step with waitMs
            // 500 is stored with 0 and a due time 500 ms from now.
            _delayedStep.waitMs = 0;
            _delayedStepDue = std::chrono::steady_clock::now() + std::chrono::milliseconds(step.waitMs);
            _stepDelayed = true;
        }
        WakeBoardThread();
        return true;
    }
    VRXLoopOutMessage* message =
        GetLoopOutMessage(this, _address, step.command, UploadLabel(step.command), step.payload.data(),
                          uint32_t(step.payload.size()), VRX_GENERIC_BOARD_MESSAGE, VRX_PRIORITY_HIGH);
    if (!message)
        return false;
    message->SetAlwaysProcess(true);
    {
        std::lock_guard<std::mutex> guard(_uploadLock);
        message->SetCallback(_uploadCallback);
    }
    VRXHardware* loop = parent();
    // The upload's own messages pass the critical lock it holds.
    return loop && loop->ProcessOutMessage(message);
}

void VRXBoard::UploadManager(VRXLoopInMessage* message)
{
    VRXLoopOutMessage* out = message->GetOutMessage();
    const VRXLoopMessage::Message data = message->GetData();
    VRXBoardUpload::Step step;
    {
        // The lock covers only the state change. The step is a local copy, so sending and
        // finishing below can take the lock again.
        std::lock_guard<std::mutex> guard(_uploadLock);
        step = _upload.OnReply(out ? out->GetCommand() : 0, message->GetErrorCode(),
                               message->GetErrorMessage(), data.data, data.length);
    }
    switch (step.action) {
    case VRXBoardUpload::Step::COMPLETE:
        CompleteReply(message);
        return;
    case VRXBoardUpload::Step::END:
        FinishUpload(step.code, step.text.c_str(), message);
        return;
    case VRXBoardUpload::Step::SEND:
        if (!SendUploadStep(step)) {
            // The refusal told the caller; the board takes commands again.
            FinishUpload(VRX_TIMEOUT, "The upload could not go on: its next command was refused.",
                         nullptr);
        }
        return;
    }
}

void VRXBoard::ProcessDelayedUploadStep()
{
    VRXBoardUpload::Step step;
    {
        std::lock_guard<std::mutex> guard(_uploadLock);
        // The test and the clearing of the flag share one lock hold, so a parked step goes out
        // only once, however often this is called.
        if (!_stepDelayed || std::chrono::steady_clock::now() < _delayedStepDue)
            return;
        _stepDelayed = false;
        step = _delayedStep;
    }
    if (!SendUploadStep(step))
        FinishUpload(VRX_TIMEOUT, "The upload could not go on: its next command was refused.", nullptr);
}

// Milliseconds until the parked step is due: 0 when it is due already, the largest unsigned value
// when none is parked.
unsigned VRXBoard::DelayedUploadStepWaitMs() const
{
    std::lock_guard<std::mutex> guard(_uploadLock);
    if (!_stepDelayed)
        return ~0u;
    // Rounded up, so that 0.4 ms left gives 1 and not 0; a wait of this length does not end before
    // the step is due.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(_delayedStepDue - std::chrono::steady_clock::now());
    return left.count() > 0 ? unsigned(left.count()) : 0u;
}

void VRXBoard::FinishUpload(VRX_Error code, const char* text, VRXLoopInMessage* message)
{
    bool application = false;
    // In a wait no command of the chain is out whose completion would tell
    // the caller: the caller is told here.
    VRXCompletionFunction waiting = nullptr;
    {
        std::lock_guard<std::mutex> guard(_uploadLock);
        // A second finish finds the upload inactive and stops here, so the locks are not released
        // twice. A reply it brings is still completed.
        if (!_upload.Active()) {
            if (message)
                CompleteReply(message);
            return;
        }
        // The kind has to be read before Clear, as it decides below whether a version check
        // follows.
        application = _upload.kind() == VRXBoardUpload::APPLICATION;
        if (_stepDelayed && !message)
            waiting = _uploadCallback;
        _upload.Clear();
        _uploadCallback = nullptr;
        _stepDelayed = false;
        // The board tells of its new application only in its next connect
        // record: that is where the upload is checked further.
        _confirmFlashedVersion = code == VRX_SUCCESS && application;
    }
    // Released only after the state is cleared, so the next upload cannot have its fresh state
    // wiped by this one, and before the callback, which then runs with neither lock held by this
    // upload.
    ReleaseCriticalLock();
    VRXBoardUpload::ReleaseProcessLock();
    if (code != VRX_SUCCESS)
        LogUpload("firmware upload failed", code, text ? text : "");
    if (message)
        message->ProcessCallback(VRX_Return(code, VRX_NO_DATA_TYPE, nullptr, this, text ? text : ""), 0);
    else if (waiting)
        waiting(VRX_Return(code, VRX_NO_DATA_TYPE, nullptr, this, text ? text : ""));
    // The versions are read anew with the next CONNECT.
    ForgetConnectRecord();
}

void VRXBoard::CheckFlashedVersion(const VRX_BoardConnect& record)
{
    uint8_t major = 0, minor = 0;
    {
        std::lock_guard<std::mutex> guard(_uploadLock);
        if (!_confirmFlashedVersion)
            return;
        // The check is used up by the first connect record after a successful application upload,
        // whatever that record says.
        _confirmFlashedVersion = false;
        major = _flashedMajor;
        minor = _flashedMinor;
    }
    // With 2.5 flashed, a report of 2.5 passes silently and one of 2.4 raises the event; the
    // upload's result, already given to the caller, does not change.
    if (record.firmwareMajor() == major && record.firmwareMinor() == minor)
        return;
    char text[200];
    std::snprintf(text, sizeof text,
                  "%s: after the firmware upload of version %u.%u the board reports version %u.%u",
                  deviceName(), unsigned(major), unsigned(minor), unsigned(record.firmwareMajor()),
                  unsigned(record.firmwareMinor()));
    FlagEvent(text);
}

} // namespace HwLink
