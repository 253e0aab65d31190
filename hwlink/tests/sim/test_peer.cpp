// tracebench-sim, the peer that plays a system file's local devices in a
// process of its own: what it refuses, and real-role devices of this
// process subscribing to it, losing it and finding it again.
#include "SimTestSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <fstream>
#include <thread>

#include "nx/R47/R47.h"
#include "nx/R58/R58.h"
#include "platform/IcmpProbe.h"

// Runs the program named by TRACEBENCH_SIM as a child process and judges it by its exit code and
// the text it prints. A helper class owns the child and a thread that drains its output into a
// locked string, so a test can wait for a text, send a signal and then collect the exit code. The
// fixture gives each test a temporary folder for the system files it writes. The restart test also
// loads a second file in this process, with the same device types and serial numbers, and takes
// its devices through subscribing, losing the child and subscribing again.
extern char** environ;

using namespace HwLink;
using namespace SimTest;

namespace {

// A child process with its standard output and error read into one text.
class Peer {
public:
    ~Peer()
    {
        // A child left running would hold the pipe's write end open, and the join below would wait
        // for an end of file that never comes.
        if (_pid > 0) {
            ::kill(_pid, SIGKILL);
            Wait(std::chrono::seconds(10));
        }
        // Wait has already joined the reader if it reaped the child. Destroying a thread that is
        // still joinable would terminate the test process.
        if (_reader.joinable())
            _reader.join();
    }

    bool Start(const std::vector<std::string>& arguments)
    {
        int fds[2];
        // O_CLOEXEC keeps both original descriptors out of the child. The copies that adddup2
        // makes on 1 and 2 do not carry the flag, so those alone survive the exec.
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        // The p variant searches PATH, which lets a test name a tool such as unshare without its
        // folder. The error comes back as the return value, not through errno.
        const int spawned = posix_spawnp(&_pid, argv[0], &actions, nullptr, argv.data(), environ);
        // The parent's write end is closed next, whether or not the spawn worked: while it is
        // open, the reader would never see end of file.
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (spawned != 0) {
            ::close(fds[0]);
            // The pid is unspecified after a failed spawn; -1 keeps the destructor, Signal and
            // Wait from acting on it.
            _pid = -1;
            return false;
        }
        // The thread takes the read end by value, since fds ends with this call, and closes it
        // itself when the loop is over.
        _reader = std::thread([this, fd = fds[0]] {
            char buffer[4096];
            for (;;) {
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                // Locked only after read has returned, so a silent child does not block callers of
                // output().
                std::lock_guard<std::mutex> guard(_lock);
                _output.append(buffer, size_t(n));
            }
            ::close(fd);
        });
        return true;
    }

    std::string output() const
    {
        std::lock_guard<std::mutex> guard(_lock);
        return _output;
    }

    bool WaitForText(const std::string& text, std::chrono::milliseconds bound = std::chrono::seconds(20))
    {
        // The search covers everything printed since the start, so a text that came earlier
        // matches at once. A restarted child therefore needs a new Peer with an empty output.
        return WaitFor([&] { return output().find(text) != std::string::npos; }, bound);
    }

    void Signal(int signal)
    {
        // The guard matters: kill with -1 would signal every process the user may signal.
        if (_pid > 0)
            ::kill(_pid, signal);
    }

    // The exit code, -1 for a signal, -2 when it did not end in time.
    int Wait(std::chrono::milliseconds bound = std::chrono::seconds(20))
    {
        int status = 0;
        // With WNOHANG waitpid returns 0 while the child runs, so it is polled until it returns
        // the pid. A child that was never started or is already reaped also gives -2.
        const bool ended = _pid > 0 && WaitFor([&] { return ::waitpid(_pid, &status, WNOHANG) == _pid; }, bound);
        if (!ended)
            return -2;
        // A reaped pid may be given to another process, so it is forgotten at once. Joining the
        // reader then makes output() complete for the caller.
        _pid = -1;
        if (_reader.joinable())
            _reader.join();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t _pid = -1;
    std::thread _reader;
    mutable std::mutex _lock;
    std::string _output;
};

// The serial numbers are repeated in kReal, and the two devices are the 2 in the "serving" line
// the restart test waits for.
const char* const kPlayed = "<system><hosts/><loopcontrollers>"
                            "<loopcontroller type='R58' name='r58' ip='127.0.0.1' sn='0000000801' localhost='true'/>"
                            "<loopcontroller type='R47' name='r47' ip='127.0.0.1' sn='0000000802' localhost='true'/>"
                            "</loopcontrollers></system>";

// The same devices as this process holds them: real ones, and this
// computer's host.
const char* const kReal = "<system><hosts><host ip='127.0.0.1' name='pc' localhost='true'/></hosts><loopcontrollers>"
                          "<loopcontroller type='R58' name='r58' ip='127.0.0.1' sn='0000000801' timeout='1500'/>"
                          "<loopcontroller type='R47' name='r47' ip='127.0.0.1' sn='0000000802' timeout='1500'/>"
                          "</loopcontrollers></system>";

// Installed as the reachability probe, it reports a reply for every address, so connecting does
// not depend on a real echo.
Platform::EchoOutcome alwaysAnswers(const char*)
{
    return Platform::EchoOutcome::Reply;
}

class PeerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X's, so this has to be a writable array.
        char pattern[] = "/tmp/sim-peer-XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        folder = pattern;
    }
    void TearDown() override { std::system(("rm -rf " + folder).c_str()); }

    std::string File(const std::string& name, const std::string& text)
    {
        const std::string path = folder + "/" + name;
        // The temporary stream is flushed and closed at the end of the statement, so the file is
        // complete before a child is given its path.
        std::ofstream(path) << text;
        return path;
    }

    std::string folder;
};

} // namespace

TEST_F(PeerTest, FilesItDoesNotPlayAreRefused)
{
    const struct {
        const char* name;
        std::string text;
        int code;
        const char* said;
    } cases[] = {
        {"bad XML", "<system><loopcontrollers>\n<loopcontroller type='R58'</system>", 1, "line 2, column"},
        {"a local host", kReal, 2, "names a local host"},
        {"no local device", "<system><hosts/><loopcontrollers/></system>", 2, "no local device"},
        {"a device off loopback",
         "<system><hosts/><loopcontrollers><loopcontroller type='R58' name='x' ip='192.0.2.1' sn='0000000803' "
         "localhost='true'/></loopcontrollers></system>",
         2, "played on 127.0.0.1 only"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Peer peer;
        ASSERT_TRUE(peer.Start({TRACEBENCH_SIM, File("refused.xml", c.text)}));
        EXPECT_EQ(peer.Wait(), c.code);
        EXPECT_NE(peer.output().find(c.said), std::string::npos) << peer.output();
    }
}

TEST_F(PeerTest, WithoutAPortMapperItSaysSo)
{
    // A network of its own, where no port mapper runs.
    Peer peer;
    // Loopback starts out down in a new network namespace, so it is brought up first. With exec
    // the simulator replaces the shell, and its exit code is the one Wait returns.
    const std::string command = std::string("ip link set lo up && exec ") + TRACEBENCH_SIM + " " + File("played.xml", kPlayed);
    ASSERT_TRUE(peer.Start({"unshare", "-n", "sh", "-c", command}));
    const int code = peer.Wait();
    // Where the namespace is not permitted, unshare fails with a message bearing its own name, and
    // the simulator never runs.
    if (code != 3 && peer.output().find("unshare") != std::string::npos)
        GTEST_SKIP() << "no network namespace here: " << peer.output();
    EXPECT_EQ(code, 3);
    EXPECT_NE(peer.output().find("no port mapper answers on 127.0.0.1"), std::string::npos) << peer.output();
}

TEST_F(PeerTest, RealDevicesFollowThePeerThroughARestart)
{
    if (!PortmapperAvailable())
        GTEST_SKIP() << "no port mapper on 127.0.0.1";
    const std::string played = File("played.xml", kPlayed);
    auto peer = std::make_unique<Peer>();
    ASSERT_TRUE(peer->Start({TRACEBENCH_SIM, played}));
    ASSERT_TRUE(peer->WaitForText("serving 2 device(s)")) << peer->output();

    const VRXDeviceNX::ReachabilityProbe probe = VRXDeviceNX::SetReachabilityProbe(&alwaysAnswers);
    std::unique_ptr<VRXSystem> system(new VRXSystem());
    ASSERT_TRUE(system->LoadSystem(File("real.xml", kReal).c_str())) << system->lastLoadError();
    ASSERT_TRUE(system->StartSystem());
    struct Subscriber {
        VRXDeviceNX* device;
        VRX_DataTypes record;
        Recorder recorder;
    };
    // Held by pointer because each device is given the address of its recorder, which must not
    // move when the vector grows.
    std::vector<std::unique_ptr<Subscriber>> subscribers;
    for (VRXHardware* hardware : system->GetLoops()) {
        auto* device = dynamic_cast<VRXDeviceNX*>(hardware);
        ASSERT_TRUE(device && !device->isThisDevice());
        const VRX_DataTypes record = VRX_DataTypes(device->deviceType() == R58_DEVICE ? 113 : 115);
        subscribers.emplace_back(new Subscriber{device, record, {}});
        device->setApplicationSubscriber(&subscribers.back()->recorder);
        device->AddSubscription(DataUpdateSubscription{record, UpdateRates(100)});
    }
    ASSERT_EQ(subscribers.size(), 2u);

    // Captures by reference, so the second call works with the restarted peer.
    auto subscribeAll = [&] {
        for (auto& s : subscribers) {
            SCOPED_TRACE(s->device->deviceName());
            ASSERT_TRUE(WaitFor([&] { return s->device->isConnected(); }, std::chrono::seconds(20))) << peer->output();
            // Cleared before subscribing; otherwise the second round could be satisfied by an
            // update from before the restart.
            s->recorder.clear();
            VRX_Return result;
            ASSERT_TRUE(s->device->AddHostToUpdateList(&result));
            ASSERT_EQ(result.error, VRX_SUCCESS) << result.message;
        }
        for (auto& s : subscribers) {
            SCOPED_TRACE(s->device->deviceName());
            const std::string update = "update " + std::to_string(s->record);
            ASSERT_TRUE(s->recorder.WaitForLine(update));
            // Each post: the status first, then its entries.
            const std::vector<std::string> lines = s->recorder.lines();
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.front(), "status");
            const auto first = std::find(lines.begin(), lines.end(), update);
            EXPECT_EQ(std::count(lines.begin(), first, "status"), 1) << "one status before the first update";
        }
    };
    subscribeAll();

    // The peer dies: the next call notices.
    peer->Signal(SIGKILL);
    EXPECT_EQ(peer->Wait(), -1);
    for (auto& s : subscribers) {
        VRX_Return result;
        s->device->Initiate(&result);
        EXPECT_NE(result.error, VRX_SUCCESS);
        EXPECT_TRUE(WaitFor([&] { return !s->device->isConnected(); }));
        // The next command sets its messaging thread reconnecting.
        EXPECT_TRUE(s->device->Abort(VRX_PRIORITY_NORMAL, nullptr));
    }

    // Started again, it is found again and takes the subscriptions anew.
    peer.reset(new Peer());
    ASSERT_TRUE(peer->Start({TRACEBENCH_SIM, played}));
    ASSERT_TRUE(peer->WaitForText("serving 2 device(s)")) << peer->output();
    subscribeAll();

    // Unlike SIGKILL, SIGTERM lets the peer end by itself, with code 0 and a closing message.
    peer->Signal(SIGTERM);
    EXPECT_EQ(peer->Wait(), 0);
    EXPECT_NE(peer->output().find("stopping on signal"), std::string::npos);
    // The devices go first, while the recorders they point to still exist and before the former
    // probe is put back.
    system.reset();
    VRXDeviceNX::SetReachabilityProbe(probe);
}
