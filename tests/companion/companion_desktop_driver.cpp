// The desktop side of the companion page test: a real AppState on a temporary settings
// file and the real relay client, driven by lines on standard input and reporting what
// reaches the desktop as JSON lines on standard output.
//
// Commands: "stream N" (an answer of N chunks), "answer JSON-STRING" (that answer, in
// pieces), "chat TEXT" (a desktop chat line),
// "quit". Events: ready, chat, typing, overlay, clickThrough, snip, aiQuery, url, streamed.
#include "core/AppState.h"
#include "services/GlobalRelaySyncService.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <cstdio>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
void emitEvent(const QJsonObject &event)
{
    std::printf("%s\n", QJsonDocument(event).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: companion_desktop_driver BACKEND_URL\n");
        return 2;
    }
    const QString apiBase = QString::fromLocal8Bit(argv[1]);
    QTemporaryDir dir;
    QSettings settings(dir.filePath(u"settings.ini"_s), QSettings::IniFormat);
    AppConfig config;
    config.backendBaseURL = apiBase;
    AppState state(settings, config);
    state.setHasClickThroughExit(true); // the click-through hotkey works
    QNetworkAccessManager network;
    GlobalRelaySyncService relay(state, settings, network, apiBase);

    QObject::connect(&state, &AppState::liveChatMessagesChanged, [&] {
        QJsonArray lines;
        for (const auto &m : state.liveChatMessages())
            lines.append(m.sender + u':' + m.text);
        emitEvent({{u"event"_s, u"chat"_s}, {u"lines"_s, lines}});
    });
    QObject::connect(&state, &AppState::liveRemoteTypingChanged, [&] {
        emitEvent({{u"event"_s, u"typing"_s}, {u"text"_s, state.liveRemoteTyping()}});
    });
    QObject::connect(&state, &AppState::isOverlayVisibleChanged, [&] {
        emitEvent({{u"event"_s, u"overlay"_s}, {u"visible"_s, state.isOverlayVisible()}});
    });
    QObject::connect(&state, &AppState::isClickThroughChanged, [&] {
        emitEvent({{u"event"_s, u"clickThrough"_s}, {u"on"_s, state.isClickThrough()}});
    });
    QObject::connect(&state, &AppState::snippingRequested, [] {
        emitEvent({{u"event"_s, u"snip"_s}});
    });
    QObject::connect(&state, &AppState::currentWebURLChanged, [&] {
        emitEvent({{u"event"_s, u"url"_s}, {u"url"_s, state.currentWebURL()}});
    });
    QObject::connect(&relay, &GlobalRelaySyncService::aiQueryRequested, [](const QString &text) {
        emitEvent({{u"event"_s, u"aiQuery"_s}, {u"text"_s, text}});
    });

    QFile input;
    input.open(stdin, QIODevice::ReadOnly);
    QSocketNotifier notifier(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        const QString line = QString::fromUtf8(input.readLine()).trimmed();
        if (line.isEmpty() && input.atEnd()) {
            app.quit();
            return;
        }
        const QString command = line.section(u' ', 0, 0);
        const QString argument = line.section(u' ', 1);
        const auto stream = [&](const QStringList &chunks) {
            state.startStream();
            for (const QString &chunk : chunks)
                state.appendStreamChunk(chunk);
            state.finishStream();
            emitEvent({{u"event"_s, u"streamed"_s}, {u"text"_s, chunks.join(QString())}});
        };
        if (command == u"stream"_s) {
            QStringList chunks;
            for (int i = 0; i < argument.toInt(); ++i)
                chunks.append(u"word%1 "_s.arg(i));
            stream(chunks);
        } else if (command == u"answer"_s) {
            // A JSON string, streamed in pieces of five characters.
            const QString text =
                QJsonDocument::fromJson("[" + argument.toUtf8() + "]").array().at(0).toString();
            QStringList chunks;
            for (qsizetype at = 0; at < text.size(); at += 5)
                chunks.append(text.mid(at, 5));
            stream(chunks);
        } else if (command == u"chat"_s) {
            relay.sendLiveChatMessageFromMac(argument);
        } else if (command == u"quit"_s) {
            app.quit();
        }
    });

    relay.start();
    emitEvent({{u"event"_s, u"ready"_s},
               {u"link"_s, state.pairingLink()},
               {u"room"_s, relay.roomCode()}});
    return app.exec();
}
