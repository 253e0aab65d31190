// Settings of the simulated device side: how long each step of a simulated
// flash erase takes, where the simulated flash partitions live, and the
// clock the workers post by (tests put in their own).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace HwLink {

class VRXSimSettings {
public:
    // Microseconds of a monotonic clock.
    typedef int64_t (*Clock)();

    static constexpr std::chrono::milliseconds DEFAULT_ERASE_STEP{1000};

    // Each of the twelve waits of an erase; at least 0.
    static std::chrono::milliseconds EraseStep();
    static void SetEraseStep(std::chrono::milliseconds step);

    // The folder of the partition files. Empty (the default) means a
    // private folder this process makes for itself under the temporary
    // folder. A folder that is set is made when missing; it is used only
    // while it is a real folder (no link) of this user that no one else
    // may enter.
    static std::string PartitionFolder();
    static void SetPartitionFolder(const std::string& folder);
    // The usable folder (made when needed), or empty with the reason in
    // why when there is none.
    static std::string PreparedPartitionFolder(std::string* why = nullptr);

    // Null restores the steady clock; returns the clock it replaces.
    static Clock SetClock(Clock clock);
    static int64_t NowMicroseconds();
};

} // namespace HwLink
