// Board command round trips per second through a loop controller: a
// synchronous GETVALUE of a board, routed by the controller, sent and
// received by its send thread and decoded on the board's thread, against a
// fake controller on loopback. Two controllers: the tests' own (its send
// thread waits on its queue) and the R22 (its send thread makes its own
// passes, datagrams off). Next to them, in the same run, a bare UDP round
// trip of the same frame to the same fake; the ratios are what each
// controller, its loop and the board add. 1, 2 and 4 controllers, one
// caller each; the process's voluntary context switches (a thread waiting
// for another) per round trip beside.
#include "boards/VRXBoard.h"
#include "hardware/VRXLoopOutMessage9Bit.h"
#include "loops/R22/R22.h"
#include "loops/VRXLoop9Bit.h"
#include "net/UDPSocket.h"
#include "tests/support/BoardTestSupport.h"
#include "tests/support/FakeLoopController.h"
#include "tests/support/TestLoopController.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/resource.h>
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
    double switchesPerCall = 0;
};

// Voluntary only: those are the design's hand-overs, while preemptions
// depend on the machine's load.
long ContextSwitches()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw;
}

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
    const long switches = ContextSwitches();
    const auto start = Clock::now();
    go.store(true);
    for (std::thread& thread : threads)
        thread.join();
    Summary summary = Summarise(figures, std::chrono::duration<double>(Clock::now() - start).count());
    size_t calls = 0;
    for (const Figures& f : figures)
        calls += f.latenciesUs.size();
    if (calls)
        summary.switchesPerCall = double(ContextSwitches() - switches) / double(calls);
    return summary;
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

// count fakes, each with a controller of the kind (a loop, one board)
// and a bare client.
template <class Controller>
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
            auto* controller =
                new Controller("lc", R22_LOOP_CONTROLLER, new UDPSocket("127.0.0.1", fake.port()));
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
    std::vector<std::unique_ptr<Controller>> controllers;
    std::vector<BoardTest::TestBoard*> boards;
    std::vector<std::unique_ptr<BareClient>> bare;
};

// The board's GETVALUE, checked for the fake's answer.
template <class Controller>
Summary BoardRoundTrips(Installation<Controller>& installation, int count, double seconds)
{
    // Warm-up: the first calls pay for page faults and thread start.
    Run(count, 0.2, [&](int c) {
        VRX_Return result;
        return installation.boards[c]->GetValue(&result) && result.error == VRX_SUCCESS;
    });
    return Run(count, seconds, [&](int c) {
        uint8_t value[2] = {};
        VRX_Return result;
        result.data = value;
        return installation.boards[c]->GetValue(&result) && result.error == VRX_SUCCESS &&
               value[0] == 0x34;
    });
}

} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::max(0.2, std::atof(argv[1])) : 2.0;

    std::printf("board GETVALUE round trips through a loop controller against a fake controller on "
                "loopback:\nthe tests' own controller (test) and the R22 (datagrams off), next to bare "
                "UDP round trips\nof the same frame to the same fake (%.1f s per run, one caller per "
                "controller; sw: voluntary\ncontext switches of the process per round trip)\n\n", seconds);
    std::printf("%5s | %-4s %9s %8s %8s %6s | %9s %8s %6s | %7s %8s\n", "ctrls", "kind", "board/s",
                "p50 us", "p99 us", "sw", "bare/s", "p50 us", "sw", "ratio", "failures");
    auto line = [](int count, const char* kind, const Summary& board, const Summary& bare) {
        std::printf("%5d | %-4s %9.0f %8.1f %8.1f %6.2f | %9.0f %8.1f %6.2f | %7.3f %8d\n", count, kind,
                    board.perSecond, board.p50, board.p99, board.switchesPerCall, bare.perSecond, bare.p50,
                    bare.switchesPerCall, bare.perSecond > 0 ? board.perSecond / bare.perSecond : 0.0,
                    board.failures + bare.failures);
    };
    // Each kind on its own installation, so no idle controller of the other
    // kind runs meanwhile; each beside its own bare figure.
    for (int count : {1, 2, 4}) {
        {
            Installation<LoopsTest::TestLoopController> test(count);
            const Summary board = BoardRoundTrips(test, count, seconds);
            const Summary bare = Run(count, seconds, [&](int c) { return test.bare[c]->RoundTrip(); });
            line(count, "test", board, bare);
        }
        {
            Installation<R22> r22(count);
            const Summary board = BoardRoundTrips(r22, count, seconds);
            const Summary bare = Run(count, seconds, [&](int c) { return r22.bare[c]->RoundTrip(); });
            line(count, "R22", board, bare);
        }
    }
    return 0;
}
