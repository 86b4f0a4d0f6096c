import QtQuick
import QtQuick.Templates as T

// A button drawn only by what its user gives it (background, content, padding). Built on
// the templates, not a style, so the views the first frame shows load no style.
T.AbstractButton {
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
}
