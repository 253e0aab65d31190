// Helpers shared by the XDR routines (not for use outside them).
#pragma once

#include <rpc/xdr.h>

#include <arpa/inet.h>

#include <cstdint>
#include <cstring>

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

// Codes characters one XDR unit each, as the char primitive does.
inline bool_t codeChars(XDR* xdrs, char* text, unsigned count)
{
    if (xdrs->x_op == XDR_FREE)
        return TRUE;
    int32_t* buf = XDR_INLINE(xdrs, count * 4);
    if (buf) {
        if (xdrs->x_op == XDR_ENCODE) {
            for (unsigned i = 0; i < count; ++i)
                buf[i] = static_cast<int32_t>(htonl(static_cast<uint32_t>(static_cast<int32_t>(text[i]))));
        } else {
            for (unsigned i = 0; i < count; ++i)
                text[i] = static_cast<char>(ntohl(static_cast<uint32_t>(buf[i])));
        }
        return TRUE;
    }
    for (unsigned i = 0; i < count; ++i) {
        if (!xdr_char(xdrs, &text[i]))
            return FALSE;
    }
    return TRUE;
}

// A fixed character array whose readers expect a C string: the decoded
// text always ends within the array, whatever the peer sent.
inline bool_t codeFixedText(XDR* xdrs, char* text, unsigned size)
{
    if (!codeChars(xdrs, text, size))
        return FALSE;
    if (xdrs->x_op == XDR_DECODE)
        text[size - 1] = '\0';
    return TRUE;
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
