import QtQuick

// A one-point horizontal rule.
Rectangle {
    implicitHeight: 1
    color: Theme.secondaryAt(0.2)
}
