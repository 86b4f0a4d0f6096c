#pragma once

#include <QAbstractListModel>
#include <QQmlEngine>
#include <QVariantList>

// A script list as a model for a repeater that reports only what changed from the list it
// had: changed entries as data changes, the rest as rows added or taken away at the end.
// A repeater over a plain list makes every delegate anew whenever the list is replaced,
// which a streamed answer does with every piece.
class IncrementalListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList values READ values WRITE setValues NOTIFY valuesChanged)
public:
    // The one role, named as a repeater names a plain list's entries.
    enum Role { ModelDataRole = Qt::UserRole + 1 };

    explicit IncrementalListModel(QObject *parent = nullptr);

    QVariantList values() const { return m_values; }
    void setValues(const QVariantList &values);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void valuesChanged();

private:
    QVariantList m_values;
};
