#pragma once

#include <QList>
#include <QString>

// One chip of the browser's bookmarks strip.
struct WebBookmark {
    QString title;
    QString url;
    QString icon; // a symbol name of the views' icon table
};

namespace WebBookmarks {
// The nine chips in strip order, with our default addresses.
QList<WebBookmark> defaults();
} // namespace WebBookmarks
