// The images of an NX firmware upload as the page reads them before it
// sends anything: the entries of a firmware archive (found by name in any
// letter case) or one raw image file, each read whole up to the largest
// image a device takes and checked (header, length, both CRCs).
#pragma once

#include "files/VRXFirmwareImage.h"

#include <QByteArray>
#include <QString>
#include <QVector>

namespace Tracebench {

class NXFirmwareArchive {
public:
    enum class Kind { OS, RTP, FPGA, SecondaryFPGA };
    struct Image {
        Kind kind = Kind::OS;
        QByteArray bytes;
        HwLink::VRXFirmwareImageCheck check = HwLink::VRX_IMAGE_OK;
        HwLink::VRXFirmwareImageHeader header;
    };
    // What went wrong, in the order of the steps.
    enum class Failure { None, Open, Read, TooLarge, Damaged };
    struct Outcome {
        Failure failure = Failure::None;
        // The image that failed.
        Kind kind = Kind::OS;
        QVector<Image> images;
    };

    // The archive's entry name of an image.
    static QString EntryName(Kind kind);
    // The images a device type needs, in upload order: the R58, the R47
    // and the K27 have no secondary FPGA.
    static QVector<Kind> ImagesFor(int deviceType);
    // Opens every needed entry, then reads each; an entry above the
    // largest image is refused unread. Each read image is then checked.
    static Outcome ReadArchive(const QString& path, int deviceType);
    // One raw image file, read and checked the same way.
    static Outcome ReadRawImage(const QString& path, Kind kind);
    // Reads the image in place of a file's and checks it.
    static void Check(Image* image);
};

} // namespace Tracebench
