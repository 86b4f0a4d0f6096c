/*
 * Registers Control+Alt hotkeys by grabbing keys on the root window and turns their presses into
 * activated signals. start() drops earlier grabs, works out which lock modifiers to tolerate,
 * installs the event filter and then grabs the keys; nativeEventFilter() matches events against
 * the grabs that succeeded. The lock variants must stay unchanged between grabbing and ungrabbing,
 * since stop() releases exactly the combinations they describe.
 */
#include "X11GlobalHotkeys.h"

#include "UsKeyPositions.h"
#include "X11Connection.h"

#include <QCoreApplication>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xkbcommon/xkbcommon-x11.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

constexpr uint16_t kModifiers = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1; // Control + Alt
// The X protocol's error code for a key combination that another client has already grabbed.
constexpr int kBadAccess = 10;

// Owns replies and errors that xcb allocated with malloc, which the caller must release with free.
template <class T> using CPtr = std::unique_ptr<T, decltype(&free)>;

// The modifier bit NumLock sets on this server (Mod2 nearly everywhere); 0 if none.
uint16_t numLockMask(xcb_connection_t *c)
{
    CPtr<xcb_get_modifier_mapping_reply_t> mapping(
        xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr), &free);
    if (!mapping) return 0;
    std::unique_ptr<xcb_key_symbols_t, decltype(&xcb_key_symbols_free)> symbols(
        xcb_key_symbols_alloc(c), &xcb_key_symbols_free);
    CPtr<xcb_keycode_t> numLock(xcb_key_symbols_get_keycode(symbols.get(), 0xff7f /* Num_Lock */),
                                &free);
    if (!numLock) return 0;
    const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(mapping.get());
    const int perModifier = mapping->keycodes_per_modifier;
    // The mapping is a flat table of eight rows, one per modifier from Shift to Mod5, with
    // perModifier keycodes in each. With 4 keycodes per modifier, a match at index 17 lies in row
    // 4, so the result is 1 << 4 = 16, which is Mod2.
    for (int modifier = 0; modifier < 8; ++modifier)
        for (int i = 0; i < perModifier; ++i)
            for (const xcb_keycode_t *k = numLock.get(); *k != XCB_NO_SYMBOL; ++k)
                if (codes[modifier * perModifier + i] == *k) return uint16_t(1u << modifier);
    return 0;
}

// The server's keycodes for the key positions, whatever layout is loaded.
class ServerKeymap {
public:
    explicit ServerKeymap(xcb_connection_t *c)
        : m_context(xkb_context_new(XKB_CONTEXT_NO_FLAGS), &xkb_context_unref),
          m_keymap(nullptr, &xkb_keymap_unref)
    {
        if (!m_context) return;
        xkb_x11_setup_xkb_extension(c, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                    XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr,
                                    nullptr);
        const int32_t device = xkb_x11_get_core_keyboard_device_id(c);
        if (device >= 0)
            m_keymap.reset(xkb_x11_keymap_new_from_device(m_context.get(), c, device,
                                                          XKB_KEYMAP_COMPILE_NO_FLAGS));
    }

    // 0 when the keyboard has no key at that position (or no X keycode for it).
    uint8_t keycode(const char *xkbKeyName) const
    {
        if (!m_keymap) return 0;
        const xkb_keycode_t code = xkb_keymap_key_by_name(m_keymap.get(), xkbKeyName);
        // Core X keycodes are 8 bits wide, so a key that the keymap numbers above 255 cannot be
        // grabbed and counts as absent.
        return code == XKB_KEYCODE_INVALID || code > 255 ? 0 : uint8_t(code);
    }

private:
    std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> m_context;
    std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> m_keymap;
};

} // namespace

X11GlobalHotkeys::X11GlobalHotkeys(QObject *parent) : GlobalHotkeys(parent) {}

X11GlobalHotkeys::~X11GlobalHotkeys()
{
    stop();
}

void X11GlobalHotkeys::start(const QList<Hotkey> &hotkeys)
{
    stop();
    xcb_connection_t *c = X11Connection::get();
    if (!c) {
        Q_EMIT handlerFailed(-1, u"This session has no X11 display"_s);
        return;
    }
    m_connection = c;
    m_root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const uint16_t numLock = numLockMask(c);
    // A grab matches only one exact modifier state, so each hotkey is grabbed once per combination
    // of locks. With NumLock on Mod2 the variants are 0, 2, 16 and 18; with no NumLock modifier,
    // just 0 and 2.
    m_lockVariants = {0, XCB_MOD_MASK_LOCK};
    if (numLock)
        m_lockVariants.insert(m_lockVariants.end(),
                              {numLock, uint16_t(numLock | XCB_MOD_MASK_LOCK)});
    QCoreApplication::instance()->installNativeEventFilter(this);
    m_filtering = true;
    grabAll(c, hotkeys);
}

void X11GlobalHotkeys::grabAll(xcb_connection_t *c, const QList<Hotkey> &hotkeys)
{
    const ServerKeymap keymap(c);
    struct Pending {
        const Hotkey *hotkey;
        uint8_t keycode;
        std::vector<xcb_void_cookie_t> cookies;
    };
    // The grabs for all hotkeys are sent before the first result is checked, so they do not each
    // wait for the server in turn.
    std::vector<Pending> pending;
    for (const Hotkey &hotkey : hotkeys) {
        const UsKeyPosition *position = findUsKeyPosition(hotkey.virtualKeyCode);
        const uint8_t keycode = position ? keymap.keycode(position->xkbKeyName) : 0;
        if (!keycode) {
            Q_EMIT registrationFailed(hotkey.id, 0, u"This keyboard has no such key"_s);
            continue;
        }
        Pending p{&hotkey, keycode, {}};
        // owner_events off: the press is reported on the root window even while one of
        // our own windows has the keyboard.
        for (const uint16_t locks : m_lockVariants)
            p.cookies.push_back(xcb_grab_key_checked(c, 0, m_root, kModifiers | locks, keycode,
                                                     XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        pending.push_back(std::move(p));
    }
    for (Pending &p : pending) {
        int status = 0;
        // The first error code is the one reported, but the remaining cookies are still checked so
        // that their errors are collected here too.
        for (const xcb_void_cookie_t cookie : p.cookies) {
            CPtr<xcb_generic_error_t> error(xcb_request_check(c, cookie), &free);
            if (error && !status) status = error->error_code;
        }
        if (status) {
            // Another client holds some variant: release the ones we got, so the key
            // fails as a whole.
            for (const uint16_t locks : m_lockVariants)
                xcb_ungrab_key(c, p.keycode, m_root, kModifiers | locks);
            Q_EMIT registrationFailed(p.hotkey->id, status,
                                      status == kBadAccess
                                          ? u"Another application already uses this combination"_s
                                          : u"The X server refused the key grab"_s);
            continue;
        }
        // Only a hotkey with all its lock variants granted gets this far, so stop() and the event
        // filter see no partial grabs.
        m_grabs.push_back({p.hotkey->id, p.keycode});
        Q_EMIT registered(p.hotkey->id);
    }
    xcb_flush(c);
}

void X11GlobalHotkeys::stop()
{
    if (m_connection) {
        for (const Grab &grab : m_grabs)
            for (const uint16_t locks : m_lockVariants)
                xcb_ungrab_key(m_connection, grab.keycode, m_root, kModifiers | locks);
        xcb_flush(m_connection);
    }
    m_grabs.clear();
    m_connection = nullptr;
    // The application object may already be gone when the destructor gets here.
    if (m_filtering && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
    m_filtering = false;
}

bool X11GlobalHotkeys::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t") return false;
    auto *event = static_cast<xcb_generic_event_t *>(message);
    const uint8_t type = event->response_type & 0x7f;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return false;
    // Press and release have the same layout.
    auto *key = reinterpret_cast<xcb_key_press_event_t *>(event);
    // Ordinary key events sent to our own windows carry a different event window and pass through
    // to Qt.
    if (key->event != m_root) return false;
    uint16_t locks = 0;
    for (const uint16_t variant : m_lockVariants)
        locks |= variant;
    // The low eight bits hold the modifiers; pointer buttons and the layout group lie above them.
    // Lock bits are removed before comparing: Control+Alt with NumLock on Mod2 is 4 + 8 + 16 = 28,
    // and without the 16 it is 12, which equals kModifiers.
    if ((key->state & ~locks & 0xff) != kModifiers) return false;
    for (const Grab &grab : m_grabs) {
        if (grab.keycode != key->detail) continue;
        // The release is consumed without a signal, so Qt does not see half of a key stroke.
        if (type == XCB_KEY_PRESS) Q_EMIT activated(grab.id);
        return true;
    }
    return false;
}
