#pragma once

#include "views/BrowserProcess.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

// Loads one view of the MerrowAI module into a window. AppState::shared() reads its
// settings from $XDG_CONFIG_HOME, so a harness made before the first access gives the
// test a fresh, real settings file.
class ViewTestHarness {
public:
    ViewTestHarness()
    {
        qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
        // The browser's profile and caches stay in the test's own folders.
        qputenv("XDG_DATA_HOME", m_config.filePath(QStringLiteral("data")).toLocal8Bit());
        qputenv("XDG_CACHE_HOME", m_config.filePath(QStringLiteral("cache")).toLocal8Bit());
        // A browser tab shown by a test opens nothing beyond this machine.
        QSettings(settingsFile(), QSettings::IniFormat)
            .setValue(QStringLiteral("Config/webStartURL"), QStringLiteral("about:blank"));
        m_engine.addImportPath(QStringLiteral("qrc:/"));
        // The browser tab's helper as built (not next to the test).
        BrowserProcess::setProgram(QStringLiteral(MERROW_BROWSER_PROGRAM));
    }

    QString settingsFile() const
    {
        return m_config.filePath(QStringLiteral("MerrowAI/MerrowAI.ini"));
    }

    QQuickView *show(const QString &viewName, QSize size)
    {
        m_view = std::make_unique<QQuickView>(&m_engine, nullptr);
        m_view->setResizeMode(QQuickView::SizeRootObjectToView);
        m_view->setSource(QUrl(QStringLiteral("qrc:/MerrowAI/%1.qml").arg(viewName)));
        m_view->resize(size);
        m_view->show();
        if (!QTest::qWaitForWindowExposed(m_view.get())) return nullptr;
        return m_view.get();
    }

    template <class T = QQuickItem> T *find(const QString &objectName) const
    {
        return m_view->rootObject()->findChild<T *>(objectName);
    }

    // A real press and release in the middle of the item.
    void click(QQuickItem *item) const
    {
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, centre.toPoint());
    }

    // Real key presses, one per character, into the focused item.
    void type(const QString &text) const
    {
        for (QChar c : text)
            QTest::keyClick(m_view.get(), c.toLatin1());
    }

private:
    QTemporaryDir m_config;
    QQmlEngine m_engine;
    std::unique_ptr<QQuickView> m_view;
};
