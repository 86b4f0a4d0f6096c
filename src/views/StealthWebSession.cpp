#include "StealthWebSession.h"

#include "platform/BrowserSandbox.h"

#include <QOpenGLContext>
#include <QQmlComponent>

using namespace Qt::StringLiterals;

// Exported by QtGui for its own modules; WebEngine reads the context it sets.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);

namespace {

// WebEngine needs a global share context to exist and reads its format. On the software
// scene graph Chromium composites in software, so a context that is never created is
// enough and no OpenGL driver gets loaded (creating one costs about 60 MB). With the
// OpenGL scene graph the application has made a real one before it started.
void provideShareContext()
{
    if (QOpenGLContext::globalShareContext()) return;
    static QOpenGLContext *const unused = new QOpenGLContext;
    qt_gl_set_global_share_context(unused);
}

} // namespace

StealthWebSession::StealthWebSession(QObject *parent) : QObject(parent)
{
    BrowserSandbox::switchOffWhenRoot();
    provideShareContext();
}

QObject *StealthWebSession::profile()
{
    if (!m_profile) {
        QQmlComponent component(qmlEngine(this), u"qrc:/MerrowAI/StealthWebProfile.qml"_s);
        m_profile = component.create();
        if (!m_profile)
            qWarning("[StealthWeb] %s", qPrintable(component.errorString()));
        else
            m_profile->setParent(this);
    }
    return m_profile;
}
