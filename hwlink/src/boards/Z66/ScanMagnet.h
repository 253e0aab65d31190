// The calibration of a scan magnet: a gain and an offset, read from a
// "scanmagnet" element, that turn a position into the magnet's setting.
#pragma once

class XMLNode;

namespace HwLink {

class ScanMagnet {
public:
    ScanMagnet(double gain, double offset);

    // sqrt(y) * gain * (offset + x).
    double calibratePosition(double x, double y) const;

    double gain() const { return _gain; }
    double offset() const { return _offset; }

    // A "scanmagnet" element with a "name" attribute and "gain" and
    // "offset" children whose texts are numbers; null for anything else.
    static ScanMagnet* CreateFromXML(const XMLNode& element);

private:
    double _gain;
    double _offset;
};

} // namespace HwLink
