// VRXDeviceNX: the announce of the system to every device of the local
// networks, through each network's port mapper (remote call of procedure
// 241 of the generic program, broadcast over UDP port 111).
#include "nx/VRXDeviceNX.h"

#include <rpc/rpc.h>

#include <rpc/pmap_prot.h>
#include <rpc/pmap_rmt.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "client/ProgramStubs.h"
#include "hosts/VRXRPCHost.h"
#include "platform/NetAdapters.h"
#include "platform/RandomGenerator.h"
#include "rpc/VRXXdr.h"
#include "system/VRXSystem.h"

namespace HwLink {

namespace {

// Upper bound of the encoded call. With 28 bytes of IP and UDP headers it makes at most 1428,
// below the 1500 of an Ethernet frame, so the broadcast is not fragmented there.
constexpr size_t kCallBuffer = 1400;
constexpr size_t kReplyBuffer = 8800;
constexpr uint16_t kPortMapperPort = 111;
constexpr uint32_t kAnnounceProcedure = 241;

// Atomic because one thread may set the window while another announces. AnnounceAll reads it once
// per call, so a change takes effect with the next announce.
std::atomic<int> announceWindowMs{VRXDeviceNX::DEFAULT_ANNOUNCE_WINDOW_MS};

// Owns one descriptor, so that every return from AnnounceAll closes the sockets opened so far. A
// copy would close the same descriptor twice: the vector holding them is made at full size and
// never grows.
struct Socket {
    int fd = -1;
    ~Socket()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// The announce call: the port mapper's remote call carrying procedure
// 241's argument. Its length, or 0 when it does not fit.
size_t encodeCall(uint32_t xid, const char* text, AUTH* credentials, char* buffer)
{
    rpc_msg call{};
    call.rm_xid = xid;
    call.rm_direction = CALL;
    call.rm_call.cb_rpcvers = RPC_MSG_VERSION;
    call.rm_call.cb_prog = PMAPPROG;
    call.rm_call.cb_vers = PMAPVERS;
    // No device's port is known yet, so the port mapper is asked to make the call in the caller's
    // place; its answer carries the port the program was reached at.
    call.rm_call.cb_proc = PMAPPROC_CALLIT;
    call.rm_call.cb_cred = credentials->ah_cred;
    call.rm_call.cb_verf = credentials->ah_verf;
    TextRequest request{};
    request.text = const_cast<char*>(text);
    rmtcallargs arguments{};
    arguments.prog = DEVICE_PROGRAM;
    arguments.vers = DEVICE_VERSION;
    arguments.proc = kAnnounceProcedure;
    arguments.args_ptr = reinterpret_cast<caddr_t>(&request);
    arguments.xdr_args = reinterpret_cast<xdrproc_t>(&xdr_TextRequest);
    XDR xdrs;
    xdrmem_create(&xdrs, buffer, kCallBuffer, XDR_ENCODE);
    const bool encoded = xdr_callmsg(&xdrs, &call) && xdr_rmtcall_args(&xdrs, &arguments);
    // The position is the length and must be read before the stream is destroyed. Zero is free to
    // mean failure, since an encoded header alone is longer.
    const size_t length = encoded ? xdr_getpos(&xdrs) : 0;
    xdr_destroy(&xdrs);
    return length;
}

// Whether the reply's own document gives a device at the address it came
// from: a device answers for itself, nobody for it.
bool documentNames(const char* text, uint32_t sender)
{
    // Scanning one byte past the limit tells a text of exactly the limit, which passes, from a
    // longer one, without running to the end of an oversized text.
    if (!text || strnlen(text, VRXDeviceNX::DEVICE_INFORMATION_LIMIT + 1) > VRXDeviceNX::DEVICE_INFORMATION_LIMIT)
        return false;
    XMLNode system = XMLNode::parseString(text, "system");
    XMLNode controllers = system.getChildNode("loopcontrollers");
    // The comparison is of text, so the document must write the address just as DottedAddress
    // does: the same address with a leading zero in one of its numbers does not match.
    const std::string from = Platform::DottedAddress(sender);
    const int count = controllers.nChildNode("loopcontroller");
    for (int i = 0; i < count; ++i) {
        const char* ip = controllers.getChildNode("loopcontroller", i).getAttribute("ip");
        if (ip && from == ip)
            return true;
    }
    return false;
}

// Decodes one reply and hands it on when it is ours; whether it was.
bool takeReply(const char* bytes, size_t length, uint32_t xid, uint32_t sender, VRXCompletionFunction completion)
{
    // Starts zeroed: null pointers make the XDR routines allocate while decoding, and a zero
    // sender means not taken until the checks below succeed.
    VRXDeviceNX::AnnounceReply reply{};
    rmtcallres results{};
    results.port_ptr = &reply.port;
    results.results_ptr = reinterpret_cast<caddr_t>(&reply.result);
    results.xdr_results = reinterpret_cast<xdrproc_t>(&xdr_RPCResult);
    rpc_msg message{};
    message.acpted_rply.ar_verf = _null_auth;
    // Decoding is nested: xdr_replymsg runs xdr_rmtcallres for an accepted, successful reply, and
    // that fills the port and runs xdr_RPCResult on the result.
    message.acpted_rply.ar_results.where = reinterpret_cast<caddr_t>(&results);
    message.acpted_rply.ar_results.proc = reinterpret_cast<xdrproc_t>(&xdr_rmtcallres);
    XDR xdrs;
    xdrmem_create(&xdrs, const_cast<char*>(bytes), u_int(length), XDR_DECODE);
    const bool decoded = xdr_replymsg(&xdrs, &message);
    xdr_destroy(&xdrs);
    // The order matters: nothing in the message counts before it decoded, and the accept status
    // exists only in an accepted reply.
    const bool accepted = decoded && message.rm_xid == xid && message.rm_reply.rp_stat == MSG_ACCEPTED &&
                          message.acpted_rply.ar_stat == SUCCESS;
    if (accepted && sender != 0 && documentNames(reply.result.text, sender)) {
        reply.sender = sender;
        // The callback gets a pointer to a local whose text is freed below, so it must copy what
        // it wants to keep. Without a callback the reply still counts.
        if (completion)
            completion(VRX_Return(VRX_SUCCESS, VRX_TEXT, &reply));
    } else if (decoded) {
        std::printf("xid: %lu, %lu\n", static_cast<unsigned long>(message.rm_xid), static_cast<unsigned long>(xid));
        std::printf("rp_stat: %d, %d\n", int(message.rm_reply.rp_stat), int(MSG_ACCEPTED));
        std::printf("ar_stat: %d, %d\n", int(message.acpted_rply.ar_stat), int(SUCCESS));
    }
    // Runs on every path, after the callback, and releases the decoded result even for a refused
    // reply.
    xdr_free(reinterpret_cast<xdrproc_t>(&xdr_RPCResult), reinterpret_cast<char*>(&reply.result));
    return accepted && reply.sender != 0;
}

} // namespace

void VRXDeviceNX::setAnnounceWindow(std::chrono::milliseconds window)
{
    // Clamped to between 1 ms and one hour, which keeps the value within int for poll. Two hours,
    // 7200000, become 3600000; zero or a negative window becomes 1.
    announceWindowMs.store(int(std::max<int64_t>(1, std::min<int64_t>(window.count(), 3600000))));
}

std::chrono::milliseconds VRXDeviceNX::announceWindow()
{
    return std::chrono::milliseconds(announceWindowMs.load());
}

XMLNode VRXDeviceNX::AnnounceDocument(const VRXSystem* system)
{
    // Only what a device needs to answer: the announcing computer and who
    // is already known. The broadcast reaches every device of the network,
    // and the call must fit one datagram.
    XMLNode root = XMLNode::createXMLTopNode("system");
    root.addAttribute("xmlns", VRXSystem::XML_NAMESPACE);
    if (VRXHost* host = VRXSystem::RPCHost()) {
        XMLNode hosts = root.addChild("hosts");
        host->toXML(&hosts, 0);
    }
    if (!system)
        return root;
    // Stays empty until the first VRXDeviceNX turns up, so a system without one gets no
    // loopcontrollers element at all.
    XMLNode controllers;
    for (VRXHardware* hardware : system->GetLoops()) {
        const VRXDeviceNX* device = dynamic_cast<const VRXDeviceNX*>(hardware);
        if (!device)
            continue;
        if (controllers.isEmpty())
            controllers = root.addChild("loopcontrollers");
        XMLNode element = controllers.addChild("loopcontroller");
        element.addAttribute("type", device->deviceTypeString());
        element.addAttribute("name", device->deviceName());
        element.addAttribute("ip", Platform::DottedAddress(device->IPAddress()).c_str());
        element.addAttribute("sn", device->serialNumber());
    }
    return root;
}

bool VRXDeviceNX::AnnounceAll(const VRXSystem* system, VRXCompletionFunction completion)
{
    return AnnounceAll(AnnounceDocument(system), completion);
}

bool VRXDeviceNX::AnnounceAll(XMLNode system, VRXCompletionFunction completion, AnnounceEnd* end)
{
    AnnounceEnd ended = ANNOUNCE_ENDED;
    // Every exit goes through here. Silence counts as success: the result is false only for
    // encoding, socket and wait failures, and the caller needs end to tell no reply from an
    // answer.
    auto finish = [&](AnnounceEnd code) {
        if (end)
            *end = code;
        return code == ANNOUNCE_ENDED || code == ANNOUNCE_NO_REPLY;
    };

    std::unique_ptr<char, void (*)(void*)> text(system.createXMLString(0), &std::free);
    std::unique_ptr<AUTH, void (*)(AUTH*)> credentials(authunix_create_default(), [](AUTH* auth) {
        if (auth)
            auth_destroy(auth);
    });
    if (!credentials)
        return finish(ANNOUNCE_ENCODING);
    // A transaction id nobody can guess, so that no other datagram passes
    // for an answer.
    const uint32_t xid = Platform::RandomGenerator::Instance().Next();
    char call[kCallBuffer];
    // Encoded once: the same bytes and transaction id go out on every network, so one id checks
    // the replies of all sockets.
    const size_t callLength = encodeCall(xid, text ? text.get() : "", credentials.get(), call);
    if (callLength == 0)
        return finish(ANNOUNCE_ENCODING);

    std::vector<Platform::NetAdapter> networks;
    Platform::ListAdapters(networks);
    std::vector<Socket> sockets(networks.size());
    for (size_t i = 0; i < networks.size(); ++i) {
        Socket& socket = sockets[i];
        socket.fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        const int on = 1;
        // Without SO_BROADCAST the system refuses a send to a broadcast address. A failure on one
        // network ends the whole announce.
        if (socket.fd < 0 || ::setsockopt(socket.fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
            std::perror("Cannot set socket option SO_BROADCAST");
            return finish(ANNOUNCE_SOCKET);
        }
        sockaddr_in local{};
        // The port stays 0, so the system picks a free one, and replies come back to it. The
        // adapter's address is used without conversion, unlike the port of the target.
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = networks[i].address;
        if (::bind(socket.fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            std::perror("Cannot bind broadcast socket");
            return finish(ANNOUNCE_SOCKET);
        }
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(kPortMapperPort);
        target.sin_addr.s_addr = networks[i].broadcast;
        if (::sendto(socket.fd, call, callLength, 0, reinterpret_cast<sockaddr*>(&target), sizeof target) !=
            ssize_t(callLength)) {
            std::perror("Cannot send broadcast packet");
            return finish(ANNOUNCE_SOCKET);
        }
    }

    // Replies are taken until the window closes, however many come.
    const auto deadline = std::chrono::steady_clock::now() + announceWindow();
    std::vector<pollfd> waits(sockets.size());
    for (size_t i = 0; i < sockets.size(); ++i)
        waits[i] = pollfd{sockets[i].fd, POLLIN, 0};
    bool replied = false;
    std::vector<char> reply(kReplyBuffer);
    // The time left is worked out anew on each pass, so neither replies nor interruptions stretch
    // the window: with 3000 ms and a reply after 1200, the next poll waits at most 1800.
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Without any network there is nothing to wait for, and the announce ends at once with
        // ANNOUNCE_NO_REPLY.
        if (left.count() <= 0 || waits.empty()) {
            ended = replied ? ANNOUNCE_ENDED : ANNOUNCE_NO_REPLY;
            break;
        }
        const int ready = ::poll(waits.data(), nfds_t(waits.size()), int(left.count()));
        if (ready < 0 && errno == EINTR) {
            std::perror("bcast");
            continue;
        }
        if (ready < 0) {
            std::perror("Broadcast poll problem");
            ended = ANNOUNCE_WAIT;
            break;
        }
        if (ready == 0)
            continue;
        // At most one full datagram is handled per pass, then the deadline is checked again. Other
        // sockets that hold data are reported again by the next poll.
        for (pollfd& wait : waits) {
            if (!(wait.revents & POLLIN))
                continue;
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            const ssize_t got = ::recvfrom(wait.fd, reply.data(), reply.size(), 0,
                                           reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (got < 0 && errno != EINTR) {
                std::perror("Cannot receive reply to broadcast");
                return finish(ANNOUNCE_WAIT);
            }
            // Covers an interrupted read, where got is -1, and datagrams too short for the 4-byte
            // transaction id.
            if (got < 4)
                continue;
            // Replies are not compared with each other: a device that answers twice reaches the
            // callback twice.
            if (takeReply(reply.data(), size_t(got), xid, from.sin_addr.s_addr, completion))
                replied = true;
            break;
        }
    }
    return finish(ended);
}

} // namespace HwLink
