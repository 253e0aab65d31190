// Holds the datagram update path's discovery ports on every address while
// it lives, so that a host started meanwhile is not offered the path and
// posts through host program 20000002 over TCP.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Bench {

class HeldDatagramPorts {
public:
    static constexpr size_t PORTS = 10;
    HeldDatagramPorts()
    {
        for (uint16_t port = 55555; port < 55555 + PORTS; ++port) {
            const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in any{};
            any.sin_family = AF_INET;
            any.sin_port = htons(port);
            any.sin_addr.s_addr = htonl(INADDR_ANY);
            if (s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0)
                _sockets.push_back(s);
            else if (s >= 0)
                ::close(s);
        }
    }
    ~HeldDatagramPorts()
    {
        for (int s : _sockets)
            ::close(s);
    }
    HeldDatagramPorts(const HeldDatagramPorts&) = delete;
    HeldDatagramPorts& operator=(const HeldDatagramPorts&) = delete;
    // False when another program holds one of them.
    bool all() const { return _sockets.size() == PORTS; }

private:
    std::vector<int> _sockets;
};

} // namespace Bench
