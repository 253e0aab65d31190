// Posts update messages over the datagram path on loopback as fast as the
// senders can and prints the rate, the send failures, and the duplicates
// and losses seen by the receiving side.
//
//   bench_datagram_path [messages-per-sender] [payload-bytes]
//
// Runs one, two and four concurrent senders; every loop is bounded by the
// message count and a time limit.
#include <arpa/inet.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>
#include <streambuf>
#include <thread>
#include <vector>

#include "hosts/IRPCHostSync.h"
#include "rpc/VRXXdr.h"
#include "hosts/edump_client.h"
#include "hosts/edump_svc.h"

using namespace HwLink;
using Clock = std::chrono::steady_clock;

namespace {

// Tallies deliveries by device hash, which in this bench is the message's own number. The lock is
// needed because the main thread polls posts() while deliveries may still be coming in.
class CountingSink : public IRPCHostSync {
public:
    // Counts every block but only one post per message, and accepts everything by returning true.
    bool PostUpdate(HostUpdateMessage& message, unsigned long, VRX_Return*) override
    {
        std::lock_guard<std::mutex> guard(_lock);
        for (uint32_t i = 0; i < message.count; ++i)
            ++_seen[message.blocks[i].header.deviceIDHash];
        ++_posts;
        return true;
    }
    // Hands out a copy taken under the lock, so the caller can search it without holding anything.
    std::map<uint32_t, unsigned> seen()
    {
        std::lock_guard<std::mutex> guard(_lock);
        return _seen;
    }
    size_t posts()
    {
        std::lock_guard<std::mutex> guard(_lock);
        return _posts;
    }
    // Needed between rounds: message numbers start again from 0 each time, so old tallies would
    // show up as duplicates.
    void clear()
    {
        std::lock_guard<std::mutex> guard(_lock);
        _seen.clear();
        _posts = 0;
    }

private:
    std::mutex _lock;
    std::map<uint32_t, unsigned> _seen;
    size_t _posts = 0;
};

// delivered counts every copy that arrived, while lost and unackedDelivered count messages. acked
// and failed may add up to less than sent, because sent covers the whole plan even when the
// deadline ends a sender early.
struct Result {
    size_t sent = 0, acked = 0, failed = 0, delivered = 0, duplicates = 0, lost = 0, unackedDelivered = 0;
    double seconds = 0;
};

// The EDUMP diagnostics go to the standard streams; silence them while a
// round runs so the figures stay readable.
// Unbuffered and stateless, so threads may write to it at once.
struct NullBuffer : std::streambuf {
    // Returning the character instead of EOF reports success, so the stream does not enter a
    // failed state.
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// Swaps the buffers of cout and cerr for its lifetime. The destructor body puts the old ones back
// before the sink member is destroyed, so neither stream is left pointing at a dead buffer. Output
// through printf is not affected.
struct Quiet {
    Quiet() : out(std::cout.rdbuf(&sink)), err(std::cerr.rdbuf(&sink)) {}
    ~Quiet()
    {
        std::cout.rdbuf(out);
        std::cerr.rdbuf(err);
    }
    NullBuffer sink;
    std::streambuf* out;
    std::streambuf* err;
};

Result runRound(CountingSink& sink, uint16_t id, unsigned senders, unsigned perSender, size_t payloadBytes)
{
    sink.clear();
    // One bit vector per sender, not one shared: vector<bool> packs its bits, so threads writing
    // neighbouring flags of the same vector would race.
    std::vector<std::vector<bool>> acked(senders, std::vector<bool>(perSender, false));
    std::atomic<size_t> failed{0};
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::seconds(60);
    for (unsigned s = 0; s < senders; ++s)
        threads.emplace_back([&, s] {
            edump_client client(inet_addr("127.0.0.1"), id);
            // A sender that cannot open or discover books its whole share as failed and leaves the
            // others running.
            if (!client.open() || !client.discover()) {
                failed += perSender;
                return;
            }
            std::vector<uint8_t> payload(payloadBytes, 0x33);
            DeviceData entry{};
            entry.type = static_cast<VRX_DataTypes>(250);
            entry.opaque.length = static_cast<uint32_t>(payloadBytes);
            entry.opaque.bytes = reinterpret_cast<char*>(payload.data());
            DeviceMessage block{};
            block.count = payloadBytes ? 1 : 0;
            block.updates = payloadBytes ? &entry : nullptr;
            // The message points at block, so changing the hash in the loop is enough to make the
            // next message; nothing is rebuilt.
            HostUpdateMessage message{1, &block};
            for (unsigned i = 0; i < perSender && Clock::now() < deadline; ++i) {
                // Sender in the upper bits, index in the lower 20: sender 2, message 5 gives
                // 2097157. Numbers stay distinct while a sender posts at most 1048576 messages.
                block.header.deviceIDHash = (s << 20) | i;
                if (client.send(xdr_HostUpdateMessage, message))
                    acked[s][i] = true;
                else
                    ++failed;
            }
        });
    for (auto& t : threads)
        t.join();
    // Let the user thread drain what was acknowledged (bounded).
    size_t last = static_cast<size_t>(-1);
    // Stops once two checks 50 ms apart see the same count, or after 100 passes, about five
    // seconds. The impossible start value of last forces at least one wait.
    for (int i = 0; i < 100 && sink.posts() != last; ++i) {
        last = sink.posts();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    Result r;
    // The drain wait is part of the measured time.
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const auto seen = sink.seen();
    for (unsigned s = 0; s < senders; ++s)
        for (unsigned i = 0; i < perSender; ++i) {
            ++r.sent;
            auto it = seen.find((s << 20) | i);
            const unsigned times = it == seen.end() ? 0 : it->second;
            if (acked[s][i]) {
                ++r.acked;
                if (times == 0)
                    ++r.lost;
            } else if (times > 0) {
                ++r.unackedDelivered;
            }
            // A message seen three times adds two duplicates and three to delivered.
            if (times > 1)
                r.duplicates += times - 1;
            r.delivered += times;
        }
    r.failed = failed;
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    const unsigned perSender = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 2000;
    const size_t payloadBytes = argc > 2 ? static_cast<size_t>(std::atoi(argv[2])) : 256;
    setenv("TRACEBENCH_NETWORKS", "127.0.0.1/8", 1);

    CountingSink sink;
    // Derived from the process id so that parallel runs tend to differ, and made odd so it is
    // never zero: pid 1000 gives 131001, cut to 16 bits as 65465.
    const uint16_t id = static_cast<uint16_t>((getpid() * 131u) | 1u);
    std::vector<Result> results;
    std::vector<unsigned> senderCounts = {1, 2, 4};
    {
        // svc is declared after quiet and so destroyed first, which keeps its closing output
        // silent too. The block ends before the table is printed.
        Quiet quiet;
        edump_svc<HostUpdateMessage, CountingSink> svc;
        svc.configure(&sink, xdr_HostUpdateMessage, id);
        if (!svc.run_async()) {
            std::cout.rdbuf(quiet.out);
            std::cout << "receiver could not bind a discovery port" << std::endl;
            return 1;
        }
        for (unsigned senders : senderCounts)
            results.push_back(runRound(sink, id, senders, perSender, payloadBytes));
        svc.stop();
    }
    std::printf("datagram path, loopback, %u messages per sender, %zu payload bytes\n", perSender, payloadBytes);
    std::printf("%8s %10s %10s %8s %10s %11s %6s %16s\n", "senders", "msgs/s", "acked", "failed", "delivered",
                "duplicates", "lost", "unacked-but-got");
    for (size_t i = 0; i < results.size(); ++i) {
        const Result& r = results[i];
        std::printf("%8u %10.0f %10zu %8zu %10zu %11zu %6zu %16zu\n", senderCounts[i], r.delivered / r.seconds,
                    r.acked, r.failed, r.delivered, r.duplicates, r.lost, r.unackedDelivered);
    }
    return 0;
}
