/*
 * Looks up a key's position name and symbol by virtual key code in a fixed table; code 12, for
 * instance, gives "AD01" and "q".
 */
#include "UsKeyPositions.h"

#include <algorithm>
#include <iterator>

namespace {
constexpr UsKeyPosition kPositions[] = {
    {1, "AC02", "s"},      {4, "AC06", "h"},      {7, "AB02", "x"},      {9, "AB04", "v"},
    {12, "AD01", "q"},     {13, "AD02", "w"},     {34, "AD08", "i"},     {40, "AC08", "k"},
    {43, "AB08", "comma"}, {53, "ESC", "Escape"}, {125, "DOWN", "Down"}, {126, "UP", "Up"},
};
} // namespace

const UsKeyPosition *findUsKeyPosition(quint32 virtualKeyCode)
{
    const auto *found =
        std::find_if(std::begin(kPositions), std::end(kPositions),
                     [&](const UsKeyPosition &p) { return p.virtualKeyCode == virtualKeyCode; });
    // The pointer refers to static storage, so callers never free it; unlisted codes give null.
    return found == std::end(kPositions) ? nullptr : found;
}
