// VRXDeviceNX_Server: firmware uploads. An image is checked on the
// caller's thread; a firmware thread then erases, writes and verifies the
// simulated flash partition, logging the events a real device sends.
// Partition files live in the private partition folder and are opened
// without following links.
#include "sim/VRXDeviceNX_Server.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

#include "files/VRXFirmwareImage.h"
#include "nx/VRXDeviceNX.h"
#include "sim/VRXSimSettings.h"

namespace HwLink {

namespace {

// An unknown kind, FIRMWARE_IDLE among them, gives null; PartitionPath turns that into an empty
// path, which WriteFlashPartition reports as a partition it cannot open.
const char* partitionName(int kind)
{
    switch (kind) {
    case VRXDeviceNX_Server::FIRMWARE_FPGA:
        return "mtd4";
    case VRXDeviceNX_Server::FIRMWARE_OS:
        return "mtd6";
    case VRXDeviceNX_Server::FIRMWARE_SECONDARY_FPGA:
        return "mtd8";
    case VRXDeviceNX_Server::FIRMWARE_RTP:
        return "mtd10";
    default:
        return nullptr;
    }
}

// Moves all of length bytes with the call (write or read); false on a
// failure or, reading, an early end.
template <class Call>
bool transferAll(Call call, int fd, char* data, size_t length)
{
    // The call may move fewer bytes than asked, so pointer and remaining length advance by what
    // was moved: a read of 1000 out of 4096 leaves 3096 to fetch at data + 1000. A call
    // interrupted by a signal is repeated without advancing.
    while (length > 0) {
        const ssize_t n = call(fd, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        length -= size_t(n);
    }
    return true;
}

bool writeAll(int fd, const char* data, size_t length)
{
    return transferAll([](int f, char* d, size_t n) { return ::write(f, d, n); }, fd, const_cast<char*>(data),
                       length);
}

bool readAll(int fd, char* data, size_t length)
{
    return transferAll([](int f, char* d, size_t n) { return ::read(f, d, n); }, fd, data, length);
}

} // namespace

std::string VRXDeviceNX_Server::PartitionPath(int kind)
{
    const char* name = partitionName(kind);
    const std::string folder = VRXSimSettings::PreparedPartitionFolder();
    if (!name || folder.empty())
        return std::string();
    return folder + "/" + name;
}

bool VRXDeviceNX_Server::UploadFPGAFirmware(const FirmwareUpdate& image, VRX_Return* result)
{
    return UploadFirmwareImage(image, FIRMWARE_FPGA, result);
}

bool VRXDeviceNX_Server::UploadOSFirmware(const FirmwareUpdate& image, VRX_Return* result)
{
    return UploadFirmwareImage(image, FIRMWARE_OS, result);
}

bool VRXDeviceNX_Server::UploadSecondaryFPGAFirmware(const FirmwareUpdate& image, VRX_Return* result)
{
    return UploadFirmwareImage(image, FIRMWARE_SECONDARY_FPGA, result);
}

bool VRXDeviceNX_Server::UploadRealtimeApplication(const FirmwareUpdate& image, VRX_Return* result)
{
    return UploadFirmwareImage(image, FIRMWARE_RTP, result);
}

// Checks the image and starts the update without waiting for it: true means that the firmware
// thread was started, and later failures show up as device events, not in result. Once the running
// flag is set, each failing exit has to clear it, or later uploads would be refused as busy.
bool VRXDeviceNX_Server::UploadFirmwareImage(const FirmwareUpdate& image, int kind, VRX_Return* result)
{
    *result = VRX_Return(VRX_SUCCESS);
    if (_device->loopNumber() != 0) {
        // Nothing is written, so nothing may look started.
        *result = VRX_Return(VRX_NOT_IN_MODE, VRX_NO_DATA_TYPE, nullptr, nullptr,
                             "Command not yet supported for subdevice. Use the ethernet connection.");
        return false;
    }
    // FirmwareThread holds this lock for the whole update, so waiting here would block the caller
    // that long; a failed try is answered with VRX_BUSY instead. The flag covers the gap after
    // this function releases the lock and before the new thread takes it.
    std::unique_lock<std::mutex> lock(_firmwareLock, std::try_to_lock);
    if (!lock.owns_lock() || _device->firmwareUpdateRunning()) {
        *result = VRX_Return(VRX_BUSY, VRX_NO_DATA_TYPE, nullptr, nullptr, "Firmware update already in progress.");
        return false;
    }
    _device->setFirmwareUpdateRunning(true);
    if (!VerifyFirmwareImage(image, result)) {
        _device->setFirmwareUpdateRunning(false);
        return false;
    }
    _device->LogEvent(DEVICE_EVENT_INFORMATION, "Firmware header verified.");

    // The previous update has ended (it cleared the flag under this lock).
    if (_firmwareThread.joinable())
        _firmwareThread.join();
    _image.assign(image.data, image.data + image.length);
    {
        std::lock_guard<std::mutex> guard(_stopLock);
        // A stop request left from an earlier StopFirmwareThread would otherwise make the new
        // update give up at its first wait.
        _stopFirmware = false;
    }
    try {
        _firmwareThread = std::thread(&VRXDeviceNX_Server::FirmwareThread, this, kind);
    } catch (const std::system_error& error) {
        std::printf("Firmware update thread spawn: %s\n", error.what());
        _image.clear();
        _device->setFirmwareUpdateRunning(false);
        *result = VRX_Return(VRX_OUT_OF_MEMORY, VRX_NO_DATA_TYPE, nullptr, nullptr,
                             "Error starting firmware update process.");
        return false;
    }
    // The thread starts its work once the lock is released here.
    return true;
}

bool VRXDeviceNX_Server::VerifyFirmwareImage(const FirmwareUpdate& image, VRX_Return* result)
{
    const size_t size = image.data ? image.length : 0;
    VRXFirmwareImageHeader header;
    uint32_t headerCRC = 0;
    uint32_t dataCRC = 0;
    const VRXFirmwareImageCheck check =
        CheckFirmwareImage(reinterpret_cast<const uint8_t*>(image.data), size, &header, &headerCRC, &dataCRC);
    // The switch just prints the values behind a mismatch; acceptance is decided by the comparison
    // with VRX_IMAGE_OK after it.
    switch (check) {
    case VRX_IMAGE_OK:
    case VRX_IMAGE_TOO_SHORT:
        break;
    case VRX_IMAGE_HEADER_CRC:
        std::printf("FW Update: calculated header crc: %x expected: %x\n", headerCRC, header.headerCRC);
        break;
    case VRX_IMAGE_LENGTH:
        std::printf("Got %zu bytes, headers says: %u\n", size - VRXFirmwareImageHeader::Size, header.dataLength);
        break;
    case VRX_IMAGE_DATA_CRC:
        std::printf("FW Update: calculated data crc: %x expected: %x\n", dataCRC, header.dataCRC);
        break;
    }
    if (check == VRX_IMAGE_OK)
        return true;
    const char* text = FirmwareImageCheckText(check);
    _device->LogEvent(DEVICE_EVENT_ERROR, text);
    *result = VRX_Return(FirmwareImageCheckCode(check), VRX_NO_DATA_TYPE, nullptr, nullptr, text);
    return false;
}

void VRXDeviceNX_Server::FirmwareThread(int kind)
{
    // Blocks until UploadFirmwareImage has released the lock on its way out, so _image and the
    // stop flag are complete before they are used.
    std::lock_guard<std::mutex> lock(_firmwareLock);
    _firmwareKind.store(kind);
    const std::string path = PartitionPath(kind);
    UpdateFlashPartition(path);
    _image.clear();
    _image.shrink_to_fit();
    _firmwareKind.store(FIRMWARE_IDLE);
    // Cleared last and still under the lock: an upload that finds the flag clear can then join
    // this thread and overwrite _image without disturbing an update. Failed and stopped updates
    // come through here as well.
    _device->setFirmwareUpdateRunning(false);
}

bool VRXDeviceNX_Server::WaitEraseStep()
{
    std::unique_lock<std::mutex> guard(_stopLock);
    // wait_for returns the predicate's value: false after the full step, true as soon as a stop is
    // requested, hence the negation. The predicate also catches a stop set before the wait began
    // and ignores spurious wake-ups.
    return !_stopSignal.wait_for(guard, VRXSimSettings::EraseStep(), [this] { return _stopFirmware; });
}

// The flag changes under _stopLock so that a waiter cannot miss the signal between testing the
// flag and going to sleep. Just the erase waits look at it: once writing has begun, the join lasts
// until writing and verification have ended. Do not call this holding _firmwareLock, which the
// thread needs before it can finish.
void VRXDeviceNX_Server::StopFirmwareThread()
{
    {
        std::lock_guard<std::mutex> guard(_stopLock);
        _stopFirmware = true;
    }
    _stopSignal.notify_all();
    if (_firmwareThread.joinable())
        _firmwareThread.join();
}

void VRXDeviceNX_Server::UpdateFlashPartition(const std::string& path)
{
    if (!EraseFlashPartition())
        return;
    if (!WriteFlashPartition(path))
        return;
    VerifyFlashPartition(path);
}

bool VRXDeviceNX_Server::EraseFlashPartition()
{
    // The partition file is not touched during these steps; O_TRUNC in WriteFlashPartition
    // discards the old contents, so an update stopped here leaves the partition as it was. Steps 0
    // to 10 report 0 to 100 percent, and the wait after the loop makes twelve in total.
    for (unsigned step = 0; step < ERASE_STEPS; ++step) {
        if (!WaitEraseStep())
            return false;
        char text[48];
        std::snprintf(text, sizeof text, "Erasing ... -- %u %% complete.", step * 10);
        _device->LogEvent(DEVICE_EVENT_INFORMATION, text);
    }
    if (!WaitEraseStep())
        return false;
    _device->LogEvent(DEVICE_EVENT_INFORMATION, "Flash partition erased successfully.");
    return true;
}

bool VRXDeviceNX_Server::WriteFlashPartition(const std::string& path)
{
    std::printf("Writing to partition %s\n", path.c_str());
    // Never through a link someone put there, and private to us.
    const int fd =
        path.empty() ? -1 : ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        _device->LogEvent(DEVICE_EVENT_ERROR, "Unable to open flash partition for writing.");
        return false;
    }
    // The flash takes what follows the header.
    const char* data = _image.data() + VRXFirmwareImageHeader::Size;
    // Needs an image at least as long as the header; a shorter one would make this unsigned
    // subtraction wrap.
    const size_t length = _image.size() - VRXFirmwareImageHeader::Size;
    // Rounds up: 10000 bytes make 3 fragments, the last with 1808. A header without data gives 0
    // fragments and leaves an empty file.
    const size_t fragments = (length + FRAGMENT_SIZE - 1) / FRAGMENT_SIZE;
    std::printf("Writing %zu bytes to flash.\n", length);
    _device->LogEvent(DEVICE_EVENT_INFORMATION, "Starting flash write.");
    for (size_t k = 0; k < fragments; ++k) {
        const size_t offset = k * FRAGMENT_SIZE;
        const size_t size = std::min<size_t>(FRAGMENT_SIZE, length - offset);
        if (!writeAll(fd, data + offset, size)) {
            const std::string text = "Error writing to flash at fragment " + std::to_string(k + 1) + " of " +
                                     std::to_string(fragments) + ".";
            _device->LogEvent(DEVICE_EVENT_ERROR, text.c_str());
            ::close(fd);
            return false;
        }
        std::this_thread::yield();
    }
    // EINVAL means that the opened file does not support synchronising, as with some special
    // files, and is not counted as a failed write.
    if (::fsync(fd) != 0 && errno != EINVAL) {
        _device->LogEvent(DEVICE_EVENT_ERROR, "Error completing flash write.");
        ::close(fd);
        return false;
    }
    _device->LogEvent(DEVICE_EVENT_INFORMATION, "Flash write completed successfully.");
    ::close(fd);
    _device->LogEvent(DEVICE_EVENT_INFORMATION, "Flash partition locked successfully.");
    return true;
}

void VRXDeviceNX_Server::VerifyFlashPartition(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        _device->LogEvent(DEVICE_EVENT_ERROR, "Unable to open flash partition for reading.");
        return;
    }
    const char* data = _image.data() + VRXFirmwareImageHeader::Size;
    const size_t length = _image.size() - VRXFirmwareImageHeader::Size;
    // The same split as in WriteFlashPartition, so a fragment number names the same bytes in the
    // events of both methods.
    const size_t fragments = (length + FRAGMENT_SIZE - 1) / FRAGMENT_SIZE;
    char buffer[FRAGMENT_SIZE];
    for (size_t k = 0; k < fragments; ++k) {
        const size_t offset = k * FRAGMENT_SIZE;
        const size_t size = std::min<size_t>(FRAGMENT_SIZE, length - offset);
        const std::string where = std::to_string(k + 1) + " of " + std::to_string(fragments) + ".";
        // A file shorter than the image ends early and is reported as a read error, not as a
        // failed verification.
        if (!readAll(fd, buffer, size)) {
            _device->LogEvent(DEVICE_EVENT_ERROR, ("Error reading from flash at fragment " + where).c_str());
            ::close(fd);
            return;
        }
        if (std::memcmp(buffer, data + offset, size) != 0) {
            _device->LogEvent(DEVICE_EVENT_ERROR, ("Verification failed at fragment " + where).c_str());
            ::close(fd);
            return;
        }
        std::this_thread::yield();
    }
    ::close(fd);
    _device->LogEvent(DEVICE_EVENT_INFORMATION, "Verification completed successfully.");
}

} // namespace HwLink
