#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>

// Role names and values of one record type; specialised per record.
template <class Record> struct RecordRoles;

// An append-only list of value records for QML views; cleared as a whole.
template <class Record> class RecordListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_items.size());
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
            return {};
        return RecordRoles<Record>::data(m_items.at(index.row()), role);
    }

    QHash<int, QByteArray> roleNames() const override { return RecordRoles<Record>::names(); }

    const QList<Record> &items() const { return m_items; }

    void append(Record record)
    {
        const int row = int(m_items.size());
        beginInsertRows({}, row, row);
        m_items.append(std::move(record));
        endInsertRows();
    }

    void clear()
    {
        if (m_items.isEmpty()) return;
        beginResetModel();
        m_items.clear();
        endResetModel();
    }

private:
    QList<Record> m_items;
};
