#pragma once

#include <QObject>
#include <QSettings>
#include <QSharedPointer>
#include <QString>

#include <memory>

namespace PlotKit {

class VRXApplicationSettingsPrivate;

// Holder of one QSettings object, either a given file or the organisation and
// application names under a given folder, in INI or in the "xui" XML format.
class VRXApplicationSettings : public QObject
{
    Q_OBJECT
public:
    VRXApplicationSettings(QObject* parent, const QString& path, bool useApplicationNames,
                           bool xmlFormat);
    ~VRXApplicationSettings() override;

    QSharedPointer<QSettings> getSettings() const;

    bool readBool(const char* key) const;
    int readInt(const char* key) const;
    void writeBool(const char* key, bool value);
    void writeInt(const char* key, int value);

    // The process-wide code of the "xui" format; registers it on first use.
    static QSettings::Format xmlSettingsFormat();

private:
    std::unique_ptr<VRXApplicationSettingsPrivate> d;
};

} // namespace PlotKit
