import QtWebEngine

// The browser's cookies and caches, kept under the app's data folder across showings.
WebEngineProfile {
    storageName: "StealthWeb"
    offTheRecord: false
}
