// The application download of an R22 apart from the controller: the image
// with its check, its 128-byte chunks, and the state machine that says, for
// each reply and for the start wait, what the controller sends next or how
// the download ends. The controller does the sending and guards this object
// with a lock of its own.
//
// States: idle -> start sent -> start wait (a deadline, no thread held) ->
// data (one chunk per reply) -> stop sent -> idle. An error reply, a refused
// or timed-out start included, ends the download with that error.
#pragma once

#include "core/VRXTypes.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace HwLink {

class R22ApplicationDownload {
public:
    using Clock = std::chrono::steady_clock;

    enum Command : uint8_t {
        DOWNLOAD_START = 226,
        DOWNLOAD_DATA = 227,
        DOWNLOAD_STOP = 228
    };
    enum State {
        IDLE,
        START_SENT,
        START_WAIT,
        SENDING,
        STOP_SENT
    };

    static constexpr uint32_t CHUNK_SIZE = 128;
    // What fills the last chunk beyond the end of the image (erased flash).
    static constexpr uint8_t CHUNK_FILL = 0xFF;
    // How long the controller needs after accepting the start.
    static constexpr int kDefaultStartWaitMs = 20000;

    // What the controller does next.
    struct Step {
        enum Action {
            NOTHING,
            SEND, // send command (with chunk for DOWNLOAD_DATA)
            END   // the download is over: tell the caller code and text
        };
        Action action = NOTHING;
        uint8_t command = 0;
        uint8_t chunk[CHUNK_SIZE] = {};
        VRX_Error code = VRX_SUCCESS;
        std::string text;
        VRXCompletionFunction callback = nullptr;
    };

    // The image a controller takes: a whole firmware image (header, length
    // and both CRCs right). 0, or the code with the reason in why.
    static VRX_Error CheckImage(const std::vector<uint8_t>& image, std::string* why = nullptr);

    // Takes the image over and waits for the start reply; false (nothing
    // changes) while a download is active.
    bool Begin(std::vector<uint8_t> image, VRXCompletionFunction callback);
    // The reply to a download command.
    Step OnReply(uint8_t command, VRX_Error code, const char* text, Clock::time_point now);
    // Called regularly: the first chunk once the start wait has passed.
    Step OnTimer(Clock::time_point now);
    // Ends an active download with the code (nothing when idle).
    Step Abort(VRX_Error code, const char* text);

    bool Active() const { return _state != IDLE; }
    State state() const { return _state; }
    unsigned ChunkCount() const { return _chunkCount; }
    unsigned ChunkIndex() const { return _chunkIndex; }
    void SetStartWait(int milliseconds) { _startWaitMs = milliseconds < 0 ? 0 : milliseconds; }
    int StartWait() const { return _startWaitMs; }

private:
    Step NextChunkOrStop();
    Step End(VRX_Error code, std::string text);

    State _state = IDLE;
    std::vector<uint8_t> _image;
    size_t _readPosition = 0;
    unsigned _chunkIndex = 0;
    unsigned _chunkCount = 0;
    int _startWaitMs = kDefaultStartWaitMs;
    Clock::time_point _startWaitEnds;
    VRXCompletionFunction _callback = nullptr;
};

} // namespace HwLink
