/*
 * Turns typed blocks into the QVariant maps and lists that QML reads. The index of the variant
 * decides a block's kind: blockKind casts it and blockKindName looks it up, so the variant, the
 * enum and the name table must keep one order. blockToVariantMap first builds the payload for the
 * alternative held, then adds the kind to it.
 */
#include "MarkdownBlock.h"

using namespace Qt::StringLiterals;

namespace {

// Each row is appended as one QVariant holding a QStringList, so the rows stay nested and may
// differ in length.
QVariantList rowsToVariantList(const QList<QStringList> &rows)
{
    QVariantList list;
    list.reserve(rows.size());
    for (const QStringList &row : rows)
        list.append(row);
    return list;
}

// Joins the lambdas into one callable from which std::visit picks by the alternative's type. A new
// alternative without a handler fails to compile.
template <class... Handlers> struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
template <class... Handlers> Overloaded(Handlers...) -> Overloaded<Handlers...>;

} // namespace

MarkdownBlockKind blockKind(const MarkdownBlock &block)
{
    return static_cast<MarkdownBlockKind>(block.index());
}

QString blockKindName(const MarkdownBlock &block)
{
    static const QString names[] = {u"text"_s,       u"heading"_s, u"callout"_s,
                                    u"bulletList"_s, u"math"_s,    u"diagram"_s,
                                    u"code"_s,       u"table"_s,   u"divider"_s};
    // Checks the count only, not the order: two swapped names would still compile and mislabel
    // blocks. Index 3 has to be "bulletList", as in the variant.
    static_assert(std::size(names) == std::variant_size_v<MarkdownBlock>);
    return names[block.index()];
}

QVariantMap listItemToVariantMap(const VivaListItem &item)
{
    return {{u"marker"_s, item.marker},
            {u"isNumbered"_s, item.isNumbered},
            {u"isSubItem"_s, item.isSubItem},
            {u"text"_s, item.text}};
}

QVariantMap blockToVariantMap(const MarkdownBlock &block)
{
    using namespace MarkdownBlocks;
    QVariantMap map =
        std::visit(Overloaded{
                       [](const Text &b) {
                           return QVariantMap{{u"text"_s, b.text}};
                       },
                       [](const Heading &b) {
                           return QVariantMap{{u"level"_s, b.level}, {u"text"_s, b.text}};
                       },
                       [](const Callout &b) {
                           return QVariantMap{{u"text"_s, b.text}};
                       },
                       [](const BulletList &b) {
                           QVariantList items;
                           items.reserve(b.items.size());
                           for (const VivaListItem &item : b.items)
                               items.append(listItemToVariantMap(item));
                           return QVariantMap{{u"items"_s, items}};
                       },
                       [](const Math &b) {
                           return QVariantMap{{u"expression"_s, b.expression}};
                       },
                       [](const Diagram &b) {
                           return QVariantMap{{u"lang"_s, b.lang}, {u"content"_s, b.content}};
                       },
                       [](const Code &b) {
                           return QVariantMap{{u"lang"_s, b.lang}, {u"code"_s, b.code}};
                       },
                       [](const Table &b) {
                           return QVariantMap{{u"headers"_s, b.headers},
                                              {u"rows"_s, rowsToVariantList(b.rows)}};
                       },
                       [](const Divider &) { return QVariantMap{}; },
                   },
                   block);
    // Added after the visit so that a Divider, whose payload is empty, gets its kind too. No
    // payload uses this key.
    map.insert(u"kind"_s, blockKindName(block));
    return map;
}
