/*
 * Reads and writes plain text through the application's clipboard, emptying it before each write.
 */
#include "Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

void Clipboard::setText(const QString &text)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

QString Clipboard::text() const
{
    return QGuiApplication::clipboard()->text();
}
