/*
 * Loads the images of a firmware upload into memory, either from the named entries of a zip
 * archive or from one raw file, and puts each through the header and CRC check. An archive is
 * handled in three rounds, open, read and check, so a missing entry is found before any image is
 * read. The first failure is reported together with its image. A failure to open or read returns
 * no images, while images that fail only the check are returned with their results.
 */
#include "framework/NXFirmwareArchive.h"

#include "core/VRXRecords.h"
#include "core/VRXTypes.h"

#include <quazipfile.h>

#include <QFile>

#include <memory>

namespace Tracebench {

namespace {

constexpr qint64 kLargestImage = HwLink::VRX_MAX_FIRMWARE_IMAGE;
constexpr int kHeaderBytes = int(HwLink::VRXFirmwareImageHeader::Size);

// Reads a whole opened device, refusing one above the largest image.
NXFirmwareArchive::Failure ReadWhole(QIODevice* device, qint64 announced, QByteArray* bytes)
{
    if (announced > kLargestImage)
        return NXFirmwareArchive::Failure::TooLarge;
    *bytes = device->read(kLargestImage + 1);
    // One byte more than the limit was asked for, so a source that holds more than it announced
    // shows up here instead of being cut to fit.
    if (bytes->size() > kLargestImage)
        return NXFirmwareArchive::Failure::TooLarge;
    // An image shorter than its header cannot be checked and counts as unreadable.
    if (bytes->isNull() || bytes->size() < kHeaderBytes)
        return NXFirmwareArchive::Failure::Read;
    return NXFirmwareArchive::Failure::None;
}

} // namespace

QString NXFirmwareArchive::EntryName(Kind kind)
{
    switch (kind) {
    case Kind::OS:
        return QStringLiteral("zImage_flash.bin");
    case Kind::RTP:
        return QStringLiteral("RTP_flash.bin");
    case Kind::FPGA:
        return QStringLiteral("FPGA_flash.bin");
    case Kind::SecondaryFPGA:
        return QStringLiteral("FPGA2_flash.bin");
    }
    return QString();
}

QVector<NXFirmwareArchive::Kind> NXFirmwareArchive::ImagesFor(int deviceType)
{
    QVector<Kind> kinds{Kind::OS, Kind::RTP, Kind::FPGA};
    // Any other value, an unknown type included, gets all four images.
    if (deviceType != R58_DEVICE && deviceType != R47_DEVICE && deviceType != K27_DEVICE)
        kinds << Kind::SecondaryFPGA;
    return kinds;
}

void NXFirmwareArchive::Check(Image* image)
{
    image->check = HwLink::CheckFirmwareImage(reinterpret_cast<const uint8_t*>(image->bytes.constData()),
                                              size_t(image->bytes.size()), &image->header);
}

NXFirmwareArchive::Outcome NXFirmwareArchive::ReadArchive(const QString& path, int deviceType)
{
    Outcome outcome;
    const QVector<Kind> kinds = ImagesFor(deviceType);
    // Keeps all entries open until their turn to be read; an early return closes them through
    // their destructors.
    std::vector<std::unique_ptr<QuaZipFile>> entries;
    for (Kind kind : kinds) {
        auto entry = std::make_unique<QuaZipFile>(path, EntryName(kind), QuaZip::csInsensitive);
        if (!entry->open(QIODevice::ReadOnly)) {
            outcome.failure = Failure::Open;
            outcome.kind = kind;
            return outcome;
        }
        entries.push_back(std::move(entry));
    }
    for (int i = 0; i < kinds.size(); ++i) {
        Image image;
        image.kind = kinds[i];
        QuaZipFile* entry = entries[size_t(i)].get();
        Failure failure = ReadWhole(entry, entry->usize(), &image.bytes);
        // The zip library compares the CRC when the entry is closed, so the error is asked for
        // only afterwards.
        entry->close();
        // A damaged archive (its own CRC) reads as an unreadable entry.
        if (failure == Failure::None && entry->getZipError() != UNZ_OK)
            failure = Failure::Read;
        if (failure != Failure::None) {
            outcome.failure = failure;
            outcome.kind = image.kind;
            outcome.images.clear();
            return outcome;
        }
        outcome.images << image;
    }
    // The loop goes on after a damaged image so that each one carries its own check result; the
    // outcome names the first.
    for (Image& image : outcome.images) {
        Check(&image);
        if (image.check != HwLink::VRX_IMAGE_OK && outcome.failure == Failure::None) {
            outcome.failure = Failure::Damaged;
            outcome.kind = image.kind;
        }
    }
    return outcome;
}

NXFirmwareArchive::Outcome NXFirmwareArchive::ReadRawImage(const QString& path, Kind kind)
{
    Outcome outcome;
    outcome.kind = kind;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        outcome.failure = Failure::Open;
        return outcome;
    }
    Image image;
    image.kind = kind;
    outcome.failure = ReadWhole(&file, file.size(), &image.bytes);
    if (outcome.failure != Failure::None)
        return outcome;
    Check(&image);
    if (image.check != HwLink::VRX_IMAGE_OK)
        outcome.failure = Failure::Damaged;
    outcome.images << image;
    return outcome;
}

} // namespace Tracebench
