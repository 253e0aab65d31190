#pragma once

#include <QValidator>

namespace PlotKit {

// Dotted IPv4 addresses, accepted while being typed.
class IPv4Validator : public QValidator
{
    Q_OBJECT
public:
    explicit IPv4Validator(QObject* parent = nullptr);
    ~IPv4Validator() override;

    State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;
};

} // namespace PlotKit
