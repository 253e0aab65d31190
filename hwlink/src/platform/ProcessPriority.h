// Raises the scheduling priority (nice value) of every thread of the
// process while the object lives, best effort: without the privilege to
// lower the nice value nothing changes. Threads started later inherit the
// value of the thread that starts them. The destructor puts back the
// previous value on the threads that still carry the raised one.
#pragma once

namespace HwLink {
namespace Platform {

class ProcessPriority {
public:
    static constexpr int kHighNice = -10;

    explicit ProcessPriority(int nice = kHighNice);
    ~ProcessPriority();
    ProcessPriority(const ProcessPriority&) = delete;
    ProcessPriority& operator=(const ProcessPriority&) = delete;

    // True when at least one thread got the raised value.
    bool raised() const { return _raised; }
    // The nice value of the calling thread before the raise.
    int previous() const { return _previous; }

    // Raises alive in the process.
    static int activeRequests();

private:
    int _nice;
    int _previous;
    bool _raised = false;
};

} // namespace Platform
using Platform::ProcessPriority;
} // namespace HwLink
