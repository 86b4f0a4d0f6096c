#pragma once

#include <QList>
#include <QString>

// Texts made of one inline construct over and over, most of them never closed: the shapes
// that would make a scanner look ahead from every occurrence. "prose" is the reference.
struct RepeatedConstruct {
    const char *name;
    QString unit;
};

inline const QList<RepeatedConstruct> &repeatedConstructs()
{
    using namespace Qt::StringLiterals;
    static const QList<RepeatedConstruct> constructs = {
        {"prose", u"The quick brown fox jumps over the lazy dog, then rests. "_s},
        {"processing-instruction", u"<?"_s},
        {"comment", u"<!--"_s},
        {"comment-dashes", u"<!-- a -- b "_s},
        {"lone-angle", u"< "_s},
        {"cdata", u"<![CDATA["_s},
        {"declaration", u"<!X "_s},
        {"open-tag", u"<a "_s},
        {"attribute", u"<a href=\""_s},
        {"closing-tag", u"</a "_s},
        {"uri-autolink", u"<http:x"_s},
        {"email-autolink", u"<a.b@c"_s},
        {"closed-tags", u"<b>x</b> <!-- c --> <?p?> <http://x.y> <a@b.c> "_s},
        {"backtick", u"`"_s},
        {"backtick-runs", u"``a`"_s},
        {"star", u"*"_s},
        {"star-word", u"*a "_s},
        {"underscore-word", u"_a "_s},
        {"strong-word", u"**a "_s},
        {"open-bracket", u"["_s},
        {"link-start", u"[a]("_s},
        {"image-start", u"!["_s},
        {"close-bracket", u"]"_s},
        {"backslash", u"\\"_s},
        {"dollar", u"$"_s},
        {"dollar-word", u"$a "_s},
        {"parenthesis-math", u"\\("_s},
        {"entity", u"&amp; "_s},
        {"mixed", u"*a_b`c<d[e]$f\\g "_s},
    };
    return constructs;
}

// The construct repeated to `size` code units.
inline QString repeatedText(const RepeatedConstruct &construct, qsizetype size)
{
    QString text;
    text.reserve(size + construct.unit.size());
    while (text.size() < size)
        text += construct.unit;
    text.truncate(size);
    return text;
}
