/*
 * Hands a fixed table of key combinations to the platform, tracks which of them work, and maps
 * each press to an action. The platform answers through signals, which update one registration
 * slot or all of them; the interface learns of it through registrationsChanged. Presses arrive by
 * id and go through handleHotkey(). The slot for click-through is also mirrored into the shared
 * state, so every change of a slot has to pass through the two setters.
 */
#include "HotkeyManager.h"

#include "core/AppDelegate.h"
#include "core/AppState.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QUrl>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// The registration that setRegistration() reports to the shared state, as the hotkey way out of
// click-through.
constexpr int kClickThroughId = 7;
const QString kNotListening = u"Hotkeys are not listening"_s;
const QString kWaiting = u"Waiting for the desktop to confirm it"_s;

void log(const QString &line)
{
    // Flushed after each line, so the output appears at once even when stdout is a pipe or a file.
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

const std::array<HotkeyManager::Row, 12> &HotkeyManager::table()
{
    // Ids must run from 1 to 12 without gaps: registrations are stored at index id - 1, and
    // handleHotkey() switches on the same numbers. Two actions have two keys each, 3 and 4 for the
    // snip, 11 and 12 for quitting.
    static constexpr std::array<Row, 12> rows{{
        {1, 4, "Show or hide the HUD"},
        {2, 40, "Clear the conversation"},
        {3, 7, "Region snip"},
        {4, 1, "Region snip"},
        {5, 9, "Start or stop voice listening"},
        {6, 13, "Open the phone companion"},
        {7, 34, "Toggle mouse click-through"},
        {8, 126, "Raise the HUD's opacity"},
        {9, 125, "Lower the HUD's opacity"},
        {10, 43, "Open settings"},
        {11, 12, "Quit Merrow AI"},
        {12, 53, "Quit Merrow AI"},
    }};
    return rows;
}

HotkeyManager::HotkeyManager(AppState &state, GlobalHotkeys &keys, QObject *parent)
    : QObject(parent), m_state(state), m_keys(keys)
{
    // Gives each slot a reason from the start, so unavailableReasons() has text to show before the
    // first startListening().
    m_registrations.fill({false, kNotListening});
    // A failed handler affects every combination, so its reason replaces all entries, unlike
    // registrationFailed below, which touches one.
    connect(
        &m_keys, &GlobalHotkeys::handlerFailed, this, [this](int status, const QString &reason) {
            log(u"❌ [HotkeyManager] Failed to install global hotkey handler: %1 (%2)"_s.arg(status)
                    .arg(reason));
            setAllRegistrations(reason);
        });
    connect(&m_keys, &GlobalHotkeys::registered, this, [this](int id) {
        setRegistration(id, {true, {}});
    });
    connect(&m_keys, &GlobalHotkeys::registrationFailed, this,
            [this](int id, int status, const QString &reason) {
                log(u"⚠️ [HotkeyManager] Failed to register hotkey id %1: %2"_s.arg(id).arg(
                    status));
                setRegistration(id, {false, reason});
            });
    connect(&m_keys, &GlobalHotkeys::allReleased, this, [this](const QString &reason) {
        log(u"⚠️ [HotkeyManager] The desktop released the hotkeys: %1"_s.arg(reason));
        setAllRegistrations(reason);
    });
    // The action runs after the platform's event handling has returned.
    connect(&m_keys, &GlobalHotkeys::activated, this, &HotkeyManager::handleHotkey,
            Qt::QueuedConnection);
}

HotkeyManager::~HotkeyManager() = default;

HotkeyManager *HotkeyManager::shared()
{
    // Created on the first call and never deleted, so its destructor does not run at exit.
    static HotkeyManager *instance =
        new HotkeyManager(*AppState::shared(), GlobalHotkeys::platform());
    return instance;
}

void HotkeyManager::startListening()
{
    stopListening();
    QList<GlobalHotkeys::Hotkey> hotkeys;
    for (const Row &row : table())
        hotkeys.append({row.id, row.virtualKeyCode, QString::fromUtf8(row.description)});
    // Set before start(): if the platform answers during that call, setting it afterwards would
    // overwrite the answers.
    setAllRegistrations(kWaiting);
    m_keys.start(hotkeys);
}

void HotkeyManager::stopListening()
{
    m_keys.stop();
    // Comes after stop(), so this reason stands even if stopping makes the platform report
    // something itself.
    setAllRegistrations(kNotListening);
}

void HotkeyManager::handleHotkey(int id)
{
    switch (id) {
    case 1:
        m_state.toggleOverlayVisibility();
        break;
    case 2:
        m_state.clearAll();
        break;
    case 3:
    case 4:
        m_state.triggerSnipping();
        break;
    case 5:
        m_state.toggleVoiceListening();
        break;
    case 6:
        openPhoneCompanion();
        break;
    case 7:
        m_state.toggleClickThrough();
        break;
    case 8:
        m_state.adjustOpacity(0.1);
        break;
    case 9:
        m_state.adjustOpacity(-0.1);
        break;
    case 10:
        // Without a delegate instance there is nothing to open the settings, and the press does
        // nothing.
        if (AppDelegate *delegate = AppDelegate::instance()) delegate->showSettings();
        break;
    case 11:
    case 12:
        QCoreApplication::quit();
        break;
    default:
        break;
    }
}

void HotkeyManager::openPhoneCompanion()
{
    const QUrl url(m_state.pairingLink(), QUrl::StrictMode);
    // Only a web address goes to the browser; another scheme would start another program.
    const QString scheme = url.scheme();
    // An empty pairing link parses to an invalid URL, so the press is ignored. QUrl lowercases the
    // scheme, so "HTTPS" passes the comparison.
    if (!url.isValid() || (scheme != u"http"_s && scheme != u"https"_s)) return;
    QDesktopServices::openUrl(url);
}

HotkeyManager::Registration HotkeyManager::registration(int id) const
{
    if (id < 1 || id > int(m_registrations.size())) return {false, u"No such hotkey"_s};
    // Ids count from 1 and slots from 0: id 12 reads slot 11.
    return m_registrations[size_t(id - 1)];
}

QStringList HotkeyManager::unavailableReasons() const
{
    QStringList reasons;
    // Adds an entry for working hotkeys too, since readers find a hotkey by its position.
    for (const Registration &r : m_registrations)
        reasons.append(r.registered ? QString() : r.reason);
    return reasons;
}

void HotkeyManager::setRegistration(int id, Registration registration)
{
    if (id < 1 || id > int(m_registrations.size())) return;
    m_registrations[size_t(id - 1)] = std::move(registration);
    // The argument has been moved from by now, so the flag is read back from the array.
    if (id == kClickThroughId)
        m_state.setHasClickThroughExit(m_registrations[size_t(id - 1)].registered);
    Q_EMIT registrationsChanged();
}

void HotkeyManager::setAllRegistrations(const QString &reason)
{
    m_registrations.fill({false, reason});
    // The click-through hotkey is among those lost, so the state must not go on counting on it.
    m_state.setHasClickThroughExit(false);
    Q_EMIT registrationsChanged();
}
