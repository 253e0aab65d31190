/*
 * Changes the nice value of the threads listed under /proc/self/task and puts it back on
 * destruction. The constructor saves the calling thread's value, which decides whether a raise is
 * needed and is what the destructor restores. A process-wide atomic counts the live objects,
 * whether or not their raise took effect.
 */
#include "platform/ProcessPriority.h"

#include <dirent.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <vector>

namespace HwLink {
namespace Platform {

namespace {

std::atomic<int> requests{0};

// The nice value is per thread on Linux: setpriority(PRIO_PROCESS, 0)
// would reach only the calling thread.
std::vector<int> processThreads()
{
    std::vector<int> ids;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir)) {
            char* end = nullptr;
            long id = std::strtol(entry->d_name, &end, 10);
            // The "." and ".." entries fail the number check.
            if (end != entry->d_name && *end == '\0' && id > 0)
                ids.push_back(int(id));
        }
        closedir(dir);
    }
    if (ids.empty())
        ids.push_back(int(syscall(SYS_gettid)));
    return ids;
}

bool niceOf(int thread, int* value)
{
    // -1 is also a valid nice value, so only errno, cleared first, tells a failure.
    errno = 0;
    int nice = getpriority(PRIO_PROCESS, id_t(thread));
    if (nice == -1 && errno != 0)
        return false;
    *value = nice;
    return true;
}

} // namespace

ProcessPriority::ProcessPriority(int nice) : _nice(nice), _previous(0)
{
    requests.fetch_add(1);
    int self = int(syscall(SYS_gettid));
    if (!niceOf(self, &_previous))
        return;
    // A lower nice value means a higher priority: -10 against a previous 0 goes on, against -15 it
    // stops here.
    if (_nice >= _previous)
        return; // already at least as high
    for (int thread : processThreads()) {
        if (setpriority(PRIO_PROCESS, id_t(thread), _nice) == 0)
            _raised = true;
    }
}

ProcessPriority::~ProcessPriority()
{
    if (_raised) {
        for (int thread : processThreads()) {
            int current = 0;
            // A thread whose value was changed in the meantime keeps it.
            if (niceOf(thread, &current) && current == _nice)
                setpriority(PRIO_PROCESS, id_t(thread), _previous);
        }
    }
    requests.fetch_sub(1);
}

int ProcessPriority::activeRequests()
{
    return requests.load();
}

} // namespace Platform
} // namespace HwLink
