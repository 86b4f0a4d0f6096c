#pragma once

#include <QAbstractNativeEventFilter>

// Qt selects substructure redirection on a window made transparent for input, so the map
// and configure requests of another program's window inside it (the browser tab's page)
// come to us instead of taking effect. This grants them as asked.
class X11ChildRequests final : public QAbstractNativeEventFilter {
public:
    // Installs the one filter on the application (once).
    static void install();

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;
};
