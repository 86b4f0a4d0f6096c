import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Qt.labs.folderlistmodel
import MerrowAI

// The prompt bar's image picker, inside the HUD and in its dark theme: one folder's
// subfolders and images, each with its size and date in columns of their own. Opens on
// the Pictures folder (else home); a folder opens with a click, an image is chosen with a
// click and attached with the button or a double click.
Popup {
    id: picker
    // The image the user attached.
    signal picked(url file)
    property alias folder: folders.folder
    property url chosen: ""

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: parent ? Math.min(parent.width - 24, 460) : 0
    height: parent ? Math.min(parent.height - 40, 520) : 0
    modal: true
    padding: 12
    onAboutToShow: chosen = ""

    T.Overlay.modal: Rectangle { color: Theme.colorAt(Theme.black, 0.35) }
    background: Rectangle {
        objectName: "pickerBackground"
        radius: 12
        color: Theme.colorAt(Theme.windowBackground, 0.98)
        border.color: Theme.primaryAt(0.15)
        border.width: 1
    }

    contentItem: ColumnLayout {
        spacing: 8

        RowLayout {
            spacing: 6
            CircleIconButton {
                objectName: "pickerUpButton"
                symbol: "chevron.left"
                enabled: folders.parentFolder.toString() !== ""
                opacity: enabled ? 1 : 0.4
                onClicked: folders.folder = folders.parentFolder
            }
            Text {
                Layout.fillWidth: true
                text: "Attach Image / Screenshot"
                font.family: Theme.fontFamily
                font.pixelSize: 12
                font.bold: true
                color: Theme.primary
            }
        }

        Text {
            objectName: "pickerFolder"
            Layout.fillWidth: true
            text: decodeURIComponent(folders.folder.toString().replace("file://", ""))
            elide: Text.ElideMiddle
            font.family: Theme.monoFontFamily
            font.pixelSize: Theme.px(9.5)
            color: Theme.secondary
        }

        ListView {
            id: list
            objectName: "pickerList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            model: FolderListModel {
                id: folders
                folder: ImageCodec.pickerStartFolder()
                nameFilters: ["*.png", "*.jpg", "*.jpeg", "*.gif", "*.bmp", "*.webp", "*.tif",
                              "*.tiff", "*.heic"]
                caseSensitive: false
                showDirsFirst: true
                showDotAndDotDot: false
                showHidden: false
            }
            delegate: AbstractButton {
                id: entry
                required property string fileName
                required property url fileUrl
                required property bool fileIsDir
                required property var fileSize
                required property var fileModified
                readonly property bool isChosen: picker.chosen === fileUrl
                objectName: "pickerEntry_" + fileName
                width: list.width
                height: 28
                hoverEnabled: true
                focusPolicy: Qt.NoFocus
                background: Rectangle {
                    radius: 6
                    color: entry.isChosen ? Theme.colorAt(Theme.cyan, 0.22)
                         : entry.hovered ? Theme.primaryAt(0.06) : "transparent"
                }
                contentItem: RowLayout {
                    spacing: 8
                    SymbolIcon {
                        symbol: entry.fileIsDir ? "folder" : "photo"
                        size: 11
                        color: entry.fileIsDir ? Theme.cyan : Theme.secondary
                    }
                    Text {
                        Layout.fillWidth: true
                        text: entry.fileName
                        elide: Text.ElideMiddle
                        font.family: Theme.fontFamily
                        font.pixelSize: 11
                        color: Theme.textColor
                    }
                    Text {
                        Layout.preferredWidth: 58
                        horizontalAlignment: Text.AlignRight
                        text: entry.fileIsDir ? "" : picker.sizeText(entry.fileSize)
                        font.family: Theme.monoFontFamily
                        font.pixelSize: 10
                        color: Theme.secondary
                    }
                    Text {
                        Layout.preferredWidth: 100
                        horizontalAlignment: Text.AlignRight
                        text: Qt.formatDateTime(entry.fileModified, "yyyy-MM-dd HH:mm")
                        font.family: Theme.monoFontFamily
                        font.pixelSize: 10
                        color: Theme.secondary
                    }
                }
                onClicked: {
                    if (fileIsDir)
                        folders.folder = fileUrl
                    else
                        picker.chosen = fileUrl
                }
                onDoubleClicked: if (!fileIsDir) picker.attach()
            }

            Text {
                anchors.centerIn: parent
                visible: list.count === 0 && folders.status === FolderListModel.Ready
                text: "No images in this folder"
                font.family: Theme.fontFamily
                font.pixelSize: 11
                color: Theme.secondary
            }
        }

        RowLayout {
            spacing: 8
            Item { Layout.fillWidth: true }
            BorderedButton {
                objectName: "pickerCancelButton"
                text: "Cancel"
                onClicked: picker.close()
            }
            ProminentButton {
                objectName: "pickerAttachButton"
                text: "Attach"
                enabled: picker.chosen.toString() !== ""
                opacity: enabled ? 1 : 0.4
                onClicked: picker.attach()
            }
        }
    }

    function attach() {
        const file = chosen
        close()
        picked(file)
    }

    function sizeText(bytes) {
        if (bytes < 1024)
            return bytes + " B"
        if (bytes < 1024 * 1024)
            return Math.round(bytes / 1024) + " KB"
        return (bytes / (1024 * 1024)).toFixed(1) + " MB"
    }
}
