#pragma once

#include <QByteArray>
#include <QQuickItem>

// Accepts files and images dragged onto the HUD. The first item's bytes are loaded off
// the main thread and handed back on it through imageDataDropped; an item that cannot be
// read is dropped without a word.
class ImageDropArea : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isDraggingOver READ isDraggingOver NOTIFY isDraggingOverChanged)
public:
    explicit ImageDropArea(QQuickItem *parent = nullptr);

    bool isDraggingOver() const { return m_isDraggingOver; }

Q_SIGNALS:
    void isDraggingOverChanged();
    // The dropped file's own bytes, or a dropped in-memory image as JPEG.
    void imageDataDropped(const QByteArray &data);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void setDraggingOver(bool over);

    bool m_isDraggingOver = false;
};
