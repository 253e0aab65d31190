// Peers for discovery on loopback: the devices of a system file played by
// tracebench-sim in a process of its own, and loop-controller lock units of
// the test's own that answer the lock query, broadcast and direct, from
// addresses of 127/8.
#pragma once

#include "PortMapperChecks.h"

#include "tests/support/BroadcastResponders.h"

#include "loops/R22/R22.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace DiscoveryTest {

// tracebench-sim playing the local devices of a file until it is dropped.
class PlayedPeer {
public:
    // False, with the reason, when the peer does not serve the file.
    bool Start(const QString& systemFile, QString* why)
    {
#ifndef TRACEBENCH_SIM
        *why = QStringLiteral("this build has no tracebench-sim");
        return false;
#else
        _process.setProcessChannelMode(QProcess::MergedChannels);
        _process.start(QStringLiteral(TRACEBENCH_SIM), {systemFile});
        QElapsedTimer clock;
        clock.start();
        while (!_output.contains("tracebench-sim: serving")) {
            if (_process.state() == QProcess::NotRunning || clock.elapsed() > 30000) {
                _output += _process.readAll();
                *why = QStringLiteral("tracebench-sim does not serve %1 (exit %2): %3")
                           .arg(systemFile)
                           .arg(_process.exitCode())
                           .arg(QString::fromLocal8Bit(_output));
                return false;
            }
            _process.waitForReadyRead(100);
            _output += _process.readAll();
        }
        return true;
#endif
    }
    ~PlayedPeer()
    {
        if (_process.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(_process.processId()), SIGTERM);
        if (!_process.waitForFinished(20000))
            _process.kill();
        _process.waitForFinished(5000);
    }

private:
    QProcess _process;
    QByteArray _output;
};

// Lock units at addresses of 127/8, each with the name its lock record
// carries, all on one port: they hear the lock query broadcast to
// 127.255.255.255 and the direct query of a controller object, and answer
// each from their own address (a unit may answer a broadcast more than
// once).
class LockUnits {
public:
    struct Unit {
        std::string address;
        std::string name;
        int answersPerBroadcast = 1;
    };

    explicit LockUnits(const std::vector<Unit>& units)
    {
        _listen = LoopsTest::BoundSocket("127.255.255.255", 0);
        _port = LoopsTest::PortOf(_listen);
        for (const Unit& unit : units)
            _units.push_back({unit, LoopsTest::BoundSocket(unit.address.c_str(), _port)});
        _thread = std::thread([this] { Serve(); });
    }
    ~LockUnits()
    {
        _stop.store(true);
        _thread.join();
        ::close(_listen);
        for (const Bound& unit : _units)
            ::close(unit.socket);
    }
    uint16_t port() const { return _port; }
    bool ready() const
    {
        for (const Bound& unit : _units)
            if (unit.socket < 0)
                return false;
        return _listen >= 0;
    }
    int broadcasts() const { return _broadcasts.load(); }
    int directQueries(const std::string& address) const
    {
        std::lock_guard<std::mutex> hold(_lock);
        auto it = _direct.find(address);
        return it == _direct.end() ? 0 : it->second;
    }

private:
    struct Bound {
        Unit unit;
        int socket;
    };

    static LoopsTest::Frame FrameOf(const uint8_t* bytes)
    {
        LoopsTest::Frame query;
        query.loop = bytes[0];
        query.address = bytes[1];
        query.command = bytes[2];
        std::memcpy(&query.tag, bytes + 4, 4);
        return query;
    }
    static std::vector<uint8_t> Answer(const LoopsTest::Frame& query, const std::string& name)
    {
        std::vector<uint8_t> record(HwLink::R22::kLockRecordSize, 0);
        std::memcpy(&record[6], name.data(), std::min<size_t>(32, name.size()));
        return LoopsTest::BuildFrame(query.loop, query.address, 0x01, query.tag, record);
    }
    void Serve()
    {
        std::vector<pollfd> waits{{_listen, POLLIN, 0}};
        for (const Bound& unit : _units)
            waits.push_back({unit.socket, POLLIN, 0});
        uint8_t buffer[2000];
        while (!_stop.load()) {
            if (poll(waits.data(), nfds_t(waits.size()), 10) <= 0)
                continue;
            for (size_t i = 0; i < waits.size(); ++i) {
                if (!(waits[i].revents & POLLIN))
                    continue;
                sockaddr_in from{};
                socklen_t length = sizeof from;
                const ssize_t got =
                    ::recvfrom(waits[i].fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
                if (got < 14)
                    continue;
                const LoopsTest::Frame query = FrameOf(buffer);
                if (i == 0) {
                    ++_broadcasts;
                    for (const Bound& unit : _units) {
                        const std::vector<uint8_t> reply = Answer(query, unit.unit.name);
                        for (int n = 0; n < unit.unit.answersPerBroadcast; ++n)
                            ::sendto(unit.socket, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from),
                                     length);
                    }
                    continue;
                }
                const Bound& unit = _units[i - 1];
                {
                    std::lock_guard<std::mutex> hold(_lock);
                    ++_direct[unit.unit.address];
                }
                const std::vector<uint8_t> reply = Answer(query, unit.unit.name);
                ::sendto(unit.socket, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), length);
            }
        }
    }

    int _listen = -1;
    uint16_t _port = 0;
    std::vector<Bound> _units;
    std::atomic<bool> _stop{false};
    std::atomic<int> _broadcasts{0};
    mutable std::mutex _lock;
    std::map<std::string, int> _direct;
    std::thread _thread;
};

} // namespace DiscoveryTest
