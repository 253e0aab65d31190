// The NX page's firmware uploads: the master update from a firmware
// archive and the single raw images. Every image is read and checked
// before anything is sent and the user confirms it; the worker reads and
// checks again, uploads through the device object (which checks once
// more) and waits for the device to finish writing.
#include "framework/VRXDeviceNXManager.h"

#include "framework/NXFirmwareArchive.h"

#include "nx/VRXDeviceNX.h"

#include <QCoreApplication>
#include <QFile>

#include <chrono>

namespace Tracebench {

using HwLink::VRX_Return;
using Kind = NXFirmwareArchive::Kind;

// The parameters of one image's upload.
struct VRXDeviceNXManager::ImageUpload {
    // Selects the image checks in ReadRawImage, and is the key SingleUpload searches by.
    Kind kind;
    // In the log texts of a single upload.
    const char* name;
    // The expected time, sent with FirmwareUpdateStarted. It does not end the wait; limitSeconds
    // does.
    int durationSeconds;
    // How long WaitForFirmware waits for the device to finish. In the table below each limit is 10
    // seconds above the expected time, for example 95 against 85 for OS.
    int limitSeconds;
    bool (HwLink::VRXDeviceNX::*upload)(const HwLink::FirmwareUpdate&, VRX_Return*);
};

namespace {

// Expected time for the whole archive, slightly above the sum of the single times below: 85 + 16 +
// 36 + 36 = 173.
constexpr int kMasterDurationSeconds = 175;

using Upload = bool (HwLink::VRXDeviceNX::*)(const HwLink::FirmwareUpdate&, VRX_Return*);

const VRXDeviceNXManager::ImageUpload* SingleUpload(Kind kind);

// The master update's texts of an image.
struct MasterTexts {
    const char* name;           // "%1 firmware upload error."
    const char* started;
    const char* resultName;     // LogCommandResult
    const char* complete;
    const char* openError;
    const char* readError;
    int limitSeconds;
};

// The secondary FPGA case leaves the switch and takes the final return, as would any kind without
// a case of its own. A new kind therefore needs entries here, in UploadOf and in kSingleUploads,
// or it silently gets those of another image.
MasterTexts TextsOf(Kind kind)
{
    switch (kind) {
    case Kind::OS:
        return {"OS", "Started OS firmware upload...", "OS firmware upload",
                "OS firmware upload complete.  DO NOT TURN OFF DEVICE POWER.", "Error opening OS firmware file.",
                "Error reading OS firmware file.", 95};
    case Kind::RTP:
        return {"RTP", "Started RTP firmware upload...", "RTP firmware upload",
                "RTP firmware upload complete.  DO NOT TURN OFF DEVICE POWER.", "Error opening RTP firmware file.",
                "Error reading RTP firmware file.", 26};
    case Kind::FPGA:
        return {"FPGA", "Started FPGA firmware upload...", "FPGA firmware upload",
                "FPGA firmware upload complete.  DO NOT TURN OFF DEVICE POWER.", "Error opening FPGA firmware file.",
                "Error reading FPGA firmware file.", 46};
    case Kind::SecondaryFPGA:
        break;
    }
    // The reading text is the one users have always seen.
    return {"Secondary FPGA", "Started Secondary FPGA firmware upload...", "Secondary FPGA firmware upload",
            "Secondary FPGA firmware upload complete.", "Error opening secondary FPGA firmware file.",
            "Error reading seconary FPGA firmware file.", 46};
}

// Gives the master update its upload method; the single uploads take theirs from kSingleUploads.
// The two must agree for each kind.
Upload UploadOf(Kind kind)
{
    switch (kind) {
    case Kind::OS:
        return &HwLink::VRXDeviceNX::UploadOSFirmware;
    case Kind::RTP:
        return &HwLink::VRXDeviceNX::UploadRealtimeApplication;
    case Kind::FPGA:
        return &HwLink::VRXDeviceNX::UploadFPGAFirmware;
    case Kind::SecondaryFPGA:
        break;
    }
    return &HwLink::VRXDeviceNX::UploadSecondaryFPGAFirmware;
}

// The names serve as log text and also as keys: ConfirmRawImage finds the kind by comparing them
// with the name its caller passes, so renaming one means changing the matching slot too.
const VRXDeviceNXManager::ImageUpload kSingleUploads[] = {
    {Kind::OS, "OS", 85, 95, &HwLink::VRXDeviceNX::UploadOSFirmware},
    {Kind::RTP, "RTP", 16, 26, &HwLink::VRXDeviceNX::UploadRealtimeApplication},
    {Kind::FPGA, "FPGA", 36, 46, &HwLink::VRXDeviceNX::UploadFPGAFirmware},
    {Kind::SecondaryFPGA, "FPGA2", 36, 46, &HwLink::VRXDeviceNX::UploadSecondaryFPGAFirmware},
};

const VRXDeviceNXManager::ImageUpload* SingleUpload(Kind kind)
{
    for (const auto& upload : kSingleUploads)
        if (upload.kind == kind)
            return &upload;
    // A kind missing from the table gets the OS entry, so the result is never null and callers may
    // dereference it directly.
    return &kSingleUploads[0];
}

QString Red(const QString& text)
{
    return QStringLiteral("<font color=\"red\">%1</font>").arg(text);
}

QString CheckText(const NXFirmwareArchive::Image& image)
{
    return QString::fromLatin1(HwLink::FirmwareImageCheckText(image.check));
}

// Marks the page busy while an upload command runs.
class Uploading {
public:
    // Holds the flag for the lifetime of the object, so every return of an upload method clears it
    // without a line of its own. The flag is held by reference and must outlive the object.
    explicit Uploading(std::atomic<bool>& flag) : _flag(flag) { _flag.store(true); }
    ~Uploading() { _flag.store(false); }

private:
    std::atomic<bool>& _flag;
};

} // namespace

QString VRXDeviceNXManager::BusyText() const
{
    // The promise about the later images is kept by UploadMasterFirmware, which asks stopping()
    // before it starts each one.
    return tr("%1 is uploading firmware. Stopping it waits for the image being written to finish; "
              "the images after it are not uploaded.")
        .arg(DeviceName());
}

// ---- choosing and confirming (GUI thread) ----

bool VRXDeviceNXManager::GetMasterFirmwareFileName(QString& path)
{
    path = CurrentDialogs().openFile(this, tr("Open NX Firmware File"), QString(),
                                     QStringLiteral("VRX NX Firmware Archives (*.zip)"));
    return !path.isEmpty();
}

bool VRXDeviceNXManager::GetRawBinaryFileName(QString& path)
{
    path = CurrentDialogs().openFile(this, tr("Open Raw Binary Flash File"), QString(),
                                     QStringLiteral("Raw Binary Files (*.bin *.rbf)"));
    return !path.isEmpty();
}

static QString ImageLine(const QString& name, const NXFirmwareArchive::Image& image)
{
    // A free function has no tr(), so the class is named as the context to find its translations
    // there. The CRC is shown as eight upper-case digits, so 0xAB12 reads 0000AB12.
    return QCoreApplication::translate("Tracebench::VRXDeviceNXManager", "%1: %2 bytes, data CRC %3")
        .arg(name)
        .arg(image.bytes.size())
        .arg(QStringLiteral("%1").arg(image.header.dataCRC, 8, 16, QLatin1Char('0')).toUpper());
}

// Each step can end the request: the warning, the file dialog, then the check and confirmation of
// the contents. Only the path is queued, not the images read here, which is why the worker has to
// read and check the archive again.
void VRXDeviceNXManager::UploadMasterFirmwareFile()
{
    if (!CurrentDialogs().ask(this, Question::Critical,
                              tr("Warning. This device firmware update will take approximately 3 minutes. You "
                                 "cannot power down the device during this period. Would you like to proceed?"),
                              QString(), QString()))
        return;
    QString path;
    if (!GetMasterFirmwareFileName(path))
        return;
    if (ConfirmArchive(path))
        QueuePathCommand(UploadMasterFirmwareCommand, path);
}

bool VRXDeviceNXManager::ConfirmArchive(const QString& path)
{
    // The device type is passed along because the archive is read for this particular device.
    const NXFirmwareArchive::Outcome outcome = NXFirmwareArchive::ReadArchive(path, int(device()->deviceType()));
    if (outcome.failure != NXFirmwareArchive::Failure::None) {
        // On failure, outcome.kind names the image that caused it, which picks the matching texts.
        const MasterTexts texts = TextsOf(outcome.kind);
        QString text;
        switch (outcome.failure) {
        case NXFirmwareArchive::Failure::Open:
            text = QString::fromLatin1(texts.openError);
            break;
        case NXFirmwareArchive::Failure::TooLarge:
            text = tr("The %1 firmware image is larger than a device takes.").arg(QLatin1String(texts.name));
            break;
        case NXFirmwareArchive::Failure::Damaged:
            // The list can hold other images besides the damaged one, so the one at fault is found
            // by its kind to get its own check result.
            for (const NXFirmwareArchive::Image& image : outcome.images)
                if (image.kind == outcome.kind)
                    text = tr("The %1 firmware image is damaged: %2")
                               .arg(QLatin1String(texts.name), CheckText(image));
            break;
        default:
            text = QString::fromLatin1(texts.readError);
            break;
        }
        // The log entry is rich text and needs the escaping, while the error display gets the
        // plain text.
        AddLogMessage(Red(tr("Master firmware update refused before anything was sent: %1").arg(text.toHtmlEscaped())));
        DisplayFirmwareUpdateError(text);
        return false;
    }
    QStringList lines;
    for (const NXFirmwareArchive::Image& image : outcome.images)
        lines << ImageLine(QLatin1String(TextsOf(image.kind).name), image);
    // The path goes through encodeName and decodeName because the worker receives it as bytes and
    // decodes it the same way. The question thus shows the name the worker will open, even where a
    // character does not survive the encoding.
    const bool yes = CurrentDialogs().ask(
        this, Question::Warning,
        tr("Upload all firmware of %1 from \"%2\"?").arg(DeviceName(), QFile::decodeName(QFile::encodeName(path))),
        lines.join(QLatin1Char('\n')), QString());
    if (!yes)
        AddLogMessage(tr("Master firmware update cancelled."));
    return yes;
}

bool VRXDeviceNXManager::ConfirmRawImage(const QString& path, const QString& name)
{
    // Turns the name back into a kind using the upload table. A name found in no entry stays OS,
    // so callers must pass one of the table's names.
    Kind kind = Kind::OS;
    for (const auto& upload : kSingleUploads)
        if (QLatin1String(upload.name) == name)
            kind = upload.kind;
    const NXFirmwareArchive::Outcome outcome = NXFirmwareArchive::ReadRawImage(path, kind);
    const QString shownPath = path.toHtmlEscaped();
    switch (outcome.failure) {
    case NXFirmwareArchive::Failure::None:
        break;
    case NXFirmwareArchive::Failure::TooLarge:
        AddLogMessage(Red(tr("%1 firmware upload refused: %2 is larger than a device takes.").arg(name, shownPath)));
        return false;
    case NXFirmwareArchive::Failure::Damaged:
        // Relies on a damaged result still carrying its image, since the check text is taken from
        // it.
        AddLogMessage(Red(tr("%1 firmware upload refused: %2 is damaged: %3")
                              .arg(name, shownPath, CheckText(outcome.images.first()).toHtmlEscaped())));
        return false;
    // Every remaining failure, including a file that cannot be opened, shares this one text.
    default:
        AddLogMessage(Red(tr("%1 firmware upload refused: %2 cannot be read whole or is too short.").arg(name, shownPath)));
        return false;
    }
    const bool yes = CurrentDialogs().ask(
        this, Question::Warning,
        tr("Upload the %1 firmware image \"%2\" to %3?").arg(name, QFile::decodeName(QFile::encodeName(path)), DeviceName()),
        ImageLine(name, outcome.images.first()), QString());
    if (!yes)
        AddLogMessage(tr("%1 firmware upload cancelled.").arg(name));
    return yes;
}

void VRXDeviceNXManager::QueueRawImage(uint32_t command, const QString& name)
{
    QString path;
    // The order matters: a cancelled dialog leaves the path empty, and the short circuit then
    // keeps ConfirmRawImage from trying to read it.
    if (GetRawBinaryFileName(path) && ConfirmRawImage(path, name))
        QueuePathCommand(command, path);
}

// In this slot and the three after it, the command and the name must mean the same image. The name
// decides which checks the file must pass here, and the command decides which upload the worker
// runs.
void VRXDeviceNXManager::UploadFPGAFirmwareFile()
{
    QueueRawImage(UploadFPGAFirmwareCommand, QStringLiteral("FPGA"));
}

void VRXDeviceNXManager::UploadOSFirmwareFile()
{
    QueueRawImage(UploadOSFirmwareCommand, QStringLiteral("OS"));
}

void VRXDeviceNXManager::UploadRTPFirmwareFile()
{
    QueueRawImage(UploadRealtimeApplicationCommand, QStringLiteral("RTP"));
}

void VRXDeviceNXManager::UploadFPGA2FirmwareFile()
{
    QueueRawImage(UploadSecondaryFPGAFirmwareCommand, QStringLiteral("FPGA2"));
}

// ---- the uploads (worker thread) ----

bool VRXDeviceNXManager::WaitForFirmware(int limitSeconds)
{
    // Only a status that arrived after the upload returned tells that the
    // device finished writing.
    const uint32_t seen = _statusCount.load();
    // Counts whole seconds of pauses, not clock time, so time spent outside the pauses is not
    // included.
    int elapsed = 0;
    bool finished = false;
    while (true) {
        // A pause that reports false ends the wait at once, and the image counts as not finished.
        if (!PauseWorker(std::chrono::milliseconds(kWaitStepMs)))
            return false;
        // Integer division, so kWaitStepMs must be a multiple of 1000. A step of 1000 adds 1, but
        // a step of 500 would add 0 and the limit would never be reached.
        elapsed += kWaitStepMs / 1000;
        // Both parts are needed: the progress flag alone could still be the one from before the
        // device began writing, and a new status alone may report that writing goes on.
        if (_statusCount.load() != seen && !_firmwareUpdateInProgress.load()) {
            finished = true;
            break;
        }
        if (elapsed >= limitSeconds)
            break;
    }
    // Finishing is not enough: no failure may have been flagged, the firmware must be running, and
    // time must be left. With a limit of 26, a finish noticed at 25 passes and one noticed at 26
    // does not.
    return finished && !_firmwareFailed.load() && firmwareRunning() && elapsed < limitSeconds;
}

bool VRXDeviceNXManager::UploadSingleImage(const ImageUpload& upload, const char* path)
{
    Uploading busy(_firmwareUploading);
    // Cleared before the upload starts, because WaitForFirmware reads it at the end and a failure
    // left from an earlier upload would spoil this one.
    _firmwareFailed.store(false);
    const QString name = QLatin1String(upload.name);
    const bool secondary = upload.kind == Kind::SecondaryFPGA;
    emit FirmwareUpdateStarted(GetCurrentTimeMs(), ulong(upload.durationSeconds));
    LogLine(tr("Started %1 firmware file parsing and upload...").arg(name));

    VRX_Return result;
    // The file may have changed since the user confirmed it, so the earlier check does not count
    // here. From here on, file failures and device answers both end up in result, and one piece of
    // code below reports them.
    const NXFirmwareArchive::Outcome outcome = NXFirmwareArchive::ReadRawImage(QFile::decodeName(path), upload.kind);
    if (outcome.failure == NXFirmwareArchive::Failure::Damaged) {
        // What a device answers for the same damage.
        result.error = HwLink::FirmwareImageCheckCode(outcome.images.first().check);
        result.message = HwLink::FirmwareImageCheckText(outcome.images.first().check);
    } else if (outcome.failure != NXFirmwareArchive::Failure::None) {
        // Files that cannot be opened, are cut short or are too large are not told apart here; all
        // become the same error code.
        result.error = HwLink::VRX_FILE_ERROR;
    } else {
        const NXFirmwareArchive::Image& image = outcome.images.first();
        // The structure takes a non-const pointer, hence the cast. The bytes belong to outcome,
        // which lives until this method returns and so outlasts the upload call.
        const HwLink::FirmwareUpdate update{uint32_t(image.bytes.size()), const_cast<char*>(image.bytes.constData())};
        (_nx->*upload.upload)(update, &result);
    }

    bool ok = false;
    // Decided by result.error alone, which also covers the two file failures above, where no
    // upload was called.
    if (result.error != HwLink::VRX_SUCCESS) {
        if (secondary)
            LogCommandResult(result, "FPGA2 firmware upload");
        else
            LogLine(tr("%1 firmware upload error: %2").arg(name).arg(int(result.error)));
    } else if (WaitForFirmware(upload.limitSeconds)) {
        LogLine(tr("%1 firmware upload complete.  Please reboot the device for changes to take effect.").arg(name));
        ok = true;
    } else {
        LogLine(tr("%1 firmware upload error.").arg(name));
    }
    // Reached on every path after FirmwareUpdateStarted, so each start of a single upload is
    // paired with an end.
    emit FirmwareUpdateEnded();
    return ok;
}

// This and the three methods after it run on the worker with the path queued by the matching slot.
// They differ only in the table entry they choose.
bool VRXDeviceNXManager::UploadFPGAFirmware(const char* path)
{
    return UploadSingleImage(*SingleUpload(Kind::FPGA), path);
}

bool VRXDeviceNXManager::UploadOSFirmware(const char* path)
{
    return UploadSingleImage(*SingleUpload(Kind::OS), path);
}

bool VRXDeviceNXManager::UploadRealtimeApplication(const char* path)
{
    return UploadSingleImage(*SingleUpload(Kind::RTP), path);
}

bool VRXDeviceNXManager::UploadSecondaryFPGAFirmware(const char* path)
{
    return UploadSingleImage(*SingleUpload(Kind::SecondaryFPGA), path);
}

bool VRXDeviceNXManager::UploadMasterFirmware(const char* path)
{
    Uploading busy(_firmwareUploading);
    // Cleared once for the whole archive, not per image: a failure flagged during one image also
    // fails the waits that follow.
    _firmwareFailed.store(false);
    emit FirmwareUpdateStarted(GetCurrentTimeMs(), ulong(kMasterDurationSeconds));
    LogLine(tr("Started master firmware file parsing and upload..."));

    const NXFirmwareArchive::Outcome outcome =
        NXFirmwareArchive::ReadArchive(QFile::decodeName(path), int(device()->deviceType()));
    if (outcome.failure != NXFirmwareArchive::Failure::None) {
        const MasterTexts texts = TextsOf(outcome.kind);
        // Each case reports twice: the signal carries a text naming the image, and the log gets a
        // line about the master update. No image has been sent yet, so the device is unchanged.
        switch (outcome.failure) {
        case NXFirmwareArchive::Failure::Open:
            emit FirmwareUpdateError(QString::fromLatin1(texts.openError));
            LogLine(tr("Master firmware update error: error opening file."));
            break;
        case NXFirmwareArchive::Failure::Damaged: {
            QString text;
            for (const NXFirmwareArchive::Image& image : outcome.images)
                if (image.kind == outcome.kind)
                    text = tr("The %1 firmware image is damaged: %2").arg(QLatin1String(texts.name), CheckText(image));
            emit FirmwareUpdateError(text);
            LogLine(Red(tr("Master firmware update error: %1").arg(text.toHtmlEscaped())));
            break;
        }
        default:
            // Unreadable, too short, or larger than a device takes.
            emit FirmwareUpdateError(QString::fromLatin1(texts.readError));
            LogLine(tr("Master firmware update error: error reading file."));
            break;
        }
        return false;
    }

    bool ok = true;
    // The images go out strictly one at a time in the archive reader's order, and the next one
    // starts only after the wait for the one before has succeeded.
    for (const NXFirmwareArchive::Image& image : outcome.images) {
        const MasterTexts texts = TextsOf(image.kind);
        // A page told to stop starts no further image.
        if (stopping()) {
            // Stopping between images counts as a failure, since the device may now hold only part
            // of the update; the closing messages below then say so.
            ok = false;
            break;
        }
        LogLine(QString::fromLatin1(texts.started));
        VRX_Return result;
        const HwLink::FirmwareUpdate update{uint32_t(image.bytes.size()), const_cast<char*>(image.bytes.constData())};
        // The returned value matters even when result.error reports success: the branch with the
        // finished wait leaves ok alone, so a false from the upload still ends the update.
        ok = (_nx->*UploadOf(image.kind))(update, &result);
        if (result.error != HwLink::VRX_SUCCESS) {
            // After an error there is no wait, and the verdict of LogCommandResult replaces the
            // one from the upload call.
            ok = LogCommandResult(result, texts.resultName);
        } else if (WaitForFirmware(texts.limitSeconds)) {
            LogLine(QString::fromLatin1(texts.complete));
        } else {
            LogLine(tr("%1 firmware upload error.").arg(QLatin1String(texts.name)));
            ok = false;
        }
        // The first failure ends the loop. If the second of four images fails, the third and
        // fourth are not sent.
        if (!ok)
            break;
    }
    if (ok) {
        LogLine(tr("Master firmware upload complete.  Please reboot the device for changes to take effect."));
        emit FirmwareUpdateEnded();
        return true;
    }
    const QString failure =
        tr("Master firmware upload FAILURE.  Please try again.  Rebooting the device is not recommended.");
    LogLine(failure);
    // The error goes out before the end signal, so listeners learn of the failure before they are
    // told that the update is over.
    emit FirmwareUpdateError(failure);
    emit FirmwareUpdateEnded();
    return false;
}

} // namespace Tracebench
