#include "DesktopSettingsPanel.h"

#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

struct Panel {
    QString program;
    QStringList arguments;
};

// Where each permission is changed, in place of the Privacy & Security panes:
//   screen capture  GNOME "privacy". Only X11 lets any client read the screen; elsewhere
//                   the desktop portal asks per capture, and its privacy panel is the
//                   nearest place. Plasma has no such panel.
//   microphone      GNOME "sound", Plasma's "kcm_pulseaudio": what is missing here is an
//                   input device, and both panels pick and enable one.
//   speech          nothing: the recogniser runs offline and lacks only its model package,
//                   which no settings panel installs.
QList<Panel> panelsFor(Permissions::Kind kind)
{
    switch (kind) {
    case Permissions::Kind::ScreenCapture:
        return {{u"gnome-control-center"_s, {u"privacy"_s}}};
    case Permissions::Kind::Microphone: {
        const QList<Panel> gnome{{u"gnome-control-center"_s, {u"sound"_s}}};
        const QList<Panel> plasma{{u"systemsettings"_s, {u"kcm_pulseaudio"_s}},
                                  {u"systemsettings5"_s, {u"kcm_pulseaudio"_s}}};
        // Both may be installed; the running desktop's own program comes first.
        const bool onPlasma = qEnvironmentVariable("XDG_CURRENT_DESKTOP").contains(u"KDE"_s);
        return onPlasma ? plasma + gnome : gnome + plasma;
    }
    case Permissions::Kind::SpeechRecognition:
        return {};
    }
    return {};
}

} // namespace

namespace DesktopSettingsPanel {

bool open(Permissions::Kind kind)
{
    for (const Panel &panel : panelsFor(kind)) {
        const QString path = QStandardPaths::findExecutable(panel.program);
        if (path.isEmpty()) continue;
        std::printf("[Permissions] Opening %s %s\n", qPrintable(panel.program),
                    qPrintable(panel.arguments.join(u' ')));
        std::fflush(stdout);
        return QProcess::startDetached(path, panel.arguments);
    }
    return false;
}

} // namespace DesktopSettingsPanel
