// Board command round trips per second through the loop controller: a
// synchronous GETVALUE of a board, routed by the controller, sent and
// received by its send thread and decoded on the board's thread, against a
// fake controller on loopback. Next to it, in the same run, a bare UDP
// round trip of the same frame to the same fake; the ratio is what the
// controller, loop and board add. 1, 2 and 4 controllers, one caller each.
#include "boards/VRXBoard.h"
#include "hardware/VRXLoopOutMessage9Bit.h"
#include "loops/VRXLoop9Bit.h"
#include "net/UDPSocket.h"
#include "tests/support/BoardTestSupport.h"
#include "tests/support/FakeLoopController.h"
#include "tests/support/TestLoopController.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

using namespace HwLink;
using Clock = std::chrono::steady_clock;

namespace {

struct Figures {
    std::vector<double> latenciesUs;
    int failures = 0;
};

struct Summary {
    double perSecond = 0;
    double p50 = 0;
    double p99 = 0;
    int failures = 0;
};

Summary Summarise(std::vector<Figures>& figures, double wall)
{
    std::vector<double> all;
    Summary summary;
    for (Figures& f : figures) {
        all.insert(all.end(), f.latenciesUs.begin(), f.latenciesUs.end());
        summary.failures += f.failures;
    }
    std::sort(all.begin(), all.end());
    auto percentile = [&](double p) {
        return all.empty() ? 0.0 : all[std::min(all.size() - 1, size_t(p * double(all.size() - 1) + 0.5))];
    };
    summary.perSecond = wall > 0 ? double(all.size()) / wall : 0;
    summary.p50 = percentile(0.50);
    summary.p99 = percentile(0.99);
    return summary;
}

// Runs one caller per slot until the time is up, timing each call.
template <class Call>
Summary Run(int callers, double seconds, Call call)
{
    std::vector<Figures> figures(callers);
    std::vector<std::thread> threads;
    std::atomic<bool> go{false};
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    for (int c = 0; c < callers; ++c) {
        threads.emplace_back([&, c] {
            Figures& mine = figures[c];
            mine.latenciesUs.reserve(200000);
            while (!go.load())
                std::this_thread::yield();
            while (Clock::now() < deadline) {
                const auto t0 = Clock::now();
                const bool ok = call(c);
                const auto t1 = Clock::now();
                if (!ok)
                    ++mine.failures;
                mine.latenciesUs.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
            }
        });
    }
    const auto start = Clock::now();
    go.store(true);
    for (std::thread& thread : threads)
        thread.join();
    return Summarise(figures, std::chrono::duration<double>(Clock::now() - start).count());
}

// A client socket connected to one fake, sending a prebuilt GETVALUE frame
// and reading its answer: the least a round trip can cost.
class BareClient {
public:
    explicit BareClient(uint16_t port)
    {
        _socket = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_port = htons(port);
        inet_pton(AF_INET, "127.0.0.1", &peer.sin_addr);
        ::connect(_socket, reinterpret_cast<sockaddr*>(&peer), sizeof peer);
        _frame = LoopsTest::BuildFrame(1, 2, VRXBoard::GET_VALUE, 0, {0, 0});
        _frame[3] = X84_BOARD;
    }
    ~BareClient() { ::close(_socket); }
    bool RoundTrip()
    {
        ++_tag;
        std::memcpy(&_frame[4], &_tag, 4);
        uint32_t sum = 0;
        for (size_t i = 0; i + 2 < _frame.size(); ++i)
            sum += _frame[i];
        _frame[_frame.size() - 2] = uint8_t(sum);
        _frame[_frame.size() - 1] = uint8_t(sum >> 8);
        if (::send(_socket, _frame.data(), _frame.size(), 0) != ssize_t(_frame.size()))
            return false;
        pollfd wait{_socket, POLLIN, 0};
        if (poll(&wait, 1, 1000) <= 0)
            return false;
        uint8_t reply[1500];
        const ssize_t got = ::recv(_socket, reply, sizeof reply, 0);
        uint32_t tag = 0;
        if (got >= 8)
            std::memcpy(&tag, reply + 4, 4);
        return got >= 16 && tag == _tag;
    }

private:
    int _socket = -1;
    uint32_t _tag = 0;
    std::vector<uint8_t> _frame;
};

struct Installation {
    explicit Installation(int count)
    {
        for (int i = 0; i < count; ++i) {
            fakes.emplace_back(new LoopsTest::FakeLoopController);
            LoopsTest::FakeLoopController& fake = *fakes.back();
            fake.SetRecording(false);
            fake.SetHandler([](const LoopsTest::Frame&) {
                LoopsTest::Reply reply;
                reply.data = {0x34, 0x12};
                return reply;
            });
            auto* controller = new LoopsTest::TestLoopController(
                "lc", R22_LOOP_CONTROLLER, new UDPSocket("127.0.0.1", fake.port()));
            controller->SetTimeout(1000);
            auto* loop = new VRXLoop9Bit("loop_1", 1, controller);
            controller->PlaceInSlot(loop, 0);
            auto* board = new BoardTest::TestBoard("board", X84_BOARD, 2, loop);
            loop->PlaceInSlot(board, 2);
            controllers.emplace_back(controller);
            boards.push_back(board);
            bare.emplace_back(new BareClient(fake.port()));
        }
        for (auto& controller : controllers)
            controller->StartUp();
    }
    ~Installation()
    {
        for (auto& controller : controllers)
            controller->Shutdown();
    }
    std::vector<std::unique_ptr<LoopsTest::FakeLoopController>> fakes;
    std::vector<std::unique_ptr<LoopsTest::TestLoopController>> controllers;
    std::vector<BoardTest::TestBoard*> boards;
    std::vector<std::unique_ptr<BareClient>> bare;
};

} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::max(0.2, std::atof(argv[1])) : 2.0;

    std::printf("board GETVALUE round trips through the loop controller against a fake controller "
                "on loopback,\nnext to bare UDP round trips of the same frame to the same fake "
                "(%.1f s per run, one caller per controller)\n\n", seconds);
    std::printf("%11s | %12s %8s %8s | %12s %8s %8s | %6s %8s\n", "controllers", "board/s", "p50 us",
                "p99 us", "bare UDP/s", "p50 us", "p99 us", "ratio", "failures");
    for (int count : {1, 2, 4}) {
        Installation installation(count);
        // Warm-up: the first calls pay for page faults and thread start.
        Run(count, 0.2, [&](int c) {
            VRX_Return result;
            return installation.boards[c]->GetValue(&result) && result.error == VRX_SUCCESS;
        });
        const Summary bare = Run(count, seconds, [&](int c) { return installation.bare[c]->RoundTrip(); });
        const Summary board = Run(count, seconds, [&](int c) {
            uint8_t value[2] = {};
            VRX_Return result;
            result.data = value;
            return installation.boards[c]->GetValue(&result) && result.error == VRX_SUCCESS &&
                   value[0] == 0x34;
        });
        std::printf("%11d | %12.0f %8.1f %8.1f | %12.0f %8.1f %8.1f | %6.2f %8d\n", count,
                    board.perSecond, board.p50, board.p99, bare.perSecond, bare.p50, bare.p99,
                    bare.perSecond > 0 ? board.perSecond / bare.perSecond : 0.0,
                    board.failures + bare.failures);
    }
    return 0;
}
