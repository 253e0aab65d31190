// Status texts that name many devices, measured in characters so that no
// font decides the outcome.
#include "shell/StatusText.h"

#include <gtest/gtest.h>

using Tracebench::DeviceFailure;
using Tracebench::FailureStatusText;
using Tracebench::ListStatusText;
using Tracebench::StatusText;

namespace {

const QString kPortMapper =
    QStringLiteral("Cannot serve program 20000001 version 4: is the port mapper (rpcbind) running?");
// The same reason as it reads after the colon: its first letter becomes small because the sentence
// goes on.
const QString kContinued =
    QStringLiteral("cannot serve program 20000001 version 4: is the port mapper (rpcbind) running?");

// Stands in for a font's text width: each character is one unit wide, so the room in the cases
// below is a number of characters.
int Characters(const QString& text)
{
    return int(text.size());
}

// One failure per device, all with the same reason, which the status text should join into one
// group.
QList<DeviceFailure> Same(const QStringList& devices, const QString& reason)
{
    QList<DeviceFailure> failures;
    for (const QString& device : devices)
        failures << DeviceFailure{device, reason};
    return failures;
}

// The names differ in length (sim-k88s has 8 characters, the others 7), which counts in the sums
// for the narrow cases.
const QStringList kSeven{"sim-r58", "sim-k88s", "sim-q77", "sim-q99", "sim-t73", "sim-k27", "sim-r47"};

} // namespace

TEST(StatusText, FailuresAreNamedOnceTogetherAndCutToTheBar)
{
    const QString lead = QStringLiteral("Start System failed");
    // The rooms sit close to the limits. The reason takes 78 characters, so two names "and 5 more"
    // make 132 of 140, while a third name would make 141. With 115, one name "and 6 more" needs
    // 122, so the bare count is used, at 113.
    struct Case {
        const char* label;
        QList<DeviceFailure> failures;
        // Groups are shortened alike: in 95 characters the second group could still list its three
        // names (93 in all), but it is cut to one name like the first.
        int room;
        QString shown;
        // The full text, which must survive however much of the shown text is cut.
        QString whole; // empty: as shown
    } cases[] = {
        {"one device", Same({"sim-r58"}, kPortMapper), 500, lead + " for sim-r58: " + kContinued},
        {"two devices, one failure", Same({"sim-r58", "sim-k88s"}, kPortMapper), 500,
         lead + " for sim-r58, sim-k88s: " + kContinued},
        {"seven devices, room for all", Same(kSeven, kPortMapper), 500,
         lead + " for " + kSeven.join(", ") + ": " + kContinued},
        {"seven devices, room for two", Same(kSeven, kPortMapper), 140,
         lead + " for sim-r58, sim-k88s and 5 more: " + kContinued,
         lead + " for " + kSeven.join(", ") + ": " + kContinued},
        // Reasons keep the order of their first device; a reason that opens
        // with a name or an abbreviation keeps its case.
        {"mixed failures",
         {{"lc-a", "Timed out."}, {"nx-b", "RPC call failed"}, {"lc-c", "Timed out."}},
         500, lead + " for lc-a, lc-c: timed out.; for nx-b: RPC call failed"},
        {"mixed failures, room for one name each",
         Same({"lc-east", "lc-west", "lc-north"}, "Timed out.") + Same({"nx-b", "nx-d", "nx-f"}, "RPC call failed"),
         95, lead + " for lc-east and 2 more: timed out.; for nx-b and 2 more: RPC call failed",
         lead + " for lc-east, lc-west, lc-north: timed out.; for nx-b, nx-d, nx-f: RPC call failed"},
        // "and 1 more" would take the room of the name it stands for.
        {"one name left over", Same({"sim-r58", "sim-k88s", "sim-q77"}, kPortMapper), 125,
         lead + " for sim-r58 and 2 more: " + kContinued, lead + " for sim-r58, sim-k88s, sim-q77: " + kContinued},
        {"too narrow even for one name", Same(kSeven, kPortMapper), 115,
         lead + " for 7 devices: " + kContinued, lead + " for " + kSeven.join(", ") + ": " + kContinued},
        {"too narrow even for the count", Same(kSeven, kPortMapper), 40,
         QStringLiteral("Start System failed for 7 devices: cann") + QChar(0x2026),
         lead + " for " + kSeven.join(", ") + ": " + kContinued},
        {"no reason given", Same({"a", "b"}, QString()), 100, lead + " for a, b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The measuring function is passed in, so the same code can work with any width.
        const StatusText text = FailureStatusText(lead, c.failures, c.room, &Characters);
        EXPECT_EQ(text.shown, c.shown);
        // Comparing the size with the room works because Characters counts exactly that.
        EXPECT_LE(text.shown.size(), c.room);
        EXPECT_EQ(text.whole, c.whole.isEmpty() ? c.shown : c.whole);
    }
}

TEST(StatusText, SilentDevicesAreCountedWhenTheyDoNotFit)
{
    const QStringList two{"lab-r58 (127.0.0.77)", "lab-r22 (127.0.0.78)"};
    const StatusText fits = ListStatusText(QStringLiteral("No answer from"), two, 100, &Characters);
    EXPECT_EQ(fits.shown, QStringLiteral("No answer from: lab-r58 (127.0.0.77), lab-r22 (127.0.0.78)"));
    EXPECT_EQ(fits.whole, fits.shown);

    // Two names and the count take 44 of the 45 characters; a third name would need 53.
    const StatusText cut = ListStatusText(QStringLiteral("No answer from"), kSeven, 45, &Characters);
    EXPECT_EQ(cut.shown, QStringLiteral("No answer from: sim-r58, sim-k88s and 5 more"));
    EXPECT_EQ(cut.whole, QStringLiteral("No answer from: ") + kSeven.join(", "));

    // A plain message is cut at its end.
    const StatusText plain = ListStatusText(QStringLiteral("Saving the system file failed: disk full"), {}, 20,
                                            &Characters);
    // Without devices there is no colon and no list. 19 characters and the ellipsis fill the room
    // of 20.
    EXPECT_EQ(plain.shown, QStringLiteral("Saving the system f") + QChar(0x2026));
    EXPECT_EQ(plain.whole, QStringLiteral("Saving the system file failed: disk full"));
}
