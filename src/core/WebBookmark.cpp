/*
 * Supplies the built-in bookmarks as a newly built list, so a caller may change its copy freely.
 */
#include "WebBookmark.h"

using namespace Qt::StringLiterals;

// Entries are filled by position as title, url, icon. All three are QString, so reordering the
// fields of WebBookmark would still compile but put the texts in the wrong places.
QList<WebBookmark> WebBookmarks::defaults()
{
    return {
        {u"ChatGPT"_s, u"https://chatgpt.com/"_s, u"sparkles"_s},
        {u"Gemini"_s, u"https://gemini.google.com/app"_s, u"wand.and.stars"_s},
        {u"Claude"_s, u"https://claude.ai/new"_s, u"bubble.left.and.text.bubble.right"_s},
        {u"Perplexity"_s, u"https://www.perplexity.ai/"_s, u"magnifyingglass.circle"_s},
        {u"Grok"_s, u"https://grok.com/"_s, u"bolt.fill"_s},
        {u"Google"_s, u"https://www.google.com/"_s, u"magnifyingglass"_s},
        {u"GitHub"_s, u"https://github.com/"_s, u"curlybraces"_s},
        {u"StackOverflow"_s, u"https://stackoverflow.com/"_s, u"square.stack.3d.up.fill"_s},
        {u"LeetCode"_s, u"https://leetcode.com/problemset/all/"_s,
         u"chevron.left.forwardslash.chevron.right"_s},
    };
}
