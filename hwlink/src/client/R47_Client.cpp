/*
 * Passes the owning model on to NXModelClient<AbstractR47> and adds no calls.
 */
#include "client/R47_Client.h"

namespace HwLink {

R47_Client::R47_Client(INXModelClientOwner* model) : NXModelClient<AbstractR47>(model) {}

R47_Client::~R47_Client() = default;

} // namespace HwLink
