#pragma once

#include <QMetaType>
#include <QString>
#include <QUuid>

// A named topic context offered as a one-tap chip.
struct ContextPreset {
    Q_GADGET
    Q_PROPERTY(QUuid id MEMBER id CONSTANT)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString context MEMBER context CONSTANT)
public:
    QUuid id = QUuid::createUuid();
    QString title;
    QString context;
};
