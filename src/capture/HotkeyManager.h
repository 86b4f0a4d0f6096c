#pragma once

#include "core/BackgroundService.h"
#include "platform/GlobalHotkeys.h"

#include <QObject>
#include <QStringList>
#include <array>

class AppState;

// The twelve Control+Option (Control+Alt) hotkeys: registers them with the platform and
// turns each press into its action on the shared state.
class HotkeyManager final : public QObject, public BackgroundService {
    Q_OBJECT
    // Per hotkey id (index id - 1): empty while the combination works, else why not.
    Q_PROPERTY(QStringList unavailableReasons READ unavailableReasons NOTIFY registrationsChanged)
public:
    struct Row {
        int id;
        quint32 virtualKeyCode; // US-ANSI position, as macOS names it
        const char *description;
    };
    static const std::array<Row, 12> &table();

    struct Registration {
        bool registered = false;
        QString reason; // why not, when not registered
    };

    HotkeyManager(AppState &state, GlobalHotkeys &keys, QObject *parent = nullptr);
    ~HotkeyManager() override;

    // The process-wide instance on the platform's hotkeys.
    static HotkeyManager *shared();

    // Always begins with stopListening(), so a second call leaves one registration each.
    void startListening();
    void stopListening();
    // The action of one table row; ids outside 1...12 are ignored.
    void handleHotkey(int id);

    Registration registration(int id) const;
    QStringList unavailableReasons() const;

    void start() override { startListening(); }
    void stop() override { stopListening(); }

Q_SIGNALS:
    void registrationsChanged();

private:
    void setRegistration(int id, Registration registration);
    void setAllRegistrations(const QString &reason);
    void openPhoneCompanion();

    AppState &m_state;
    GlobalHotkeys &m_keys;
    std::array<Registration, 12> m_registrations;
};
