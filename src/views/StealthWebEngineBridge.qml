import QtQuick
import MerrowAI

// Owns the browser tab's web view (in merrow-browser, shown over `webView`). The
// coordinator decides what the view loads; the view's navigation reports go to the
// coordinator, which hands the address reached back to the state store without loading
// it again.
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
        onLoadRequested: url => webView.load(url)
        onUrlReported: url => AppState.currentWebURL = url
    }

    StealthWebHost {
        id: webView
        objectName: "webView"
        anchors.fill: parent
        onNavigationStarted: (canGoBack, canGoForward) =>
            coordinator.navigationStarted(canGoBack, canGoForward)
        onNavigationFinished: (url, canGoBack, canGoForward) =>
            coordinator.navigationFinished(url, canGoBack, canGoForward)
        onNavigationFailed: coordinator.navigationFailed()
    }

    Component.onCompleted: coordinator.viewCreated()
}
