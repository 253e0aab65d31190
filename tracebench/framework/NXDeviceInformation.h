// What an NX page reads of the device-information document a device
// answers an Announce with: the element that describes the page's device
// (by address and serial number, or as a board on a loop of its
// controller), its identity, network settings, firmware versions and
// hardware revision. Only what the element holds is reported; the page
// keeps what it showed for the rest.
#pragma once

#include <QDomDocument>
#include <QList>
#include <QString>

#include <array>
#include <cstdint>

namespace Tracebench {

class NXDeviceInformation {
public:
    // How a device is named in the document.
    struct Identity {
        QString ip;
        QString serial;
    };
    // Where the page's device sits: on its own, or on a loop of another
    // device (parent set).
    struct Wanted {
        Identity device;
        const Identity* parent = nullptr;
        unsigned loop = 0;
        unsigned address = 0;
    };

    enum class Outcome {
        // The element was found; the fields below are filled.
        Found,
        // Not XML: error holds the parser's message.
        Malformed,
        // A document type declaration (entities a device never needs).
        Refused,
        // Another root, or no element for the device: nothing to show.
        NotForThisDevice
    };

    struct Firmware {
        QString type;
        QString version;
        // Seconds since 1970 UTC; only the "os" and "rtp" images carry one.
        bool stamped = false;
        uint32_t timestamp = 0;
    };

    static NXDeviceInformation Read(const QString& text, const Wanted& wanted);

    // Qt's default text form of a moment t seconds after 1970, in UTC.
    static QString TimestampText(uint32_t seconds);

    Outcome outcome = Outcome::NotForThisDevice;
    QString error;
    // The whole parsed document (the real-time configuration is read from
    // it too).
    QDomDocument document;

    QString ip;
    // "DHCPv4", "StaticIPv4" or what else the element says.
    QString ipMode;
    QString serial;
    QString mac;
    QString baseboardSerial;
    // The images of the four known types, in document order.
    QList<Firmware> firmware;
    QString hardwareRevision;
    // Sums of the four parts of the four-part versions; they stop at the
    // ends of the 32-bit range.
    std::array<int32_t, 4> combinedVersion{{0, 0, 0, 0}};
};

} // namespace Tracebench
