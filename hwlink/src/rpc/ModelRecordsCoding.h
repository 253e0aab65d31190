// Helpers of the model records' XDR routines (not for use outside them).
#pragma once

#include <initializer_list>

#include "rpc/ModelRecords.h"
#include "rpc/VRXXdr.h"
#include "rpc/VRXXdrCoding.h"

namespace HwLink {
namespace XdrCoding {

// A model argument record: the header, then the record by its routine.
template <class Record>
inline bool_t codeRequest(XDR* xdrs, ModelRequest<Record>* request, bool_t (*codeRecord)(XDR*, Record*))
{
    return xdr_RequestHeader(xdrs, &request->header) && codeRecord(xdrs, &request->record);
}

// A DeviceData arm of a model record: its update code, routine and size.
struct RecordArm {
    int32_t code;
    xdrproc_t routine;
    unsigned int size;
};

template <class T>
inline RecordArm recordArm(int32_t code, bool_t (*routine)(XDR*, T*))
{
    return RecordArm{code, routineOf(routine), static_cast<unsigned int>(sizeof(T))};
}

// Registers a model's arms from its static initialiser. A refusal means two
// routines claim one code; it is reported on the error output (there is no
// one to tell yet), and the code keeps the arm it had.
bool registerRecordArms(const char* model, std::initializer_list<RecordArm> arms);

} // namespace XdrCoding
} // namespace HwLink
