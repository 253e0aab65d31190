// XDR routine of the shared output group, and the registration of model arms.
#include "rpc/ModelRecordsCoding.h"

#include <cstdio>
#include <type_traits>

namespace HwLink {

// The definitions take XDR and return bool_t, while the headers declare XdrStream and XdrBool. If
// the types differed, the definitions would not match the declarations and callers would fail to
// link.
static_assert(std::is_same<XdrStream, XDR>::value, "record headers name the library's XDR stream");
static_assert(std::is_same<XdrBool, bool_t>::value, "record headers name the library's bool_t");

using namespace XdrCoding;

bool_t xdr_HighVoltageOutput(XDR* xdrs, HighVoltageOutput* record)
{
    return codeWordRecord(xdrs, record);
}

bool_t xdr_DosimetrySettings(XDR* xdrs, DosimetrySettings* record)
{
    // Coded field by field because the 16-byte image ends in 4 bytes of fill: 8 bytes for the
    // double and 4 for value1 make 12 on the wire.
    return codeDoubles(xdrs, &record->targetDose, 1) && xdr_u_int32_t(xdrs, &record->value1);
}

namespace XdrCoding {

bool registerRecordArms(const char* model, std::initializer_list<RecordArm> arms)
{
    bool all = true;
    for (const RecordArm& arm : arms) {
        // The loop goes on after a refusal, so one clash does not cost the model its other arms.
        if (!RegisterDeviceDataRecord(arm.code, arm.routine, arm.size)) {
            std::fprintf(stderr, "hwlink: the %s record of update type %d was refused: the type has another arm\n",
                         model, static_cast<int>(arm.code));
            all = false;
        }
    }
    return all;
}

} // namespace XdrCoding
} // namespace HwLink
