import QtQuick
import QtWebEngine
import MerrowAI

// Owns the browser tab's web view. The coordinator decides what the view loads; the view's
// navigation reports go to the coordinator, which hands the address reached back to the
// state store without loading it again.
Item {
    id: bridge
    readonly property alias canGoBack: coordinator.canGoBack
    readonly property alias canGoForward: coordinator.canGoForward
    readonly property alias isLoading: coordinator.isLoading

    function goBack() { webView.goBack() }
    function goForward() { webView.goForward() }
    function reload() { coordinator.reload() }

    WebViewCoordinator {
        id: coordinator
        urlString: AppState.currentWebURL
        onLoadRequested: url => webView.url = url
        onUrlReported: url => AppState.currentWebURL = url
    }

    WebEngineView {
        id: webView
        objectName: "webView"
        anchors.fill: parent
        profile: StealthWebSession.profile()
        // The dark area shows through until the page draws.
        backgroundColor: "transparent"
        onLoadingChanged: info => {
            switch (info.status) {
            case WebEngineView.LoadStartedStatus:
                coordinator.navigationStarted(canGoBack, canGoForward)
                break
            case WebEngineView.LoadSucceededStatus:
                coordinator.navigationFinished(url, canGoBack, canGoForward)
                break
            default:
                coordinator.navigationFailed()
            }
        }
    }

    Component.onCompleted: coordinator.viewCreated()
}
