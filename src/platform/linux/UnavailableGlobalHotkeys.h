#pragma once

#include "platform/GlobalHotkeys.h"

// A session with no way to register global hotkeys: every start says why.
class UnavailableGlobalHotkeys final : public GlobalHotkeys {
    Q_OBJECT
public:
    explicit UnavailableGlobalHotkeys(QString reason, QObject *parent = nullptr)
        : GlobalHotkeys(parent), m_reason(std::move(reason))
    {
    }

    void start(const QList<Hotkey> &) override { Q_EMIT handlerFailed(-1, m_reason); }
    void stop() override {}

private:
    QString m_reason;
};
