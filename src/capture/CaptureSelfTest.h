#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <memory>

class CaptureMarkerPanel;
class ScreenGrabber;
class WindowSystem;

// Can others see the HUD? Shows a marker panel made as the HUD is, reads the screen the way
// a screen recorder or screen share on this session does, and says whether the marker is in
// what it read.
class CaptureSelfTest : public QObject {
    Q_OBJECT
    Q_PROPERTY(Verdict verdict READ verdict NOTIFY finished)
    Q_PROPERTY(QString verdictText READ verdictText NOTIFY finished)
    Q_PROPERTY(QString explanation READ explanation NOTIFY finished)
    Q_PROPERTY(QImage grab READ grab NOTIFY finished)
    Q_PROPERTY(bool running READ isRunning NOTIFY runningChanged)
public:
    enum class Verdict { NotRun, Visible, Hidden, Failed };
    Q_ENUM(Verdict)

    // The platform's recorder view and window system.
    explicit CaptureSelfTest(QObject *parent = nullptr);
    CaptureSelfTest(ScreenGrabber &recorderView, WindowSystem &windowSystem,
                    QObject *parent = nullptr);
    ~CaptureSelfTest() override;

    Verdict verdict() const { return m_verdict; }
    // "visible", "hidden", "failed", or empty before a run.
    QString verdictText() const;
    // One plain sentence for the user.
    QString explanation() const { return m_explanation; }
    // What the recorder's view showed where the marker was.
    QImage grab() const { return m_grab; }
    bool isRunning() const { return m_marker != nullptr; }

    // Runs the test; `finished` follows. Does nothing while a run is going on.
    Q_INVOKABLE void run();

Q_SIGNALS:
    void runningChanged();
    void finished();

private:
    void look(int attemptsLeft);
    void conclude(Verdict verdict, const QString &explanation);

    ScreenGrabber &m_recorderView;
    WindowSystem &m_windowSystem;
    std::unique_ptr<CaptureMarkerPanel> m_marker;
    Verdict m_verdict = Verdict::NotRun;
    QString m_explanation;
    QImage m_grab;
};
