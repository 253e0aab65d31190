// File helpers of the library: whole-file reads, folder listing and cleaning,
// and the conversion of Intel HEX and S-record firmware text into images.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace HwLink {

class VRXFileSystem {
public:
    // Size of the file in bytes; -1 when it cannot be opened as a file.
    static long GetBinaryFileSize(const char* path);

    // Reads the whole file into buffer. Returns the number of bytes when the
    // file holds at most length bytes; 0 when it holds more (nothing is
    // written beyond length bytes) or cannot be opened.
    static long ReadBinaryFileIntoBuffer(const char* path, void* buffer, long length);

    // Appends the name of every entry of folder, "." and ".." included, in the
    // order the folder lists them. Each name is a new char[500] (cut to 499
    // characters) that the caller frees with delete[]. Returns 0, or the
    // system error number when the folder cannot be opened.
    static int GetFileList(const char* folder, std::vector<char*>& names);

    // Deletes every regular file directly in folder whose name differs from
    // name. Folders, symbolic links and other entries are left alone, as are
    // files that cannot be deleted. Returns 0.
    static int DeleteAllFilesExcept(const char* folder, const char* name);

    // The byte of two hexadecimal digits (upper or lower case); a character
    // that is not a digit counts as 0.
    static uint8_t HexToBin(char high, char low);

    // Reads 8 hexadecimal digits as a 32-bit value (first pair most
    // significant), reverses all 32 bits and stores the result as 4 bytes,
    // least significant first; each stored byte goes into the running CRC
    // when crc is given. Returns the reversed value. In effect every byte, in
    // text order, has its bit order reversed.
    static uint32_t ReverseWordHexOut(const char* text, uint8_t* out, uint32_t* crc);

    // Intel HEX text to image bytes. With header (and an output of at least 32
    // bytes) a 32-byte firmware image header with magic 0 leads the data.
    // Only data records contribute, placed one after the other; they must be
    // contiguous in address order. With reverseWords every data byte has its
    // bit order reversed. Returns the bytes written, header included, or 0
    // with a reason in *error when the text is malformed, the data records
    // leave a gap or overlap, or the output is too small. Without header, out
    // may be the text itself (conversion in place); it must not otherwise
    // overlap the text.
    static long ConvertHexOutFileToBinary(const char* text, long textLength,
                                          uint8_t* out, long outLength,
                                          bool reverseWords, bool withHeader,
                                          std::string* error = nullptr);

    // The same for a file read into buffer; the image replaces the text in
    // buffer. Returns its length, 0 when the file cannot be read or converted.
    static long ConvertHexOutFileToBinary(const char* path, uint8_t* buffer, long bufferLength,
                                          bool reverseWords, bool withHeader,
                                          std::string* error = nullptr);

    // S-record text to image bytes: the data of the S1, S2 and S3 records,
    // which must be contiguous in address order. Returns the bytes written,
    // 0 when there are no data records, and 0 with a reason in *error when
    // the text is malformed, the data leave a gap or overlap, or the output
    // is too small. out may be the text itself, as in the HEX form.
    static long ConvertSRecordFileToBinary(const char* text, long textLength,
                                           uint8_t* out, long outLength,
                                           std::string* error = nullptr);

    // The same for a file read into buffer; the image replaces the text.
    static long ConvertSRecordFileToBinary(const char* path, uint8_t* buffer, long bufferLength,
                                           std::string* error = nullptr);
};

} // namespace HwLink
