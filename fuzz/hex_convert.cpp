// Intel HEX conversion of arbitrary text. The first input byte picks the
// options and the output length; the output is allocated to exactly that
// length so that any write past it is caught.
#include "files/VRXFileSystem.h"
#include "files/VRXFirmwareImage.h"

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
    const bool reverse = flags & 1;
    const bool header = flags & 2;
    long outLength;
    switch ((flags >> 2) & 3) {
    case 0: outLength = textLength + 32; break;
    case 1: outLength = textLength / 2; break;
    case 2: outLength = 31; break;
    default: outLength = (flags >> 4) * 3; break;
    }
    std::vector<uint8_t> out(size_t(outLength) + (outLength == 0 ? 1 : 0));
    std::string error;
    long n = HwLink::VRXFileSystem::ConvertHexOutFileToBinary(text, textLength, out.data(), outLength,
                                                              reverse, header, &error);
    if (n < 0 || n > outLength || (n == 0 && header && outLength >= 32 && error.empty()))
        std::abort();
    // A converted image with a header always passes its own checks.
    if (n > 0 && header && outLength >= 32 &&
        HwLink::CheckFirmwareImage(out.data(), size_t(n)) != HwLink::VRX_IMAGE_OK)
        std::abort();
    // Converting over the text itself, as the file form does, gives the same bytes.
    std::vector<uint8_t> inPlace(data + 1, data + size);
    inPlace.push_back(0);
    std::vector<uint8_t> apart(inPlace.size());
    long a = HwLink::VRXFileSystem::ConvertHexOutFileToBinary(reinterpret_cast<const char*>(inPlace.data()), textLength,
                                                              apart.data(), textLength, reverse, false);
    long b = HwLink::VRXFileSystem::ConvertHexOutFileToBinary(reinterpret_cast<const char*>(inPlace.data()), textLength,
                                                              inPlace.data(), textLength, reverse, false);
    if (a != b || !std::equal(apart.begin(), apart.begin() + a, inPlace.begin()))
        std::abort();
    if (textLength >= 8) {
        uint8_t word[4];
        HwLink::VRXFileSystem::ReverseWordHexOut(text, word, nullptr);
    }
    return 0;
}
