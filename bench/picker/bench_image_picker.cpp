// The image picker's opening: from the attach button's press to the first frame that
// shows the picker with its folder listed, in the real HUD, on a Pictures folder of 400
// images and 40 subfolders. The first opening builds the picker; later ones reuse it.
// Run under an X server: xvfb-run -s '-screen 0 1920x1080x24' bench_image_picker
#include "core/AppState.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>
#include <memory>

Q_IMPORT_QML_PLUGIN(MerrowAIPlugin)

using namespace Qt::StringLiterals;

namespace {

constexpr int kImages = 400;
constexpr int kFolders = 40;

QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    if (!root) return nullptr;
    if (root->objectName() == name) return root;
    const QList<QQuickItem *> children = root->childItems();
    for (QQuickItem *child : children)
        if (QQuickItem *found = findItem(child, name)) return found;
    return nullptr;
}

// A user's home with a full Pictures folder, and the HUD in a window of its own.
class PickerFixture {
public:
    PickerFixture()
    {
        qputenv("HOME", m_home.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", m_home.filePath(u".config"_s).toLocal8Bit());
        QDir pictures(m_home.filePath(u"Pictures"_s));
        pictures.mkpath(u"."_s);
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        for (int i = 0; i < kImages; ++i)
            image.save(pictures.filePath(u"Screenshot %1.png"_s.arg(i, 3, 10, QChar(u'0'))));
        for (int i = 0; i < kFolders; ++i)
            pictures.mkdir(u"Album %1"_s.arg(i));
        m_engine.addImportPath(u"qrc:/"_s);
        AppState::shared();
    }

    void showHud()
    {
        m_view = std::make_unique<QQuickView>(&m_engine, nullptr);
        m_view->setResizeMode(QQuickView::SizeRootObjectToView);
        m_view->setSource(QUrl(u"qrc:/MerrowAI/OverlayView.qml"_s));
        m_view->resize(480, 620);
        m_view->show();
        QTest::qWaitForWindowExposed(m_view.get());
        QObject::connect(m_view.get(), &QQuickWindow::frameSwapped, [this] { ++m_frames; });
    }

    // Milliseconds from the press on the attach button to the frame with the listing.
    double openPicker()
    {
        QQuickItem *attach = findItem(m_view->rootObject(), u"attachButton"_s);
        const QPoint centre =
            attach->mapToScene(QPointF(attach->width() / 2, attach->height() / 2)).toPoint();
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, centre);
        while (!listed())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        const int target = m_frames + 1;
        while (m_frames < target)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        return double(clock.nsecsElapsed()) / 1e6;
    }

    void closePicker()
    {
        QObject *picker = pickerObject();
        QMetaObject::invokeMethod(picker, "close");
        while (picker->property("visible").toBool())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    void dropHud()
    {
        m_view.reset();
        m_engine.clearComponentCache();
    }

private:
    QObject *pickerObject() const
    {
        auto *loader = m_view->rootObject()->findChild<QQuickItem *>(u"imagePicker"_s);
        return loader ? loader->property("item").value<QObject *>() : nullptr;
    }

    // The picker is fully open and its list holds every entry of the folder.
    bool listed() const
    {
        QObject *picker = pickerObject();
        if (!picker || !picker->property("opened").toBool()) return false;
        QQuickItem *list = findItem(m_view->contentItem(), u"pickerList"_s);
        return list && list->property("count").toInt() == kImages + kFolders;
    }

    QTemporaryDir m_home;
    QQmlEngine m_engine;
    std::unique_ptr<QQuickView> m_view;
    int m_frames = 0;
};

PickerFixture *g_fixture = nullptr;

// A new HUD each time; the very first also pays for loading the QML types.
void BM_FirstOpening(benchmark::State &state)
{
    double slowest = 0;
    for (auto _ : state) {
        g_fixture->showHud();
        const double ms = g_fixture->openPicker();
        state.SetIterationTime(ms / 1e3);
        slowest = std::max(slowest, ms);
        g_fixture->closePicker();
        g_fixture->dropHud();
    }
    state.counters["slowest_ms"] = slowest;
}
BENCHMARK(BM_FirstOpening)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LaterOpening(benchmark::State &state)
{
    g_fixture->showHud();
    g_fixture->openPicker();
    g_fixture->closePicker();
    for (auto _ : state) {
        state.SetIterationTime(g_fixture->openPicker() / 1e3);
        g_fixture->closePicker();
    }
    g_fixture->dropHud();
}
BENCHMARK(BM_LaterOpening)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    PickerFixture fixture;
    g_fixture = &fixture;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
