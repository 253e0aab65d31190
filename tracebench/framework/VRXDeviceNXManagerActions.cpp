// The NX page's direct actions on its device: the non-volatile memory
// (clear, dump, last sample), registers, memory channels and the IP
// configuration.
#include "framework/VRXDeviceNXManager.h"

#include "ui_FuturePage.h"
#include "ui_PropertiesPageNX.h"
#include "ui_RTPPage.h"

#include "tools/RTChannelTable.h"
#include "tools/RTConfiguration.h"
#include "tools/RTDatabaseModel.h"

#include "nx/VRXDeviceNX.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QSaveFile>

#include <arpa/inet.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace Tracebench {

using HwLink::VRX_Return;

namespace {

// The text goes into the markup as it is, so a caller must escape anything that comes from
// outside, as SetMemoryChannelValue does with the typed value.
QString Red(const QString& text)
{
    return QStringLiteral("<font color=\"red\">%1</font>").arg(text);
}

// Pads to eight digits, so 0x1F shows as 0000001F and addresses line up in the log.
QString Hex(uint32_t value)
{
    return QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0')).toUpper();
}

// Text that is empty, not hexadecimal or too big for 32 bits gives 0, without telling the caller.
// "1FFFFFFFF" needs 33 bits and so counts as 0.
uint32_t HexValue(const QString& text)
{
    bool ok = false;
    const uint32_t value = text.trimmed().toUInt(&ok, 16);
    return ok ? value : 0;
}

} // namespace

// Both texts are hexadecimal: base "1000" and offset "1C" give 0x101C. A part that does not parse
// counts as 0, leaving the other part as the address.
uint32_t VRXDeviceNXManager::RegisterAddress(const QString& base, const QString& offset)
{
    // Unsigned 32-bit arithmetic: a sum beyond 32 bits wraps.
    return HexValue(base) + HexValue(offset);
}

// ---- GUI slots ----

void VRXDeviceNXManager::NVRClear()
{
    if (!CurrentDialogs().ask(nullptr, Question::Question, tr("Clear NVRAM"),
                              tr("This will clear any data in NVRAM on the device. Make sure it has been saved.  Do "
                                 "you want to continue?"),
                              tr("Clear")))
        return;
    // The log takes rich text, so the device name is escaped to keep its characters from acting as
    // markup.
    AddLogMessage(tr("Clearing the NVRAM of %1.").arg(DeviceName().toHtmlEscaped()));
    QueueCommand(ClearNVRAMCommand);
}

// Queues the same command as the two sample save slots, but without a path. ReadNVRAMSample turns
// a missing path into an empty name, and TakeNVRAMSample then shows the sample without writing a
// file.
void VRXDeviceNXManager::NVRReadSample()
{
    AddLogMessage(tr("Reading the last NVRAM sample."));
    QueueCommand(ReadNVRAMSampleCommand);
}

void VRXDeviceNXManager::NVRSaveAll()
{
    QueueSaveCommand(ReadNVRAMAllCommand, tr("Save NVR Raw Binary Data File"), QStringLiteral("nvr.bin"),
                     tr("Raw Binary File (*.bin)"));
}

// This slot and NVRSaveSampleCSV differ only in what they offer in the dialog. The format is
// decided later by the extension of the chosen path, so a name ending in .csv gives a CSV file
// from either slot.
void VRXDeviceNXManager::NVRSaveSampleBin()
{
    QueueSaveCommand(ReadNVRAMSampleCommand, tr("Save NVR Raw Binary Data File"), QStringLiteral("nvr_sample.bin"),
                     tr("Raw Binary File (*.bin)"));
}

void VRXDeviceNXManager::NVRSaveSampleCSV()
{
    QueueSaveCommand(ReadNVRAMSampleCommand, tr("Save NVR CSV File"), QStringLiteral("nvr_sample.csv"),
                     tr("CSV File (*.csv)"));
}

void VRXDeviceNXManager::QueueSaveCommand(uint32_t command, const QString& caption, const QString& suggested,
                                          const QString& filter)
{
    // An empty path means the dialog was cancelled, and then nothing is queued and the device is
    // not touched.
    const QString path = CurrentDialogs().saveFile(this, caption, QDir::current().filePath(suggested), filter);
    if (!path.isEmpty())
        QueuePathCommand(command, path);
}

void VRXDeviceNXManager::ReadRegister()
{
    if (!_factory)
        return;
    const uint32_t address = RegisterAddress(_futureForm->RegisterBaseAddrEdit->text(), _futureForm->RegisterOffsetEdit->text());
    AddLogMessage(tr("Reading register %1.").arg(Hex(address)));
    QueueCommand(GetRegisterContentsCommand, &address, sizeof address);
}

void VRXDeviceNXManager::WriteRegister()
{
    if (!_factory)
        return;
    // The value field follows the same rule as the address fields: text that does not parse
    // becomes 0. The question below therefore shows the parsed numbers, exactly as they would be
    // sent, and not the typed text.
    const HwLink::RegisterPair pair{
        RegisterAddress(_futureForm->RegisterBaseAddrEdit->text(), _futureForm->RegisterOffsetEdit->text()),
        HexValue(_futureForm->RegisterWriteEdit->text())};
    if (!CurrentDialogs().ask(this, Question::Warning,
                              tr("Write %1 to register %2 of %3?").arg(Hex(pair.value), Hex(pair.address), DeviceName()),
                              QString(), QString()))
        return;
    AddLogMessage(tr("Writing %1 to register %2.").arg(Hex(pair.value), Hex(pair.address)));
    QueueCommand(SetRegisterContentsCommand, &pair, sizeof pair);
}

void VRXDeviceNXManager::SetMemoryChannelValue(int channel, QVariant value)
{
    // Text that is not a number and channels below 1 are dropped without a message; only a value
    // that converts but is not finite is reported.
    bool ok = false;
    const float number = value.toFloat(&ok);
    if (!ok || channel <= 0)
        return;
    // A conversion can succeed and still yield infinity or NaN, so ok alone does not prove a value
    // fit to send.
    if (!std::isfinite(number)) {
        AddLogMessage(Red(tr("Memory channel %1 not set: %2 is not a finite number.")
                              .arg(channel)
                              .arg(value.toString().toHtmlEscaped())));
        return;
    }
    const HwLink::MemChannelArgs args{int32_t(channel), number};
    AddLogMessage(tr("Setting memory channel %1 to %2.").arg(channel).arg(double(number)));
    QueueCommand(SetMemoryChannelValueCommand, &args, sizeof args);
}

void VRXDeviceNXManager::ConfigureIP()
{
    // The device object's configuration is the starting point, but the address shown on the page
    // replaces its ip when the label holds a valid IPv4 address. Any other label text leaves ip as
    // it was.
    HwLink::IPConfiguration configuration = _nx->getIPConfiguration();
    QHostAddress shown;
    if (shown.setAddress(_propertiesForm->IPAddressLabel->text()) && shown.protocol() == QAbstractSocket::IPv4Protocol)
        configuration.ip = htonl(shown.toIPv4Address());
    // The dialog edits the structure in place, so the queued data already holds the user's
    // changes.
    if (CurrentDialogs().ipConfiguration(this, &configuration))
        QueueCommand(SetIPConfigurationCommand, &configuration, sizeof configuration);
}

// ---- the NVRAM reads (worker thread) ----

bool VRXDeviceNXManager::ReadNVRAMAll(const char* path)
{
    const QString name = QFile::decodeName(path);
    // The old file stays whole until the new contents are all written.
    QSaveFile file(name);
    // Opened before the device is read, so a path that cannot be written fails without a long
    // transfer.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        LogLine(tr("Error opening file: %1").arg(name.toHtmlEscaped()));
        return false;
    }
    std::vector<char> buffer(kNVRAMAllBytes, '\0');
    // The buffer is only lent: this method owns the memory, which must outlive the call. The
    // length goes in as the capacity and is read afterwards as the number of bytes delivered.
    HwLink::NVRAMBuffer lent{kNVRAMAllBytes, buffer.data()};
    VRX_Return result(HwLink::VRX_SUCCESS, HwLink::VRX_NO_DATA_TYPE, &lent);
    _nx->ReadNVRAMAll(&result);
    if (!LogCommandResult(result, "ReadNVRAM All")) {
        file.cancelWriting();
        return false;
    }
    // Capped at the capacity, so the write cannot run past the buffer whatever length comes back.
    const qint64 length = std::min<qint64>(lent.length, kNVRAMAllBytes);
    // The target is replaced only by commit, and a short write skips commit, so either failure
    // keeps the old file.
    if (file.write(buffer.data(), length) == length && file.commit()) {
        LogLine(tr("Saved file: %1").arg(name.toHtmlEscaped()));
        return true;
    }
    file.cancelWriting();
    LogLine(tr("Error writing file: %1").arg(name.toHtmlEscaped()));
    return false;
}

bool VRXDeviceNXManager::ReadNVRAMSample(const char* path)
{
    const QString name = QFile::decodeName(path ? path : "");
    std::vector<char> buffer(kNVRAMSampleBytes, '\0');
    HwLink::NVRAMBuffer lent{kNVRAMSampleBytes, buffer.data()};
    VRX_Return result(HwLink::VRX_SUCCESS, HwLink::VRX_NO_DATA_TYPE, &lent);
    // The call's own answer is kept apart from the logged result, because it is what this method
    // returns when no file decides the outcome.
    const bool done = _nx->ReadNVRAMSample(&result);
    if (!LogCommandResult(result, "ReadNVRAM Sample")) {
        // With VRX_NO_DATA there is neither a sample nor anything to match with the configuration,
        // so both signals carry false.
        if (result.error == HwLink::VRX_NO_DATA) {
            emit NVRSampleRead1(false);
            emit NVRSampleRead2(false);
        }
        return done;
    }
    const int length = int(std::min<uint32_t>(lent.length, kNVRAMSampleBytes));
    return TakeNVRAMSample(name, buffer.data(), length, done);
}

bool VRXDeviceNXManager::TakeNVRAMSample(const QString& name, const char* bytes, int length, bool done)
{
    // A writable copy is needed because record.values below is set from it. The max keeps a
    // negative length from forming an invalid range.
    std::vector<char> buffer(bytes, bytes + std::max(0, length));
    // Without a whole header there is no time stamp to read, so nothing is saved or shown and the
    // second signal is not sent.
    if (length < kSampleHeaderBytes) {
        emit NVRSampleRead1(false);
        return done;
    }
    emit NVRSampleRead1(done);
    bool outcome = done;

    const bool csv = name.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive);
    // The raw bytes are saved before the configuration is looked at, so a sample that fits no
    // loaded configuration can still be kept. CSV has to wait, since it is written from the row
    // model.
    if (!name.isEmpty() && !csv) {
        QSaveFile file(name);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            LogLine(tr("Error opening file: %1").arg(name.toHtmlEscaped()));
            return false;
        }
        if (file.write(buffer.data(), length) == length && file.commit()) {
            LogLine(tr("Saved file: %1").arg(name.toHtmlEscaped()));
            outcome = true;
        } else {
            file.cancelWriting();
            LogLine(tr("Error writing file: %1").arg(name.toHtmlEscaped()));
            outcome = false;
        }
    }

    // The worker may wait for an upload; the GUI thread never does.
    std::shared_ptr<RTConfiguration> configuration;
    {
        // Only the pointer is copied under the lock. The shared ownership keeps the configuration
        // alive afterwards, even if the member is replaced meanwhile.
        QMutexLocker hold(&_configurationMutex);
        configuration = _rtConfiguration;
    }
    if (!configuration) {
        emit NVRSampleRead2(false);
        return outcome;
    }
    const QSharedPointer<RTChannelTable> rows = configuration->Database();
    const int channels = rows ? rows->Names().size() : 0;
    // The payload must be exactly one 4-byte value per channel. With 10 channels, 40 bytes fit; 42
    // bytes also divide to 10, but the remainder of 2 rejects them.
    const bool valid = (length - kSampleHeaderBytes) / 4 == channels && (length - kSampleHeaderBytes) % 4 == 0;
    if (valid) {
        HwLink::RTDatabase record{};
        // The header holds seconds, nanoseconds and time slice at offsets 0, 4 and 8. memcpy reads
        // them without any demand on alignment.
        std::memcpy(&record.tv_sec, buffer.data(), 4);
        std::memcpy(&record.tv_nsec, buffer.data() + 4, 4);
        std::memcpy(&record.timeslice, buffer.data() + 8, 4);
        record.flags = HwLink::RTDB_ROW;
        record.length = uint32_t(length - kSampleHeaderBytes);
        // Points into the local buffer, so it is valid only until this method returns.
        record.values = buffer.data() + kSampleHeaderBytes;
        ProcessDatabase(&record);
    } else {
        LogLine(tr("NVR data does not match current configuration."));
    }
    emit NVRSampleRead2(valid);

    if (valid && csv) {
        // Saved on the GUI thread, after the sample has reached the model.
        bool saved = false;
        bool modelThere = false;
        // The lambda writes to locals by reference, so this relies on RunOnGuiThread returning
        // only after the lambda has finished.
        RunOnGuiThread([this, &saved, &modelThere, name] {
            if (!_rowModel)
                return;
            modelThere = true;
            // Delivers the calls still queued for the model first; otherwise SyncRows and the save
            // could miss the sample just processed.
            QCoreApplication::sendPostedEvents(_rowModel, QEvent::MetaCall);
            _rowModel->SyncRows();
            saved = _rowModel->SaveDataToFile(name);
        });
        // Without a model no save was attempted, so no message is logged and the outcome stays as
        // it was.
        if (modelThere) {
            LogLine(saved ? tr("Saved file: %1").arg(name.toHtmlEscaped())
                          : tr("Error writing file: %1").arg(name.toHtmlEscaped()));
            outcome = saved;
        }
    }
    return outcome;
}

} // namespace Tracebench
