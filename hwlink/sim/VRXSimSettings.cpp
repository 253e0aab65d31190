/*
 * Keeps the settings as state of the whole process: the erase step and the clock are atomics read
 * without a lock, while the configured and the private folder paths share one mutex. Setting a
 * folder only stores its path; the disk is first touched when PreparedPartitionFolder makes and
 * checks it. That call holds the mutex throughout, so threads asking at once get the same private
 * folder.
 */
#include "sim/VRXSimSettings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace HwLink {

namespace {

int64_t steadyMicroseconds()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::atomic<int64_t> eraseStepMs{VRXSimSettings::DEFAULT_ERASE_STEP.count()};
std::atomic<VRXSimSettings::Clock> clock{&steadyMicroseconds};

std::mutex& folderLock()
{
    static std::mutex lock;
    return lock;
}

std::string& configuredFolder()
{
    static std::string folder;
    return folder;
}

// The folder made for this process when none is set; made once.
std::string& privateFolder()
{
    static std::string folder;
    return folder;
}

// A folder of ours that only we may enter, not reached through a link.
bool isPrivateFolder(const std::string& path, std::string* why)
{
    // lstat examines the last path component itself, so a link to a folder fails the directory
    // test below.
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        *why = path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        *why = path + " is no folder";
        return false;
    }
    // The mask covers all group and other bits: 0750 leaves 050 and is refused, 0700 leaves 0.
    if (info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
        *why = path + " is not private to this user";
        return false;
    }
    return true;
}

} // namespace

std::chrono::milliseconds VRXSimSettings::EraseStep()
{
    return std::chrono::milliseconds(eraseStepMs.load());
}

void VRXSimSettings::SetEraseStep(std::chrono::milliseconds step)
{
    eraseStepMs.store(step.count() < 0 ? 0 : step.count());
}

std::string VRXSimSettings::PartitionFolder()
{
    std::lock_guard<std::mutex> guard(folderLock());
    return configuredFolder();
}

void VRXSimSettings::SetPartitionFolder(const std::string& folder)
{
    std::lock_guard<std::mutex> guard(folderLock());
    configuredFolder() = folder;
}

std::string VRXSimSettings::PreparedPartitionFolder(std::string* why)
{
    std::string reason;
    std::lock_guard<std::mutex> guard(folderLock());
    std::string folder = configuredFolder();
    if (folder.empty()) {
        struct stat made {};
        // A private folder deleted meanwhile is forgotten and made anew; after any other error the
        // path stays, and the check below reports it.
        if (!privateFolder().empty() && ::lstat(privateFolder().c_str(), &made) != 0 && errno == ENOENT)
            privateFolder().clear();
        if (privateFolder().empty()) {
            const char* base = std::getenv("TMPDIR");
            std::string pattern = std::string(base && *base ? base : "/tmp") + "/tracebench-sim-XXXXXX";
            // mkdtemp writes the final name over the X's, so it needs a writable, terminated copy.
            std::vector<char> name(pattern.begin(), pattern.end());
            name.push_back('\0');
            // mkdtemp makes it 0700.
            if (::mkdtemp(name.data()))
                privateFolder() = name.data();
            else
                reason = pattern + ": " + std::strerror(errno);
        }
        folder = privateFolder();
    } else if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        reason = folder + ": " + std::strerror(errno);
        folder.clear();
    }
    // An existing path passed mkdir as EEXIST, whatever it is; this turns away a file, a link or
    // another user's folder.
    if (!folder.empty() && !isPrivateFolder(folder, &reason))
        folder.clear();
    if (why)
        *why = reason;
    return folder;
}

VRXSimSettings::Clock VRXSimSettings::SetClock(Clock replacement)
{
    // Null is never stored, so NowMicroseconds can call the pointer untested.
    return clock.exchange(replacement ? replacement : &steadyMicroseconds);
}

int64_t VRXSimSettings::NowMicroseconds()
{
    return clock.load()();
}

} // namespace HwLink
