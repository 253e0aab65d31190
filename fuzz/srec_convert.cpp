// S-record conversion of arbitrary text. The first input byte picks the
// output length; the output is allocated to exactly that length so that any
// write past it is caught.
#include "files/VRXFileSystem.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t flags = data[0];
    const char* text = reinterpret_cast<const char*>(data + 1);
    const long textLength = long(size - 1);
    long outLength;
    switch (flags & 3) {
    case 0: outLength = textLength; break;
    case 1: outLength = textLength / 3; break;
    case 2: outLength = 7; break;
    default: outLength = (flags >> 2) * 2; break;
    }
    std::vector<uint8_t> out(size_t(outLength) + (outLength == 0 ? 1 : 0));
    std::string error;
    long n = HwLink::VRXFileSystem::ConvertSRecordFileToBinary(text, textLength, out.data(), outLength, &error);
    if (n < 0 || n > outLength || (n > 0 && !error.empty()))
        std::abort();
    // Converting over the text itself, as the file form does, gives the same bytes.
    std::vector<uint8_t> inPlace(data + 1, data + size);
    inPlace.push_back(0);
    std::vector<uint8_t> apart(inPlace.size());
    long a = HwLink::VRXFileSystem::ConvertSRecordFileToBinary(reinterpret_cast<const char*>(inPlace.data()), textLength,
                                                               apart.data(), textLength);
    long b = HwLink::VRXFileSystem::ConvertSRecordFileToBinary(reinterpret_cast<const char*>(inPlace.data()), textLength,
                                                               inPlace.data(), textLength);
    if (a != b || !std::equal(apart.begin(), apart.begin() + a, inPlace.begin()))
        std::abort();
    return 0;
}
