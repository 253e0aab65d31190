// Two figures of the R22 controller, against fakes on loopback.
//
// 1. Synchronous command round trips per second (GetQVOutput) while the
//    controller streams status datagrams at a set rate: each pass of the
//    send thread reads three datagrams before it sends one command, so the
//    datagram rate bounds the command rate. Next to it, in the same run,
//    the same commands with the datagrams off, and the bound rate / 3.
// 2. Datagrams decoded per second, each as large as a 1500-byte frame can be
//    with fast-update records (171 of 4 data bytes and one of 8), for boards
//    that are not there (the records are stepped over) and for 16 running
//    boards (each record is handed to its board's thread and waited for).
//    Next to it, in the same run, a plain byte sum over the same datagram:
//    the least a pass over the bytes costs.
#include "tests/support/BoardTestSupport.h"
#include "tests/support/FakeLoopController.h"
#include "tests/r22/R22Datagrams.h"

#include "loops/R22/R22.h"
#include "loops/VRXLoop9Bit.h"
#include "net/UDPSocket.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

using namespace HwLink;
using namespace R22Test;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

struct RoundTrips {
    double perSecond = 0;
    int failures = 0;
};

// Synchronous GetQVOutput calls for that long.
RoundTrips Measure(R22& controller, double seconds)
{
    RoundTrips figures;
    long done = 0;
    const Clock::time_point start = Clock::now();
    while (Seconds(start) < seconds) {
        VRX_Return result;
        if (controller.GetQVOutput(&result) && result.error == VRX_SUCCESS)
            ++done;
        else
            ++figures.failures;
    }
    figures.perSecond = double(done) / Seconds(start);
    return figures;
}

RoundTrips AtDatagramRate(uint16_t fakePort, double datagramsPerSecond, double seconds)
{
    R22 controller("r22", new UDPSocket("127.0.0.1", fakePort));
    controller.SetTimeout(1000);
    controller.SetAsynchronousTimeout(500);
    DatagramSource source("127.0.0.1");
    if (datagramsPerSecond > 0) {
        controller.SetAsynchronousUpdateRate(unsigned(datagramsPerSecond));
        R22* target = &controller;
        const Bytes datagram = Datagram(1, StatusBlock(5, true).bytes);
        source.Start([target] { return target->GetAsynchronousPort(); },
                     std::chrono::microseconds(long(1e6 / datagramsPerSecond)), [datagram] { return datagram; });
    }
    controller.StartUp();
    if (datagramsPerSecond > 0) {
        const Clock::time_point start = Clock::now();
        while (!controller.isConnected() && Seconds(start) < 5)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Measure(controller, 0.2); // warm-up
    const RoundTrips figures = Measure(controller, seconds);
    source.Stop();
    controller.Shutdown();
    return figures;
}

// The largest fast-update datagram a 1500-byte frame holds.
Bytes FullFastUpdateDatagram(unsigned boards)
{
    std::vector<Bytes> records;
    for (unsigned i = 0; i < 171; ++i)
        records.push_back(FastRecord(1, uint8_t(i % boards), {uint8_t(i), 1, 2, 3}));
    records.push_back(FastRecord(1, 0, {1, 2, 3, 4, 5, 6, 7, 8}));
    return Datagram(6, StatusBlock(10, true).bytes, FastSection(records));
}

double DecodesPerSecond(R22& controller, Bytes datagram, double seconds)
{
    long done = 0;
    const Clock::time_point start = Clock::now();
    while (Seconds(start) < seconds) {
        for (int i = 0; i < 16; ++i)
            done += controller.ProcessAsynchronousMessage(datagram.data(), unsigned(datagram.size())) == 0;
    }
    return double(done) / Seconds(start);
}

double SumsPerSecond(const Bytes& datagram, double seconds)
{
    long done = 0;
    volatile uint32_t sink = 0;
    const Clock::time_point start = Clock::now();
    while (Seconds(start) < seconds) {
        for (int i = 0; i < 256; ++i) {
            uint32_t sum = 0;
            for (uint8_t b : datagram)
                sum += b;
            sink = sink + sum;
            ++done;
        }
    }
    return double(done) / Seconds(start);
}

} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::max(0.5, std::atof(argv[1])) : 3.0;
    setenv("TRACEBENCH_NETWORKS", "127.0.0.1/8", 1);

    LoopsTest::FakeLoopController fake;
    fake.SetRecording(false);
    fake.SetHandler([&fake](const LoopsTest::Frame& frame) {
        LoopsTest::Reply reply = fake.Answer(frame);
        if (frame.command == R22::GET_QV_OUTPUT)
            reply.data.assign(14, 7);
        return reply;
    });

    std::printf("R22 GetQVOutput round trips against a fake controller on loopback while it streams\n"
                "status datagrams (%.1f s per rate); reference: the same with the datagrams off\n\n",
                seconds);
    const RoundTrips off = AtDatagramRate(fake.port(), 0, seconds);
    std::printf("%14s | %12s %9s | %10s %8s | %8s\n", "datagrams/s", "commands/s", "failures", "rate / 3",
                "of bound", "vs off");
    std::printf("%14s | %12.0f %9d | %10s %8s | %8.2f\n", "off", off.perSecond, off.failures, "-", "-", 1.0);
    for (double rate : {150.0, 600.0, 1500.0, 3000.0, 6000.0}) {
        const RoundTrips at = AtDatagramRate(fake.port(), rate, seconds);
        std::printf("%14.0f | %12.0f %9d | %10.0f %8.2f | %8.2f\n", rate, at.perSecond, at.failures, rate / 3,
                    at.perSecond / (rate / 3), off.perSecond > 0 ? at.perSecond / off.perSecond : 0.0);
    }

    std::printf("\nfull fast-update datagrams (%zu bytes, 172 records) decoded per second;\n"
                "reference: a plain byte sum over the same datagram\n\n",
                FullFastUpdateDatagram(16).size());
    const double sums = SumsPerSecond(FullFastUpdateDatagram(16), seconds);
    BoardTest::ScopedBoardModels models;
    R22 absent("absent");
    const double skipped = DecodesPerSecond(absent, FullFastUpdateDatagram(16), seconds);

    R22 present("present");
    auto* loop = new VRXLoop9Bit("loop_1", 1, &present);
    present.PlaceInSlot(loop, 0);
    for (uint8_t address = 0; address < 16; ++address) {
        auto* board = new BoardTest::TestBoard("b", X84_BOARD, address, loop);
        loop->PlaceInSlot(board, address);
        board->StartUp();
    }
    const double delivered = DecodesPerSecond(present, FullFastUpdateDatagram(16), seconds);

    std::printf("%34s | %12s %14s | %10s\n", "", "datagrams/s", "records/s", "vs sum");
    std::printf("%34s | %12.0f %14s | %10.4f\n", "byte sum (reference)", sums, "-", 1.0);
    std::printf("%34s | %12.0f %14.0f | %10.4f\n", "records for absent boards", skipped, skipped * 172,
                skipped / sums);
    std::printf("%34s | %12.0f %14.0f | %10.4f\n", "records for 16 running boards", delivered, delivered * 172,
                delivered / sums);
    return 0;
}
