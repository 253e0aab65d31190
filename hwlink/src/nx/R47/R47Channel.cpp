/*
 * Builds channels whose base class is given the R47 text; Create returns a new heap object through
 * the base pointer.
 */
#include "nx/R47/R47Channel.h"

namespace HwLink {

R47Channel::R47Channel(const char* name, const char* wire) : NXControllerChannel(name, wire, "R47") {}

VRXChannel* R47Channel::Create(const char* name, const char* wire)
{
    return new R47Channel(name, wire);
}

} // namespace HwLink
