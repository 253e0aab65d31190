// Helpers shared by the XDR routines (not for use outside them).
#pragma once

#include <rpc/xdr.h>

#include <arpa/inet.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

namespace HwLink {
namespace XdrCoding {

// Codes `count` consecutive 32-bit words of a record (int, unsigned, enum or
// bool fields) as one block when the stream hands out a contiguous buffer,
// else word by word. The bytes are the same either way.
inline bool_t codeWords(XDR* xdrs, void* first, unsigned count)
{
    if (xdrs->x_op == XDR_FREE)
        return TRUE;
    char* field = static_cast<char*>(first);
    int32_t* buf = XDR_INLINE(xdrs, count * 4);
    if (buf) {
        if (xdrs->x_op == XDR_ENCODE) {
            for (unsigned i = 0; i < count; ++i) {
                uint32_t v;
                std::memcpy(&v, field + 4 * i, 4);
                v = htonl(v);
                std::memcpy(buf + i, &v, 4);
            }
        } else {
            for (unsigned i = 0; i < count; ++i) {
                uint32_t v;
                std::memcpy(&v, buf + i, 4);
                v = ntohl(v);
                std::memcpy(field + 4 * i, &v, 4);
            }
        }
        return TRUE;
    }
    for (unsigned i = 0; i < count; ++i) {
        uint32_t v;
        std::memcpy(&v, field + 4 * i, 4);
        if (!xdr_u_int32_t(xdrs, &v))
            return FALSE;
        std::memcpy(field + 4 * i, &v, 4);
    }
    return TRUE;
}

// Codes characters one XDR unit each, as the char primitives do: a char is
// sent sign-extended, an unsigned char as its value 0 to 255. Decoding keeps
// the low byte of each unit either way.
template <class C>
inline bool_t codeChars(XDR* xdrs, C* text, unsigned count)
{
    static_assert(sizeof(C) == 1, "one byte per character");
    if (xdrs->x_op == XDR_FREE)
        return TRUE;
    int32_t* buf = XDR_INLINE(xdrs, count * 4);
    if (buf) {
        if (xdrs->x_op == XDR_ENCODE) {
            for (unsigned i = 0; i < count; ++i)
                buf[i] = static_cast<int32_t>(htonl(static_cast<uint32_t>(static_cast<int32_t>(text[i]))));
        } else {
            for (unsigned i = 0; i < count; ++i)
                text[i] = static_cast<C>(ntohl(static_cast<uint32_t>(buf[i])));
        }
        return TRUE;
    }
    for (unsigned i = 0; i < count; ++i) {
        int32_t unit = static_cast<int32_t>(text[i]);
        if (!xdr_int32_t(xdrs, &unit))
            return FALSE;
        text[i] = static_cast<C>(unit);
    }
    return TRUE;
}

// Codes `count` consecutive doubles, each as two words, the high word first
// (the double primitive's order), as one block when the stream allows.
inline bool_t codeDoubles(XDR* xdrs, double* first, unsigned count)
{
    static_assert(sizeof(double) == 8, "IEEE double");
    if (xdrs->x_op == XDR_FREE)
        return TRUE;
    int32_t* buf = XDR_INLINE(xdrs, count * 8);
    if (!buf) {
        for (unsigned i = 0; i < count; ++i) {
            if (!xdr_double(xdrs, first + i))
                return FALSE;
        }
        return TRUE;
    }
    for (unsigned i = 0; i < count; ++i) {
        uint64_t bits;
        uint32_t high;
        uint32_t low;
        if (xdrs->x_op == XDR_ENCODE) {
            std::memcpy(&bits, first + i, 8);
            high = htonl(static_cast<uint32_t>(bits >> 32));
            low = htonl(static_cast<uint32_t>(bits));
            std::memcpy(buf + 2 * i, &high, 4);
            std::memcpy(buf + 2 * i + 1, &low, 4);
        } else {
            std::memcpy(&high, buf + 2 * i, 4);
            std::memcpy(&low, buf + 2 * i + 1, 4);
            bits = (static_cast<uint64_t>(ntohl(high)) << 32) | ntohl(low);
            std::memcpy(first + i, &bits, 8);
        }
    }
    return TRUE;
}

// A record made only of 4-byte scalars (int, unsigned, enum, bool, float,
// and nested records and fixed arrays of them) is one run of words; its
// encoding equals coding its fields one by one. Records holding a double,
// a pointer or characters do not qualify (the alignment check catches the
// first two; the characters are the caller's to keep out).
template <class R>
inline bool_t codeWordRecord(XDR* xdrs, R* record)
{
    static_assert(std::is_trivially_copyable<R>::value && alignof(R) == 4 && sizeof(R) % 4 == 0,
                  "a record of 4-byte scalars");
    static_assert(std::numeric_limits<float>::is_iec559 && sizeof(float) == 4,
                  "floats travel as their IEEE bits, as the float primitive sends them");
    return codeWords(xdrs, record, sizeof(R) / 4);
}

// A fixed text of size characters: all of them travel and all are kept, so
// a text that fills the array has no NUL; readers bound it with strnlen.
inline bool_t codeFixedText(XDR* xdrs, char* text, unsigned size)
{
    return codeChars(xdrs, text, size);
}

// Strings are never sent as null: a record without a text carries "".
inline bool_t codeString(XDR* xdrs, char** text, unsigned maxLength)
{
    if (xdrs->x_op == XDR_ENCODE && *text == nullptr) {
        char empty[1] = {'\0'};
        char* p = empty;
        return xdr_string(xdrs, &p, maxLength);
    }
    return xdr_string(xdrs, text, maxLength);
}

template <class E>
inline bool_t codeEnum(XDR* xdrs, E* value)
{
    int32_t v = static_cast<int32_t>(*value);
    if (!xdr_int32_t(xdrs, &v))
        return FALSE;
    if (xdrs->x_op == XDR_DECODE)
        *value = static_cast<E>(v);
    return TRUE;
}

template <class T>
inline xdrproc_t routineOf(bool_t (*routine)(XDR*, T*))
{
    return reinterpret_cast<xdrproc_t>(routine);
}

} // namespace XdrCoding
} // namespace HwLink
