// Posts of simulated devices to a host in another process. This program
// plays N R47 devices in a child process of its own (started with
// --serve), whose posts carry their post time; this process is the host:
// it holds N real-role objects of the same devices, subscribes each at
// 10 ms and counts what its callbacks receive for a window. Figures per N
// (1, 8, 32): posts delivered per second and device against the 100/s the
// subscription asks for (the ratio; aim at least 0.95 for N = 8), and the
// post-to-callback p50 and p99. Then, with nobody subscribed, the child's
// CPU time per idle device next to the CPU time of a bare 1 ms sleep loop
// measured in the same window (the ratio; aim at most 1.5).
// The posts travel through host program 20000002 procedure 2 over TCP:
// this process holds the datagram path's ports while its host starts, so
// that the path is not offered; with --datagram it is.
// Usage: sim_posting_bench [--datagram] [window seconds] (default 5).
#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../common/HeldDatagramPorts.h"
#include "nx/R47/R47.h"
#include "nx/R47/R47Application.h"
#include "sim/VRXDeviceNX_Server.h"
#include "system/VRXSystem.h"

extern char** environ;

using namespace HwLink;

namespace {

using Clock = std::chrono::steady_clock;
constexpr unsigned kFirstSerial = 9100;
constexpr int kRateMs = 10;

uint32_t nowMicroseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint32_t(uint64_t(now.tv_sec) * 1000000u + uint64_t(now.tv_nsec / 1000));
}

// ---- the simulated side (child process) ----

// Stamps each post with the time it is made.
class StampingServer : public VRXDeviceNX_Server {
public:
    explicit StampingServer(VRXDeviceNX* device) : VRXDeviceNX_Server(device) {}
    static AbstractDeviceNX* Create(VRXDeviceNX* device) { return new StampingServer(device); }

protected:
    bool PostUpdate(UpdateRates tier) override
    {
        static_cast<R47*>(device())->setHardwareConfiguration(R47HardwareConfiguration{nowMicroseconds()});
        return VRXDeviceNX_Server::PostUpdate(tier);
    }
};

std::string systemFile(unsigned devices, bool played)
{
    std::ostringstream text;
    text << "<system><hosts>";
    if (!played)
        text << "<host ip='127.0.0.1' name='bench' localhost='true'/>";
    text << "</hosts><loopcontrollers>";
    for (unsigned i = 0; i < devices; ++i) {
        char serial[16];
        std::snprintf(serial, sizeof serial, "%010u", kFirstSerial + i);
        text << "<loopcontroller type='R47' name='r47_" << i << "' ip='127.0.0.1' sn='" << serial << "'"
             << (played ? " localhost='true'" : " timeout='3000'") << "/>";
    }
    text << "</loopcontrollers></system>";
    return text.str();
}

int serve(const char* path)
{
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    VRXDeviceNX::RegisterThisDeviceFactory(R47_DEVICE, &StampingServer::Create);
    VRXSystem system;
    if (!system.LoadSystem(path)) {
        std::fprintf(stderr, "serve: %s\n", system.lastLoadError().c_str());
        return 1;
    }
    for (VRXHardware* device : system.GetLoops()) {
        if (!device->StartUp())
            return 4;
    }
    std::printf("serving\n");
    std::fflush(stdout);
    int received = 0;
    sigwait(&stop, &received);
    for (VRXHardware* device : system.GetLoops())
        device->Shutdown();
    return 0;
}

// ---- the host side (this process) ----

class Page : public R47Application {
public:
    bool ProcessHardwareConfiguration(R47HardwareConfiguration* configuration) override
    {
        const uint32_t now = nowMicroseconds();
        if (!counting.load())
            return true;
        ++received;
        std::lock_guard<std::mutex> guard(lock);
        latencies.push_back(double(uint32_t(now - configuration->value)));
        return true;
    }
    std::atomic<bool> counting{false};
    std::atomic<uint64_t> received{0};
    std::mutex lock;
    std::vector<double> latencies;
};

struct Child {
    pid_t pid = -1;
    int output = -1;
};

bool startChild(const char* self, const std::string& file, Child* child)
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const char* argv[] = {self, "--serve", file.c_str(), nullptr};
    const int spawned = posix_spawn(&child->pid, self, &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0)
        return false;
    child->output = fds[0];
    // Until it says it serves (its other lines are the library's).
    std::string seen;
    char c = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline && read(child->output, &c, 1) == 1) {
        seen += c;
        if (seen.find("serving\n") != std::string::npos)
            return true;
    }
    return false;
}

void stopChild(Child* child)
{
    if (child->pid > 0) {
        kill(child->pid, SIGTERM);
        int status = 0;
        waitpid(child->pid, &status, 0);
    }
    if (child->output >= 0)
        close(child->output);
    *child = Child();
}

// CPU seconds the threads of a process have run, as the scheduler counts
// them (the same count as a thread's own CPU clock).
double processCPU(pid_t pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* folder = opendir(tasks.c_str());
    if (!folder)
        return 0;
    double seconds = 0;
    while (dirent* entry = readdir(folder)) {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream stat(tasks + "/" + entry->d_name + "/schedstat");
        unsigned long long runNs = 0;
        if (stat >> runNs)
            seconds += double(runNs) * 1e-9;
    }
    closedir(folder);
    return seconds;
}

double threadCPU()
{
    timespec used{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    return double(used.tv_sec) + double(used.tv_nsec) * 1e-9;
}

double percentile(std::vector<double>& values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(double(values.size()) * fraction))];
}

int measure(const char* self, unsigned devices, double window, bool datagram)
{
    char folder[] = "/tmp/sim-posting-XXXXXX";
    if (!mkdtemp(folder))
        return 1;
    const std::string played = std::string(folder) + "/played.xml";
    const std::string real = std::string(folder) + "/real.xml";
    std::ofstream(played) << systemFile(devices, true);
    std::ofstream(real) << systemFile(devices, false);

    Child child;
    if (!startChild(self, played, &child)) {
        std::fprintf(stderr, "N=%u: the simulated devices did not start\n", devices);
        stopChild(&child);
        return 1;
    }
    int rc = 0;
    {
        VRXSystem system;
        std::unique_ptr<Bench::HeldDatagramPorts> held(datagram ? nullptr : new Bench::HeldDatagramPorts);
        if (held && !held->all()) {
            std::fprintf(stderr, "the datagram ports are in use: run with --datagram\n");
            stopChild(&child);
            return 1;
        }
        if (!system.LoadSystem(real.c_str()) || !system.StartSystem()) {
            std::fprintf(stderr, "N=%u: the host side did not start\n", devices);
            stopChild(&child);
            return 1;
        }
        std::vector<std::unique_ptr<Page>> pages;
        for (VRXHardware* hardware : system.GetLoops()) {
            auto* device = static_cast<VRXDeviceNX*>(hardware);
            pages.emplace_back(new Page());
            device->setApplicationSubscriber(pages.back().get());
            device->AddSubscription(DataUpdateSubscription{VRX_DataTypes(115), UpdateRates(kRateMs)});
            const auto deadline = Clock::now() + std::chrono::seconds(10);
            while (!device->isConnected() && Clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            VRX_Return result;
            if (!device->AddHostToUpdateList(&result) || result.error != VRX_SUCCESS) {
                std::fprintf(stderr, "N=%u: %s did not subscribe: %s\n", devices, device->deviceName(),
                             result.message.c_str());
                rc = 1;
            }
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
        for (auto& page : pages)
            page->counting.store(true);
        const auto started = Clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(window));
        for (auto& page : pages)
            page->counting.store(false);
        const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
        uint64_t received = 0;
        std::vector<double> latencies;
        for (auto& page : pages) {
            received += page->received.load();
            std::lock_guard<std::mutex> guard(page->lock);
            latencies.insert(latencies.end(), page->latencies.begin(), page->latencies.end());
        }
        const double perDevice = double(received) / elapsed / devices;
        const double expected = 1000.0 / kRateMs;
        const double p50 = percentile(latencies, 0.50);
        const double p99 = percentile(latencies, 0.99);
        std::printf("N=%-3u posts %7.1f/s per device, expected %5.1f/s, ratio %.3f   post-to-callback p50 %7.1f us  "
                    "p99 %8.1f us\n",
                    devices, perDevice, expected, perDevice / expected, p50, p99);

        // Idle: nobody subscribed. The child's CPU per device next to a
        // thread that only sleeps 1 ms at a time, over the same window.
        for (VRXHardware* hardware : system.GetLoops()) {
            VRX_Return result;
            static_cast<VRXDeviceNX*>(hardware)->RemoveHostFromUpdateList(&result);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        std::atomic<bool> sleeping{true};
        std::atomic<double> sleeperCPU{0};
        std::thread sleeper([&] {
            const double first = threadCPU();
            while (sleeping.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            sleeperCPU.store(threadCPU() - first);
        });
        const double before = processCPU(child.pid);
        std::this_thread::sleep_for(std::chrono::duration<double>(window));
        const double childCPU = processCPU(child.pid) - before;
        sleeping.store(false);
        sleeper.join();
        const double perIdle = childCPU / devices;
        std::printf("N=%-3u idle: simulator CPU %.4f s per device, bare 1 ms sleep loop %.4f s, ratio %.2f "
                    "(window %.1f s)\n",
                    devices, perIdle, sleeperCPU.load(), perIdle / sleeperCPU.load(), window);
        system.StopSystem();
    }
    stopChild(&child);
    std::system((std::string("rm -rf ") + folder).c_str());
    return rc;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--serve") == 0)
        return serve(argv[2]);
    bool datagram = false;
    double window = 5.0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--datagram") == 0)
            datagram = true;
        else if (std::atof(argv[i]) > 0)
            window = std::atof(argv[i]);
    }
    std::printf("R47 devices played in a child process on 127.0.0.1, each subscribed at %d ms by this process, "
                "through %s\n",
                kRateMs, datagram ? "the datagram path" : "host program 20000002 procedure 2 over TCP");
    int rc = 0;
    for (unsigned devices : {1u, 8u, 32u})
        rc |= measure("/proc/self/exe", devices, window, datagram);
    return rc;
}
