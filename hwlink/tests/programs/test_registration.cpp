// Program services seen from the port mapper's tools.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "ProgramsTestSupport.h"
#include "programs/DeviceProgram4.h"
#include "programs/R47Program.h"

using namespace HwLink;
using namespace ProgramsTest;

namespace {

// "program vers proto port" lines of rpcinfo -p for one program and version.
std::string registrations(uint32_t program, uint32_t version)
{
    int status = -1;
    std::istringstream lines(RunCommand("rpcinfo -p 127.0.0.1 2>/dev/null", &status));
    std::string line, found;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        uint32_t p = 0, v = 0;
        std::string proto, port;
        // The heading line of rpcinfo starts with a word, so reading it into p fails and the line
        // is skipped. A service on both transports gives, for example, "tcp:40001 udp:40002 ", and
        // no match gives an empty string.
        if (fields >> p >> v >> proto >> port && p == program && v == version)
            found += proto + ":" + port + " ";
    }
    return found;
}

} // namespace

TEST(Registration, ServiceIsListedReachableAndUnregistered)
{
    // Registering and listing both go through the port mapper, so a host without one skips the
    // test.
    if (!PortmapperAvailable())
        GTEST_SKIP() << "no port mapper on 127.0.0.1";
    struct Case {
        const char* name;
        uint32_t program;
        uint32_t version;
        VRX_RPC::DispatchFunction dispatch;
    };
    const Case cases[] = {
        {"R47 program", R47_PROGRAM, R47_VERSION, &r47_service_program_1},
        {"device program", DEVICE_PROGRAM, DEVICE_VERSION, &device_service_program_4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string program = std::to_string(c.program);
        const std::string version = std::to_string(c.version);
        {
            // The service has to live in this inner block: the last check of the loop expects the
            // registrations gone, so the object must be destroyed before it.
            RunningService service(c.program, c.version, c.dispatch);
            ASSERT_TRUE(service.ok());
            const std::string listed = registrations(c.program, c.version);
            EXPECT_NE(listed.find("tcp:" + std::to_string(service.tcpPort())), std::string::npos) << listed;
            EXPECT_NE(listed.find("udp:" + std::to_string(service.udpPort())), std::string::npos) << listed;

            int status = -1;
            // rpcinfo -t calls procedure 0 over TCP, and -u below does so over UDP, so the
            // dispatch function has to answer and a mere listing is not enough. A call that hangs
            // is ended after 20 seconds with a non-zero status.
            std::string out = RunCommand("timeout 20 rpcinfo -t 127.0.0.1 " + program + " " + version + " 2>&1", &status);
            EXPECT_EQ(status, 0) << out;
            EXPECT_NE(out.find("ready and waiting"), std::string::npos) << out;
            out = RunCommand("timeout 20 rpcinfo -u 127.0.0.1 " + program + " " + version + " 2>&1", &status);
            EXPECT_EQ(status, 0) << out;
            EXPECT_NE(out.find("ready and waiting"), std::string::npos) << out;
        }
        EXPECT_EQ(registrations(c.program, c.version), "");
    }
}
