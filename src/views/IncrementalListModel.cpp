/*
 * Compares a new list with the held one position by position and reports the difference through
 * the model's own signals. Rows both lists share are overwritten in place first; then the tail is
 * removed or appended, between the begin and end calls a view relies on.
 */
#include "IncrementalListModel.h"

#include <algorithm>

IncrementalListModel::IncrementalListModel(QObject *parent) : QAbstractListModel(parent) {}

void IncrementalListModel::setValues(const QVariantList &values)
{
    const qsizetype shared = std::min(m_values.size(), values.size());
    qsizetype firstChange = shared;
    qsizetype lastChange = -1;
    // From [a, b, c] to [a, x, c, d], row 1 is reported as changed and row 3 as inserted.
    for (qsizetype i = 0; i < shared; ++i) {
        if (m_values[i] == values[i]) continue;
        m_values[i] = values[i];
        firstChange = std::min(firstChange, i);
        lastChange = i;
    }
    // One signal spans the first to the last change, so unchanged rows between them are reported
    // too.
    if (lastChange >= 0)
        Q_EMIT dataChanged(index(int(firstChange)), index(int(lastChange)), {ModelDataRole});
    if (values.size() < m_values.size()) {
        beginRemoveRows({}, int(values.size()), int(m_values.size() - 1));
        m_values.resize(values.size());
        endRemoveRows();
    } else if (values.size() > m_values.size()) {
        beginInsertRows({}, int(m_values.size()), int(values.size() - 1));
        m_values.append(values.mid(m_values.size()));
        endInsertRows();
    }
    if (lastChange >= 0 || values.size() != shared) Q_EMIT valuesChanged();
}

int IncrementalListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_values.size());
}

QVariant IncrementalListModel::data(const QModelIndex &index, int role) const
{
    if (role != ModelDataRole ||
        !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    return m_values.at(index.row());
}

QHash<int, QByteArray> IncrementalListModel::roleNames() const
{
    return {{ModelDataRole, "modelData"}};
}
