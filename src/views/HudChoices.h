#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QVariantList>

// The fixed choices the HUD offers, in display order: the assistant modes, the tabs and
// the one-tap context presets. Each entry is a small map for a Repeater.
class HudChoices : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // [{ mode, title }] in the order of the mode chips.
    Q_PROPERTY(QVariantList modes READ modes CONSTANT)
    // [{ tab, title }] in the order of the tab switch.
    Q_PROPERTY(QVariantList tabs READ tabs CONSTANT)
    // [{ title, context }] of AIModes::quickPresets().
    Q_PROPERTY(QVariantList quickPresets READ quickPresets CONSTANT)
public:
    using QObject::QObject;

    QVariantList modes() const;
    QVariantList tabs() const;
    QVariantList quickPresets() const;
};
