// What the board pages' shared parts cost, each beside a reference measured
// in the same run:
// 1. a record through a page mailbox (posted by the delivery thread, taken
//    by the refresh), against the same record copied in and out with
//    memcpy under a plain mutex. Aim: at most 2 times. Records of the sizes
//    the boards post: 8 bytes (a value record), 156 (a Q91 sample) and
//    1024.
// 2. the same while another thread posts at about 1 kHz, as a board's
//    callbacks do, against the mutex with the same writer.
// Timings come from the steady clock over many rounds; the best of five
// runs is printed. An idle thread runs throughout, as a page's process
// always has several: the C library takes shortcuts in a process of one
// thread that no page would see.
// usage: pages_bench [rounds]
#include "pages/boards/common/Mailbox.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

template <size_t Size>
struct Record {
    std::array<unsigned char, Size> bytes;
};

// The reference: a record and a flag under one mutex, copied with memcpy.
template <class T>
class LockedCopy {
public:
    void Post(const T& record)
    {
        std::lock_guard<std::mutex> hold(_lock);
        std::memcpy(&_record, &record, sizeof record);
        _new = true;
    }
    bool Take(T* out)
    {
        std::lock_guard<std::mutex> hold(_lock);
        if (!_new)
            return false;
        _new = false;
        std::memcpy(out, &_record, sizeof _record);
        return true;
    }

private:
    std::mutex _lock;
    T _record{};
    bool _new = false;
};

// Nanoseconds per post-and-take, the best of five runs.
template <class Box, class T>
double PerRound(Box& box, long rounds)
{
    double best = 1e300;
    T in{};
    T out{};
    for (int run = 0; run < 5; ++run) {
        const auto start = Clock::now();
        for (long i = 0; i < rounds; ++i) {
            in.bytes[0] = static_cast<unsigned char>(i);
            box.Post(in);
            box.Take(&out);
        }
        const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / double(rounds);
        best = std::min(best, ns);
        if (out.bytes[0] != in.bytes[0])
            std::printf("lost a record\n");
    }
    return best;
}

// The same with a second thread posting every millisecond.
template <class Box, class T>
double PerRoundWithWriter(Box& box, long rounds)
{
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        T record{};
        while (!stop.load()) {
            box.Post(record);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const double ns = PerRound<Box, T>(box, rounds);
    stop = true;
    writer.join();
    return ns;
}

template <size_t Size>
void Compare(long rounds)
{
    using T = Record<Size>;
    Tracebench::Mailbox<T> mailbox;
    LockedCopy<T> locked;
    const double box = PerRound<Tracebench::Mailbox<T>, T>(mailbox, rounds);
    const double reference = PerRound<LockedCopy<T>, T>(locked, rounds);
    std::printf("%5zu bytes           mailbox %7.1f ns   memcpy under a lock %7.1f ns   ratio %.2f\n", Size, box,
                reference, box / reference);
    const double boxBusy = PerRoundWithWriter<Tracebench::Mailbox<T>, T>(mailbox, rounds);
    const double referenceBusy = PerRoundWithWriter<LockedCopy<T>, T>(locked, rounds);
    std::printf("%5zu bytes, 1 kHz    mailbox %7.1f ns   memcpy under a lock %7.1f ns   ratio %.2f\n", Size,
                boxBusy, referenceBusy, boxBusy / referenceBusy);
}

} // namespace

int main(int argc, char** argv)
{
    const long rounds = argc > 1 ? std::max(1000L, std::atol(argv[1])) : 2000000L;
    std::mutex idleLock;
    std::condition_variable idleWake;
    bool finished = false;
    std::thread idle([&] {
        std::unique_lock<std::mutex> hold(idleLock);
        idleWake.wait(hold, [&] { return finished; });
    });
    std::printf("post and take of one record, %ld rounds, best of 5 (aim: ratio at most 2)\n", rounds);
    Compare<8>(rounds);
    Compare<156>(rounds);
    Compare<1024>(rounds);
    {
        std::lock_guard<std::mutex> hold(idleLock);
        finished = true;
    }
    idleWake.notify_one();
    idle.join();
    return 0;
}
