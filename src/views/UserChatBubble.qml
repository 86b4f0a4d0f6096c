import QtQuick
import MerrowAI

// The user's question at the trailing edge: the attached image, if it decodes, over the
// question text on a cyan-to-blue bubble.
Item {
    id: bubble
    required property string content
    required property string imageBase64
    required property real fontSize

    readonly property real maxColumnWidth: Math.max(0, width - 40)

    implicitHeight: column.implicitHeight

    Column {
        id: column
        anchors.right: parent.right
        spacing: 6

        RoundedImage {
            id: picture
            objectName: "questionImage"
            anchors.right: parent.right
            image: ImageCodec.fromBase64(bubble.imageBase64)
            visible: hasImage
            // Scaled to fit within 180 × 110 (and the row), keeping its aspect.
            readonly property real fitScale: hasImage
                ? Math.min(180 / imageSize.width, 110 / imageSize.height,
                           bubble.maxColumnWidth / imageSize.width)
                : 0
            width: imageSize.width * fitScale
            height: imageSize.height * fitScale
            fillMode: RoundedImage.Fit
            radius: 8
            borderColor: Theme.colorAt(Theme.cyan, 0.4)
            borderWidth: 1
        }

        Item {
            id: questionBox
            anchors.right: parent.right
            visible: bubble.content !== ""
            width: question.width + 22
            height: question.height + 14

            RoundedGradientRect {
                objectName: "questionFill"
                anchors.fill: parent
                radius: 12
                startColor: Theme.colorAt(Theme.cyan, 0.75)
                endColor: Theme.colorAt(Theme.blue, 0.75)
            }
            Text {
                id: question
                objectName: "questionText"
                x: 11
                y: 7
                width: Math.min(implicitWidth, Math.max(0, bubble.maxColumnWidth - 22))
                text: bubble.content
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: Theme.fontFamily
                font.pixelSize: Theme.px(bubble.fontSize)
                font.weight: Font.Medium
                color: Theme.white
            }
        }
    }
}
