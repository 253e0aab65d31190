// Fixed texts of N characters (the configuration name, the event text) keep
// all N characters through the wire, checked against routines that rpcgen
// generates for the same records.
#include "rpc/VRXXdr.h"

#include <gtest/gtest.h>

#include <rpc/rpc.h>

#include <cstring>
#include <string>
#include <vector>

#ifdef TB_RPCGEN_REFERENCE
#include "fixed_texts.h"
#endif

namespace {

template <class R>
std::vector<char> encode(bool_t (*routine)(XDR*, R*), R& record)
{
    // Ample for the records encoded here, which take 224 and 324 bytes.
    std::vector<char> buffer(1024);
    XDR x;
    xdrmem_create(&x, buffer.data(), u_int(buffer.size()), XDR_ENCODE);
    // A failure is recorded but does not stop the function, because the ASSERT macros cannot be
    // used in a function that returns a value.
    EXPECT_TRUE(routine(&x, &record));
    // The stream position is the number of bytes written, so it must be read before the stream is
    // destroyed.
    buffer.resize(XDR_GETPOS(&x));
    xdr_destroy(&x);
    return buffer;
}

// The bytes are taken by value because xdrmem_create wants a pointer to writable memory, while the
// callers hold const vectors or temporaries.
template <class R>
bool decode(bool_t (*routine)(XDR*, R*), std::vector<char> bytes, R& record)
{
    XDR x;
    xdrmem_create(&x, bytes.data(), u_int(bytes.size()), XDR_DECODE);
    const bool ok = routine(&x, &record);
    xdr_destroy(&x);
    return ok;
}

// The text of a fixed array as its readers take it: up to the first NUL,
// never past the array.
template <size_t N>
std::string textOf(const char (&array)[N])
{
    // A text of exactly N characters leaves no room for a NUL, so building the string from the
    // bare pointer would read past the array.
    return std::string(array, strnlen(array, N));
}

// Runs through the alphabet and starts over, so length 28 gives a to z and then "ab". A lost or
// shifted character changes the result.
std::string textOfLength(size_t length)
{
    std::string text;
    for (size_t i = 0; i < length; ++i)
        text.push_back(char('a' + i % 26));
    return text;
}

} // namespace

// The lengths are the edges: empty, one character, the longest text that still has a NUL in the
// array, and one that fills the array completely.
TEST(XdrFixedTexts, EveryCharacterOfANameOrEventTextComesBack)
{
    const size_t nameLength = HwLink::VRX_IP_NAME_LENGTH;
    const size_t eventLength = HwLink::VRX_EVENT_TEXT_LENGTH;
    for (size_t length : {size_t(0), size_t(1), nameLength - 1, nameLength}) {
        const std::string text = textOfLength(length);
        SCOPED_TRACE("name of " + std::to_string(length) + " characters");
        HwLink::IPConfiguration sent{};
        sent.mode = HwLink::IP_DHCPV4;
        sent.ip = 0x0100007f;
        // No NUL is copied. The characters after a shorter text are zero because the record was
        // value-initialised.
        std::memcpy(sent.name, text.data(), text.size());
        const std::vector<char> wire = encode(HwLink::xdr_IPConfiguration, sent);
        // Six words and 50 characters of one word each: 24 + 200 = 224, whatever the length of the
        // name.
        EXPECT_EQ(wire.size(), 224u);
        HwLink::IPConfiguration back;
        // The target starts out full of a byte that occurs in none of the texts. If the decoder
        // skipped a character or left out the NUL after a short text, textOf would return
        // something else.
        std::memset(&back, 0x7e, sizeof back);
        ASSERT_TRUE(decode(HwLink::xdr_IPConfiguration, wire, back));
        EXPECT_EQ(textOf(back.name), text);
        EXPECT_EQ(back.mode, sent.mode);
        EXPECT_EQ(back.ip, sent.ip);
    }
    for (size_t length : {size_t(0), size_t(1), eventLength - 1, eventLength}) {
        const std::string text = textOfLength(length);
        SCOPED_TRACE("event text of " + std::to_string(length) + " characters");
        HwLink::DeviceEvent sent{};
        sent.type = HwLink::DEVICE_EVENT_INFORMATION;
        std::memcpy(sent.text, text.data(), text.size());
        const std::vector<char> wire = encode(HwLink::xdr_DeviceEvent, sent);
        // One word for the type and 80 characters of one word each: 4 + 320 = 324.
        EXPECT_EQ(wire.size(), 324u);
        HwLink::DeviceEvent back;
        std::memset(&back, 0x7e, sizeof back);
        ASSERT_TRUE(decode(HwLink::xdr_DeviceEvent, wire, back));
        EXPECT_EQ(textOf(back.text), text);
    }
}

#ifdef TB_RPCGEN_REFERENCE
// Both directions against the generated routines: what one encodes the
// other decodes to the same characters.
TEST(XdrFixedTexts, AgreesWithRpcgenRoutinesAtEveryLength)
{
    const size_t nameLength = HwLink::VRX_IP_NAME_LENGTH;
    for (size_t length : {size_t(0), size_t(1), nameLength - 1, nameLength}) {
        const std::string text = textOfLength(length);
        SCOPED_TRACE("name of " + std::to_string(length) + " characters");
        // Both records start zeroed and get the same three values, so their wire images can be
        // compared whole. This also needs the two mode constants to have the same number.
        HwLink::IPConfiguration ours{};
        ours.mode = HwLink::IP_STATIC_IPV4;
        ours.portAndTimeout = 0x00c80457;
        std::memcpy(ours.name, text.data(), text.size());
        RefIPConfiguration reference{};
        reference.mode = REF_STATIC_IPV4;
        reference.portAndTimeout = 0x00c80457;
        std::memcpy(reference.name, text.data(), text.size());

        const std::vector<char> oursWire = encode(HwLink::xdr_IPConfiguration, ours);
        EXPECT_EQ(oursWire, encode(xdr_RefIPConfiguration, reference));

        RefIPConfiguration byReference{};
        ASSERT_TRUE(decode(xdr_RefIPConfiguration, oursWire, byReference));
        EXPECT_EQ(textOf(byReference.name), text);
        HwLink::IPConfiguration byOurs{};
        ASSERT_TRUE(decode(HwLink::xdr_IPConfiguration, encode(xdr_RefIPConfiguration, reference), byOurs));
        EXPECT_EQ(textOf(byOurs.name), text);
    }
    const size_t eventLength = HwLink::VRX_EVENT_TEXT_LENGTH;
    for (size_t length : {size_t(0), size_t(1), eventLength - 1, eventLength}) {
        const std::string text = textOfLength(length);
        SCOPED_TRACE("event text of " + std::to_string(length) + " characters");
        // The event goes round in a chain: the generated routine encodes it, ours decodes it, ours
        // encodes that result and the generated one decodes it again. The text is checked after
        // each decode, so a failure tells which direction lost it.
        RefDeviceEvent reference{};
        reference.type = REF_EVENT_ERROR;
        std::memcpy(reference.text, text.data(), text.size());
        HwLink::DeviceEvent byOurs{};
        ASSERT_TRUE(decode(HwLink::xdr_DeviceEvent, encode(xdr_RefDeviceEvent, reference), byOurs));
        EXPECT_EQ(textOf(byOurs.text), text);
        RefDeviceEvent byReference{};
        ASSERT_TRUE(decode(xdr_RefDeviceEvent, encode(HwLink::xdr_DeviceEvent, byOurs), byReference));
        EXPECT_EQ(textOf(byReference.text), text);
    }
}
#endif

