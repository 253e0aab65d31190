/*
 * Turns replies and clock readings into the next step of a firmware download, without sending
 * anything itself. Begin stores the image and resets the counters; OnReply moves the state on, but
 * the first chunk comes from OnTimer, once the start wait is over. From then on each accepted data
 * reply yields the next chunk through NextChunkOrStop, and after the last one the stop command.
 * Failures, the accepted stop and Abort all meet in End, which hands out the callback and goes
 * back to idle.
 */
#include "loops/R22/R22ApplicationDownload.h"

#include "files/VRXFirmwareImage.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace HwLink {

// The text in why is written only on failure; after a good image the caller's string is as it was.
VRX_Error R22ApplicationDownload::CheckImage(const std::vector<uint8_t>& image, std::string* why)
{
    const VRXFirmwareImageCheck check = CheckFirmwareImage(image.data(), image.size());
    if (check != VRX_IMAGE_OK && why)
        *why = FirmwareImageCheckText(check);
    return FirmwareImageCheckCode(check);
}

bool R22ApplicationDownload::Begin(std::vector<uint8_t> image, VRXCompletionFunction callback)
{
    if (Active())
        return false;
    _image = std::move(image);
    _readPosition = 0;
    _chunkIndex = 0;
    // Rounds up: 300 bytes give (300 + 127) / 128 = 3 chunks, of 128, 128 and 44 bytes. An empty
    // image gives 0, so the stop command follows the start wait directly.
    _chunkCount = unsigned((_image.size() + CHUNK_SIZE - 1) / CHUNK_SIZE);
    _callback = callback;
    _state = START_SENT;
    return true;
}

R22ApplicationDownload::Step R22ApplicationDownload::End(VRX_Error code, std::string text)
{
    Step step;
    step.action = Step::END;
    step.code = code;
    step.text = std::move(text);
    // Copied into the step before the member is cleared, so the caller can still report the end
    // while this object is already idle.
    step.callback = _callback;
    _state = IDLE;
    _callback = nullptr;
    _image.clear();
    _image.shrink_to_fit();
    return step;
}

R22ApplicationDownload::Step R22ApplicationDownload::NextChunkOrStop()
{
    Step step;
    step.action = Step::SEND;
    if (_chunkIndex < _chunkCount) {
        const size_t count = std::min<size_t>(CHUNK_SIZE, _image.size() - _readPosition);
        // Filled first and then overwritten, so that a short last chunk keeps the fill behind its
        // data.
        std::memset(step.chunk, CHUNK_FILL, CHUNK_SIZE);
        std::memcpy(step.chunk, _image.data() + _readPosition, count);
        _readPosition += count;
        // Counted as the chunk is handed out, so an error reply finds in _chunkIndex the number of
        // the refused chunk, counted from 1.
        ++_chunkIndex;
        step.command = DOWNLOAD_DATA;
        _state = SENDING;
    } else {
        step.command = DOWNLOAD_STOP;
        _state = STOP_SENT;
    }
    return step;
}

R22ApplicationDownload::Step R22ApplicationDownload::OnReply(uint8_t command, VRX_Error code,
                                                             const char* text,
                                                             Clock::time_point now)
{
    const bool expected = (_state == START_SENT && command == DOWNLOAD_START) ||
                          (_state == SENDING && command == DOWNLOAD_DATA) ||
                          (_state == STOP_SENT && command == DOWNLOAD_STOP);
    // A late reply of an ended download, or one out of turn, changes nothing.
    if (!expected)
        return Step();
    if (code != VRX_SUCCESS) {
        std::string why;
        if (command == DOWNLOAD_START)
            why = code == VRX_TIMEOUT ? "The controller did not answer the download start."
                                      : "The controller refused the download start.";
        else if (command == DOWNLOAD_DATA)
            why = "The controller refused download chunk " + std::to_string(_chunkIndex) + " of " +
                  std::to_string(_chunkCount) + ".";
        else
            why = "The controller refused the end of the download.";
        if (text && *text)
            why += std::string(" (") + text + ")";
        return End(code, why);
    }
    switch (_state) {
    case START_SENT:
        _state = START_WAIT;
        _startWaitEnds = now + std::chrono::milliseconds(_startWaitMs);
        return Step();
    case SENDING:
        return NextChunkOrStop();
    case STOP_SENT:
        return End(VRX_SUCCESS, std::string());
    default:
        return Step();
    }
}

R22ApplicationDownload::Step R22ApplicationDownload::OnTimer(Clock::time_point now)
{
    if (_state != START_WAIT || now < _startWaitEnds)
        return Step();
    return NextChunkOrStop();
}

R22ApplicationDownload::Step R22ApplicationDownload::Abort(VRX_Error code, const char* text)
{
    if (!Active())
        return Step();
    return End(code, text ? text : "");
}

} // namespace HwLink
