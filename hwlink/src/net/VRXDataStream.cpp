/*
 * Anchors the stream base's defaulted destructor in this one source file.
 */
#include "net/VRXDataStream.h"

namespace HwLink {

VRXDataStream::~VRXDataStream() = default;

} // namespace HwLink
