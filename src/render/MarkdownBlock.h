#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <variant>

// One line of a bullet or numbered list.
struct VivaListItem {
    QString marker; // "▸" or "◦" for bullets, the digits for numbered items
    bool isNumbered = false;
    bool isSubItem = false;
    QString text; // inline Markdown still in it

    friend bool operator==(const VivaListItem &, const VivaListItem &) = default;
};

namespace MarkdownBlocks {

struct Text {
    QString text;
    friend bool operator==(const Text &, const Text &) = default;
};
struct Heading {
    int level = 1; // 1 to 4
    QString text;
    friend bool operator==(const Heading &, const Heading &) = default;
};
struct Callout {
    QString text;
    friend bool operator==(const Callout &, const Callout &) = default;
};
struct BulletList {
    QList<VivaListItem> items;
    friend bool operator==(const BulletList &, const BulletList &) = default;
};
struct Math {
    QString expression;
    friend bool operator==(const Math &, const Math &) = default;
};
struct Diagram {
    QString lang;
    QString content;
    friend bool operator==(const Diagram &, const Diagram &) = default;
};
struct Code {
    QString lang;
    QString code;
    friend bool operator==(const Code &, const Code &) = default;
};
struct Table {
    QStringList headers;
    QList<QStringList> rows; // each row keeps its own cell count
    friend bool operator==(const Table &, const Table &) = default;
};
struct Divider {
    friend bool operator==(const Divider &, const Divider &) = default;
};

} // namespace MarkdownBlocks

// One block of an answer; the alternatives are in the order of MarkdownBlockKind.
using MarkdownBlock =
    std::variant<MarkdownBlocks::Text, MarkdownBlocks::Heading, MarkdownBlocks::Callout,
                 MarkdownBlocks::BulletList, MarkdownBlocks::Math, MarkdownBlocks::Diagram,
                 MarkdownBlocks::Code, MarkdownBlocks::Table, MarkdownBlocks::Divider>;

enum class MarkdownBlockKind {
    text,
    heading,
    callout,
    bulletList,
    math,
    diagram,
    code,
    table,
    divider
};

MarkdownBlockKind blockKind(const MarkdownBlock &block);
// "text", "heading", "callout", "bulletList", "math", "diagram", "code", "table", "divider".
QString blockKindName(const MarkdownBlock &block);

// The block's fields for QML: "kind" (blockKindName) plus the payload under its field names
// ("text", "level", "items", "expression", "lang", "content", "code", "headers", "rows").
// List items are maps with "marker", "isNumbered", "isSubItem" and "text".
QVariantMap blockToVariantMap(const MarkdownBlock &block);
QVariantMap listItemToVariantMap(const VivaListItem &item);
