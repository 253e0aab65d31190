/*
 * Builds channels whose base class is given the R58 text; Create returns a new heap object through
 * the base pointer.
 */
#include "nx/R58/R58Channel.h"

namespace HwLink {

R58Channel::R58Channel(const char* name, const char* wire) : NXControllerChannel(name, wire, "R58") {}

VRXChannel* R58Channel::Create(const char* name, const char* wire)
{
    return new R58Channel(name, wire);
}

} // namespace HwLink
