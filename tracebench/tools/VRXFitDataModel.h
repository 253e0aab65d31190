// Beam positions in millimetres computed from the samples of a strip or pad
// detector, one column per position, row by row: column 0 is the source's
// time, columns 1 .. count the positions, rows the source's rows. Every
// position is computed when a view asks for it; nothing is stored.
//
// Fit modes: 0 cuts the source's channels into count equal strip profiles,
// each fitted with the Gaussian regression; 1 fits two crossed planes of 32
// strips (X in source columns 1-32, Y in 65-96) at 2 mm; 2 analyses the 120
// pads of the 12 x 12 pixel detector in source columns 1-128.
#pragma once

#include "tools/ColumnBlockProxyModel.h"

#include "fit/ProfileFits.h"

#include <QVector>

#include <bitset>
#include <memory>
#include <vector>

namespace PlotKit {
namespace Units {
class MeasurementUnit;
class mm;
} // namespace Units
} // namespace PlotKit

namespace Tracebench {

class VRXFitDataModel : public ColumnBlockProxyModel
{
    Q_OBJECT

public:
    static const int kMaxShownColumns = 256;

    explicit VRXFitDataModel(int count, QObject* parent = nullptr);
    ~VRXFitDataModel() override;

    // The next read uses the mode.
    void SetFitMode(int mode) { m_fitMode = mode; }
    int fitMode() const { return m_fitMode; }
    int positionCount() const { return blockCount(); }
    PlotKit::RegressionSettings<double> regressionSettings() const { return m_settings; }
    bool invertX() const { return m_invertX; }
    bool invertY() const { return m_invertY; }
    bool invert() const { return m_invert; }
    bool thresholdEnabled() const { return m_thresholdEnabled; }
    double threshold() const { return m_threshold; }
    double discriminator() const { return m_discriminator; }
    bool bufferedIntervalEnabled() const { return m_bufferedIntervalEnabled; }
    double bufferedInterval() const { return m_bufferedInterval; }
    double mmPerStrip() const { return m_mmPerStrip; }

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    // Saving and clearing reach the source: its samples are saved, not the
    // positions.
    double PlotWidthHint() const override;
    const PlotKit::Units::MeasurementUnit* units() const override;
    // NaN where a fit or analysis fails, or where the source lacks the
    // channels the mode reads.
    double doubleData(int row, int column) const override;

signals:
    // For views that follow a unit change; the model itself never emits it.
    void unitsChanged(const PlotKit::Units::MeasurementUnit* units);

public slots:
    void on_checkBox_invertX_toggled(bool on) { m_invertX = on; }
    void on_checkBox_invertY_toggled(bool on) { m_invertY = on; }
    void on_checkBox_invert_toggled(bool on) { m_invert = on; }
    void on_checkBox_threshold_toggled(bool on) { m_thresholdEnabled = on; }
    void on_threshold_QScienceSpinBox_valueChanged(double value) { m_threshold = value; }
    void on_discriminator_QScienceSpinBox_valueChanged(double value) { m_discriminator = value; }
    // options as the statistics page sends them: fraction, half window,
    // minimum peak, sum threshold and the weight exponent; fewer than four
    // values restore the defaults. The samples stay: the positions follow
    // the new settings at the next read.
    void SetRegressionOptions(bool enabled, QVector<double> options, int peaks);
    void set_buffered_interval(bool enabled, double interval);
    void on_mmPerStrip_valueChanged(double value) { m_mmPerStrip = value; }

protected:
    void sourceCellsChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                            const QVector<int>& roles) override;

private:
    int sourceChannels() const;
    // The n source values of row from column first on, into the scratch buffer.
    double* readProfile(int row, int first, int n) const;
    // Fitted mean of the n values, in strips from the first; NaN on failure.
    double regressionMean(double* values, int n) const;
    double stripPosition(int row, int column) const;
    double planePosition(int row, int column) const;
    double padPosition(int row, int column) const;

    PlotKit::RegressionSettings<double> m_settings;
    std::bitset<kMaxShownColumns> m_shown;
    bool m_invertX = false;
    bool m_invertY = false;
    bool m_invert = false;
    bool m_thresholdEnabled = false;
    double m_discriminator = 0.0;
    double m_threshold = 0.0;
    bool m_bufferedIntervalEnabled = false;
    double m_bufferedInterval = 1.0;
    int m_fitMode = 0;
    double m_mmPerStrip = 2.0;

    std::unique_ptr<PlotKit::Units::mm> m_units;
    // Reused by every read: a refresh reads hundreds of profiles.
    mutable std::vector<double> m_profile;
};

} // namespace Tracebench
