/*
 * Sends real keyboard and pointer input by running xdotool, and holds the table of hotkeys to
 * press.
 */
#include "TypedInput.h"

#include <QProcess>
#include <QString>

const QList<PhysicalKey> &physicalHotkeys()
{
    static const QList<PhysicalKey> keys{
        {1, 43, "H"},     {2, 45, "K"},      {3, 53, "X"},  {4, 39, "S"},
        {5, 55, "V"},     {6, 25, "W"},      {7, 31, "I"},  {8, 111, "Up"},
        {9, 116, "Down"}, {10, 59, "comma"}, {11, 24, "Q"}, {12, 9, "Escape"},
    };
    return keys;
}

bool pressWithControlAlt(const PhysicalKey &key)
{
    // A number is taken as a keycode, so Up is sent as ctrl+alt+111.
    const QString code = key.keycode == 9 ? QStringLiteral("Escape") : QString::number(key.keycode);
    // execute() returns a negative value when xdotool cannot start or crashes, so only 0 is
    // success.
    return QProcess::execute(QStringLiteral("xdotool"),
                             {QStringLiteral("key"), QStringLiteral("ctrl+alt+") + code}) == 0;
}

bool clickAt(QPoint global)
{
    // Button 1 is the left one; the move and the click share one xdotool run.
    return QProcess::execute(QStringLiteral("xdotool"),
                             {QStringLiteral("mousemove"), QString::number(global.x()),
                              QString::number(global.y()), QStringLiteral("click"),
                              QStringLiteral("1")}) == 0;
}
