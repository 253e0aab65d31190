/*
 * Puts the board's trigger point count into the group and its spin box without emitting their
 * signals; either widget may be null.
 */
#include "pages/boards/common/BufferedAcquisition.h"

#include <QGroupBox>
#include <QSignalBlocker>
#include <QSpinBox>

namespace Tracebench {

void BufferedAcquisition::Show(int32_t boardPoints, QGroupBox* group, QSpinBox* count)
{
    const bool buffered = boardPoints != kUnbuffered;
    if (group && !group->hasFocus()) {
        const QSignalBlocker quiet(group);
        group->setChecked(buffered);
    }
    // At -1 the count keeps its last number.
    if (buffered && count && !count->hasFocus()) {
        const QSignalBlocker quiet(count);
        count->setValue(int(boardPoints));
    }
}

} // namespace Tracebench
