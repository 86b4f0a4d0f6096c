#pragma once

#include "platform/GlobalHotkeys.h"

#include <QAbstractNativeEventFilter>
#include <cstdint>
#include <vector>

struct xcb_connection_t;

// Passive key grabs on the root window. The events arrive on the application's own X11
// connection and are picked out by a native event filter, on the main thread.
class X11GlobalHotkeys final : public GlobalHotkeys, private QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit X11GlobalHotkeys(QObject *parent = nullptr);
    ~X11GlobalHotkeys() override;

    void start(const QList<Hotkey> &hotkeys) override;
    void stop() override;

private:
    struct Grab {
        int id;
        uint8_t keycode;
    };

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;
    void grabAll(xcb_connection_t *c, const QList<Hotkey> &hotkeys);

    xcb_connection_t *m_connection = nullptr;
    uint32_t m_root = 0;
    // Lock modifiers (NumLock, CapsLock) that must not stop a combination from matching.
    std::vector<uint16_t> m_lockVariants;
    std::vector<Grab> m_grabs;
    bool m_filtering = false;
};
