/*
 * Wraps each platform input device in a map QML can read, behind a fixed entry for the system
 * default, keeping nothing between calls.
 */
#include "AudioInputChoices.h"

#include "platform/AudioInput.h"

using namespace Qt::StringLiterals;

QVariantList AudioInputChoices::devices() const
{
    QVariantList list{QVariantMap{{u"id"_s, QString()}, {u"description"_s, u"System default"_s}}};
    for (const AudioInputDevice &device : AudioInput::platform().devices())
        list.append(QVariantMap{{u"id"_s, device.id}, {u"description"_s, device.description}});
    return list;
}
