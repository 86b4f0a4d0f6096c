#pragma once

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQuickTest/quicktest.h>

// Finds an item by object name through the visual tree, which also reaches the delegates
// of repeaters and loaders (they are not QObject children of the view). The first match in
// depth-first order; with `onlyVisible`, hidden items and everything in them are skipped.
inline QQuickItem *findItem(QQuickItem *root, const QString &name, bool onlyVisible = false)
{
    if (!root || (onlyVisible && !root->isVisible())) return nullptr;
    if (root->objectName() == name) return root;
    const QList<QQuickItem *> children = root->childItems();
    for (QQuickItem *child : children)
        if (QQuickItem *found = findItem(child, name, onlyVisible)) return found;
    return nullptr;
}

// Every item with the name, in depth-first order.
inline QList<QQuickItem *> findItems(QQuickItem *root, const QString &name)
{
    QList<QQuickItem *> found;
    if (!root) return found;
    if (root->objectName() == name) found.append(root);
    const QList<QQuickItem *> children = root->childItems();
    for (QQuickItem *child : children)
        found += findItems(child, name);
    return found;
}

// Every item the predicate takes, in depth-first order.
template <class Predicate>
QList<QQuickItem *> findItemsWhere(QQuickItem *root, const Predicate &takes)
{
    QList<QQuickItem *> found;
    if (!root) return found;
    if (takes(root)) found.append(root);
    const QList<QQuickItem *> children = root->childItems();
    for (QQuickItem *child : children)
        found += findItemsWhere(child, takes);
    return found;
}

// A real press and release in the middle of the item, once the layouts have settled.
inline bool clickItem(QQuickItem *item)
{
    if (!item || !item->window() || !QQuickTest::qWaitForPolish(item->window())) return false;
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(item->window(), Qt::LeftButton, {}, centre.toPoint());
    return true;
}
