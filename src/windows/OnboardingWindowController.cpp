/*
 * Builds the setup guide's window, shows it, and runs the caller's callback when the guide's root
 * item signals that it is finished. show() serves the first showing and later ones alike. finish()
 * is reached only through that signal, so the window exists by then.
 */
#include "OnboardingWindowController.h"

#include "platform/WindowSystem.h"
#include "views/PermissionStatus.h"

#include <QQuickItem>
#include <QScreen>

using namespace Qt::StringLiterals;

namespace {
constexpr QSize kSize{540, 470};
}

OnboardingWindowController::OnboardingWindowController(QQmlEngine *engine,
                                                       WindowSystem &windowSystem,
                                                       Permissions &permissions,
                                                       std::function<void()> onFinish,
                                                       QObject *parent)
    : QObject(parent), m_engine(engine), m_windowSystem(windowSystem),
      m_permissionStatus(new PermissionStatus(permissions, this)), m_onFinish(std::move(onFinish))
{
}

OnboardingWindowController::~OnboardingWindowController() = default;

void OnboardingWindowController::createWindow()
{
    m_window = std::make_unique<QQuickView>(m_engine, nullptr);
    m_window->setFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                       Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    m_window->setTitle(u"Merrow AI \u2014 Setup & Verification"_s);
    m_window->setMinimumSize(kSize);
    m_window->setMaximumSize(kSize);
    m_window->setCursor(Qt::ArrowCursor);
    m_window->setResizeMode(QQuickView::SizeRootObjectToView);
    // Must precede setSource(), which creates the root item with these properties.
    m_window->setInitialProperties({{u"permissions"_s, QVariant::fromValue(m_permissionStatus)}});
    m_window->setSource(QUrl(u"qrc:/MerrowAI/OnboardingView.qml"_s));
    // finished() is declared in QML and has no C++ member pointer, hence the connection by name.
    // The root is null if the QML failed to load.
    if (QQuickItem *view = m_window->rootObject())
        connect(view, SIGNAL(finished()), this, SLOT(finish()));
    m_windowSystem.excludeFromCapture(m_window.get());
    // On an available area of 1920 x 1040 at the origin the centre is (959, 519), which puts the
    // window at (690, 285). Without a screen it stays at the origin.
    QRect frame({}, kSize);
    if (QScreen *screen = m_window->screen())
        frame.moveCenter(screen->availableGeometry().center());
    m_window->setGeometry(frame);
}

void OnboardingWindowController::show()
{
    if (!m_window) createWindow();
    // Needed for each showing from hidden, so a window already on screen is only raised and
    // activated.
    if (!m_window->isVisible()) m_windowSystem.prepareFloatingPanel(m_window.get());
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
}

void OnboardingWindowController::finish()
{
    // Closing only hides the view; the object stays in m_window for the next show().
    m_window->close();
    m_onFinish();
}
