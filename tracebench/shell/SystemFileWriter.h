// The system file as the shell writes it: the computer's RPC host and every
// top-level object with, as deep as asked, their loops and the boards on the
// loops. Building the document reads the system and belongs on the thread
// that changes it (the GUI thread); writing the bytes may run anywhere.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace HwLink {
class VRXSystem;
}

namespace Tracebench {

// depth 0: everything; 1 (or below 0): top-level objects only; 2: with their
// loops; 3 or more: with the boards as well. Objects played by this process
// always keep their loops and boards: nothing else could find them again.
QByteArray BuildSystemDocument(const HwLink::VRXSystem& system, int depth);

// Replaces the file as a whole or not at all: false (with the reason in
// error) when it cannot be written, the old file then stays as it was. A
// file whose permissions allow no writing is never replaced.
bool WriteSystemDocument(const QString& path, const QByteArray& document, QString* error = nullptr);

// Copies an existing file to the first free name of "<path>.bak",
// "<path>.bak.1", ...; the name used goes to backupPath. True when there was
// nothing to copy.
bool KeepBackupCopy(const QString& path, QString* backupPath = nullptr, QString* error = nullptr);

// Keeps the file as it is now as its one previous version: a copy under
// the first of "<path>.bak", "<path>.bak.1", ... that is free or holds an
// earlier previous version (a system document not named in keep). Copies
// of files that did not load are meant to be in keep, or to be no system
// document; they are never replaced. True when there was nothing to copy.
bool KeepPreviousFile(const QString& path, const QStringList& keep = QStringList(), QString* error = nullptr);

} // namespace Tracebench
