import QtQuick
import QtWebEngine

// The page area of the HUD's browser tab. Every navigation goes back to the HUD, which
// decides what to show next.
WebEngineView {
    id: webView
    required property QtObject page

    // The window's dark fill shows until the page draws.
    backgroundColor: "transparent"
    // Cookies and caches, kept under the app's data folder across showings.
    profile: WebEngineProfile {
        storageName: "StealthWeb"
        offTheRecord: false
    }

    onTitleChanged: page.titleChanged(title)
    onLoadingChanged: info => {
        switch (info.status) {
        case WebEngineView.LoadStartedStatus:
            page.navigationStarted(canGoBack, canGoForward)
            break
        case WebEngineView.LoadSucceededStatus:
            page.navigationFinished(url, canGoBack, canGoForward)
            break
        default:
            page.navigationFailed()
        }
    }
}
