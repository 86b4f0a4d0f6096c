/*
 * Takes drags over the item and turns a drop into an imageDataDropped signal. Entering tests the
 * mime data once and keeps the answer in m_isDraggingOver, which moves reuse until a leave or drop
 * clears it. A drop copies what it needs into a DroppedImage, loads that on a pool thread and
 * emits the bytes from a QFutureWatcher.
 */
#include "ImageDropArea.h"

#include "DroppedImage.h"

#include <QFutureWatcher>
#include <QMimeData>
#include <QtConcurrent/QtConcurrentRun>

ImageDropArea::ImageDropArea(QQuickItem *parent) : QQuickItem(parent)
{
    setFlag(ItemAcceptsDrops, true);
}

void ImageDropArea::setDraggingOver(bool over)
{
    if (m_isDraggingOver == over) return;
    m_isDraggingOver = over;
    Q_EMIT isDraggingOverChanged();
}

void ImageDropArea::dragEnterEvent(QDragEnterEvent *event)
{
    const bool accepted = event->mimeData() && DroppedImage::isAccepted(*event->mimeData());
    event->setAccepted(accepted);
    if (accepted) event->acceptProposedAction();
    setDraggingOver(accepted);
}

void ImageDropArea::dragMoveEvent(QDragMoveEvent *event)
{
    event->setAccepted(m_isDraggingOver);
    if (m_isDraggingOver) event->acceptProposedAction();
}

void ImageDropArea::dragLeaveEvent(QDragLeaveEvent *)
{
    setDraggingOver(false);
}

void ImageDropArea::dropEvent(QDropEvent *event)
{
    setDraggingOver(false);
    const std::optional<DroppedImage> item =
        event->mimeData() ? DroppedImage::fromMimeData(*event->mimeData()) : std::nullopt;
    if (!item) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();

    // The watcher is a child of this item: when the HUD goes away first, nothing arrives.
    auto *watcher = new QFutureWatcher<std::optional<QByteArray>>(this);
    // Connected before setFuture, so that even a load that ends at once reaches the handler.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        if (const std::optional<QByteArray> bytes = watcher->result())
            Q_EMIT imageDataDropped(*bytes);
        watcher->deleteLater();
    });
    // The lambda holds its own copy of the item, so the worker touches neither this object nor the
    // event's mime data.
    watcher->setFuture(QtConcurrent::run([loaded = *item] { return loaded.loadBytes(); }));
}
