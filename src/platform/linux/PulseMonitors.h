#pragma once

#include "platform/AudioInput.h"

#include <QObject>
#include <functional>
#include <memory>

// The sound server's monitors of its outputs (what the speakers play), which Qt
// Multimedia 6.4 leaves out of its input list, read through PulseAudio's own client
// library (PipeWire's pulse server speaks it too).
namespace PulseMonitors {

struct Client;

// The monitors the sound server offers now; none without a server.
QList<AudioInputDevice> list();

// Records one monitor as 16 kHz mono signed 16-bit samples on the client library's
// thread; samples and a failure arrive on `context`'s thread.
class Recording {
public:
    Recording(QObject *context, std::function<void(QByteArray)> captured,
              std::function<void(QString)> failed);
    ~Recording();
    Recording(const Recording &) = delete;
    Recording &operator=(const Recording &) = delete;

    // Connects to the monitor `source`; on failure, a short description.
    std::optional<QString> start(const QString &source);

private:
    std::unique_ptr<Client> m_connection;
    QObject *m_context;
    std::function<void(QByteArray)> m_captured;
    std::function<void(QString)> m_failed;
};

} // namespace PulseMonitors
