#include "platform/WinErrors.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace HwLink::Platform;

TEST(WinErrors, MapsBothWaysForTheCodesCallersCompare)
{
    struct Case {
        int errnoValue;
        int code;
    };
    const Case cases[] = {
        {EACCES, 10013},       {ECONNRESET, 10054}, {ETIMEDOUT, 10060},
        {ECONNREFUSED, 10061}, {EWOULDBLOCK, 10035}, {EADDRINUSE, 10048},
        {ENOTSOCK, 10038},     {EHOSTUNREACH, 10065},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ToWinError(c.errnoValue), c.code) << "errno " << c.errnoValue;
        EXPECT_EQ(FromWinError(c.code), c.errnoValue) << "code " << c.code;
    }
}

TEST(WinErrors, OneWayAliasesAndPassThrough)
{
    // The networking library reports its time-outs as ETIME; a write to a
    // closed connection is EPIPE here and a reset on the other platform.
    EXPECT_EQ(ToWinError(ETIME), WinError::TimedOut);
    EXPECT_EQ(ToWinError(EPIPE), WinError::ConnectionReset);
    EXPECT_EQ(FromWinError(WinError::ConnectionReset), ECONNRESET);
    // Values without a socket code keep their number (1: not permitted).
    EXPECT_EQ(ToWinError(EPERM), EPERM);
    EXPECT_EQ(FromWinError(EPERM), EPERM);
    EXPECT_EQ(ToWinError(0), 0);
}

TEST(WinErrors, LastSocketErrorReadsErrnoAndTextsNameTheError)
{
    errno = ECONNREFUSED;
    EXPECT_EQ(LastSocketError(), 10061);
    EXPECT_EQ(ErrorText(10061), ErrorText(ECONNREFUSED));
    EXPECT_FALSE(ErrorText(10054).empty());
}
