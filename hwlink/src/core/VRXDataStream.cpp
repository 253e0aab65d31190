/*
 * Gives the stream interface's virtual destructor its one out-of-line definition.
 */
#include "core/VRXDataStream.h"

namespace HwLink {

VRXDataStream::~VRXDataStream() = default;

} // namespace HwLink
