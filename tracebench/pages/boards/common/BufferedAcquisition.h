// The buffered-acquisition setting of a board: a checkable group with a
// sample count. The board takes the count as trigger points, -1 meaning
// unbuffered; unchecking always sends -1, a count is sent when it differs
// from the board's.
#pragma once

#include <cstdint>

class QGroupBox;
class QSpinBox;

namespace Tracebench {

class BufferedAcquisition {
public:
    static constexpr int32_t kUnbuffered = -1;

    static int32_t TriggerPoints(bool checked, int count) { return checked ? int32_t(count) : kUnbuffered; }
    static bool ShouldSend(bool checked, int count, int32_t boardPoints)
    {
        return !checked || int32_t(count) != boardPoints;
    }
    // The refresh: -1 unchecks the group; any other value checks it and
    // goes into the count. A widget with the keyboard focus keeps what the
    // user is typing; the group's signals stay quiet.
    static void Show(int32_t boardPoints, QGroupBox* group, QSpinBox* count);
};

} // namespace Tracebench
