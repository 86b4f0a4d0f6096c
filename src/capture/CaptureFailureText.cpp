/*
 * Supplies the wording for a failed screen capture: a fixed Markdown help text, and a test of
 * whether an error message sounds like a refused permission. Both functions are stateless; the
 * capture service consults the test on the last error and shows the help whatever the answer.
 */
#include "CaptureFailureText.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace CaptureFailureText {

QString permissionHelp()
{
    // The empty entries become blank lines after the join, which Markdown needs to keep the
    // paragraphs apart.
    return QStringList{
        u"⚠️ **Screen capture permission is required.**"_s,
        QString(),
        u"Merrow AI needs permission to capture selected screen areas for AI analysis."_s,
        QString(),
        u"**How to enable:**"_s,
        u"1. Snip again and choose **Allow** when the desktop asks whether Merrow AI may take screenshots"_s,
        u"2. If you refused before, **remove the saved answer** (`flatpak permission-remove screenshot screenshot`), then snip again"_s,
        u"3. If the desktop never asks, install its **screenshot portal** (`xdg-desktop-portal-gnome`, `xdg-desktop-portal-kde` or `xdg-desktop-portal-wlr`), or choose an **X11 session** at login"_s,
        u"4. **Log out** completely after installing a portal"_s,
        u"5. **Log in again** and snip (Ctrl+Alt+X)"_s,
        QString(),
        u"⚠️ A newly installed portal only answers after a new login."_s,
        u"⚠️ Your answer to the desktop's question is remembered — **remove the saved answer** to be asked again."_s,
    }
        .join(u'\n');
}

bool mentionsPermission(const QString &lastError)
{
    // Lowercasing first lets "Permission denied" match as well. An empty message matches none of
    // the words.
    const QString lower = lastError.toLower();
    return lower.contains(u"tcc"_s) || lower.contains(u"declined"_s) ||
           lower.contains(u"permission"_s);
}

} // namespace CaptureFailureText
