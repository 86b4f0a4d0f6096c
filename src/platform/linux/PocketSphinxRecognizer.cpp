#include "PocketSphinxRecognizer.h"

#include "SpeechModel.h"

#include <QCoreApplication>
#include <pocketsphinx.h>

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype kPartialIntervalSamples =
    16000 * PocketSphinxRecognizer::kPartialIntervalMs / 1000;

} // namespace

// The decoder itself; every call runs on the recogniser's thread, in the order the
// main thread made them.
class PocketSphinxDecoder : public QObject {
public:
    explicit PocketSphinxDecoder(PocketSphinxRecognizer *owner) : m_owner(owner) {}
    ~PocketSphinxDecoder() override
    {
        if (m_decoder) ps_free(m_decoder);
        if (m_config) cmd_ln_free_r(m_config);
    }

    void begin(quint64 utterance, const QString &modelFolder)
    {
        if (!load(modelFolder)) {
            report(utterance, std::nullopt);
            return;
        }
        if (m_utterance) ps_end_utt(m_decoder);
        m_utterance = ps_start_utt(m_decoder) == 0 ? utterance : 0;
        m_sinceLastLook = 0;
        m_lastHypothesis.clear();
    }

    // Decodes up to each look exactly, so hypotheses come every kPartialInterval of audio
    // whatever size the sound card's buffers have.
    void append(quint64 utterance, const QByteArray &samples)
    {
        if (utterance != m_utterance || !m_decoder) return;
        const auto *data = reinterpret_cast<const int16 *>(samples.constData());
        auto left = qsizetype(samples.size() / 2);
        while (left > 0) {
            const qsizetype part = std::min(left, kPartialIntervalSamples - m_sinceLastLook);
            ps_process_raw(m_decoder, data, size_t(part), FALSE, FALSE);
            data += part;
            left -= part;
            m_sinceLastLook += part;
            if (m_sinceLastLook < kPartialIntervalSamples) continue;
            m_sinceLastLook = 0;
            reportChangedHypothesis(utterance);
        }
    }

    void cancel()
    {
        if (m_utterance && m_decoder) ps_end_utt(m_decoder);
        m_utterance = 0;
    }

private:
    void reportChangedHypothesis(quint64 utterance)
    {
        const char *hypothesis = ps_get_hyp(m_decoder, nullptr);
        const QString text = hypothesis ? QString::fromUtf8(hypothesis) : QString();
        if (text == m_lastHypothesis) return;
        m_lastHypothesis = text;
        report(utterance, text);
    }

    bool load(const QString &modelFolder)
    {
        if (m_decoder) return true;
        if (m_loadFailed) return false;
        const QByteArray hmm = SpeechModel::acousticModelPath(modelFolder).toLocal8Bit();
        const QByteArray lm = SpeechModel::languageModelPath(modelFolder).toLocal8Bit();
        const QByteArray dict = SpeechModel::dictionaryPath(modelFolder).toLocal8Bit();
        m_config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm",
                               lm.constData(), "-dict", dict.constData(), "-logfn", "/dev/null",
                               // Only partial hypotheses are used: no passes at the end.
                               "-fwdflat", "no", "-bestpath", "no",
                               // Pruning measured by bench/voice: a third of the decoding
                               // time at the same word error rate.
                               "-maxhmmpf", "3000", "-wbeam", "1e-25",
                               // Idle sound servers and monitors of quiet speakers deliver
                               // exact zeros, whose log energy throws the features off;
                               // seeded, so a recording always decodes the same way.
                               "-dither", "yes", "-seed", "1",
                               // No phonetic lookahead: it holds the last word back, and
                               // the silence timer waits for it (the worst end of speech
                               // to send 2.67 s with it, 2.33 s without; decoding a
                               // sixth slower).
                               "-pl_window", "0", nullptr);
        if (m_config) m_decoder = ps_init(m_config);
        m_loadFailed = !m_decoder;
        return m_decoder != nullptr;
    }

    // Text for the owner on its thread; none for a model that failed to load. The owner
    // outlives this thread, and events still queued for it die with it.
    void report(quint64 utterance, std::optional<QString> text)
    {
        QMetaObject::invokeMethod(
            m_owner,
            [owner = m_owner, utterance, text = std::move(text)] {
                owner->deliver(utterance, text);
            },
            Qt::QueuedConnection);
    }

    PocketSphinxRecognizer *m_owner;
    bool m_loadFailed = false;
    cmd_ln_t *m_config = nullptr;
    ps_decoder_t *m_decoder = nullptr;
    quint64 m_utterance = 0;
    qsizetype m_sinceLastLook = 0;
    QString m_lastHypothesis;
};

PocketSphinxRecognizer::PocketSphinxRecognizer(QString modelFolder, QObject *parent)
    : SpeechRecognizer(parent), m_modelFolder(std::move(modelFolder))
{
    m_thread.setObjectName(u"speech"_s);
    m_decoder = new PocketSphinxDecoder(this);
    m_decoder->moveToThread(&m_thread);
    m_thread.start();
}

PocketSphinxRecognizer::~PocketSphinxRecognizer()
{
    QMetaObject::invokeMethod(
        m_decoder, [decoder = m_decoder] { delete decoder; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

std::optional<QString> PocketSphinxRecognizer::begin()
{
    if (!SpeechModel::isInstalledIn(m_modelFolder))
        return u"Speech model not installed (pocketsphinx-en-us)"_s;
    m_utterance = ++m_lastUtterance;
    QMetaObject::invokeMethod(
        m_decoder,
        [decoder = m_decoder, utterance = m_utterance, folder = m_modelFolder] {
            decoder->begin(utterance, folder);
        },
        Qt::QueuedConnection);
    return std::nullopt;
}

void PocketSphinxRecognizer::append(const QByteArray &samples)
{
    if (!m_utterance) return;
    QMetaObject::invokeMethod(
        m_decoder,
        [decoder = m_decoder, utterance = m_utterance, samples] {
            decoder->append(utterance, samples);
        },
        Qt::QueuedConnection);
}

void PocketSphinxRecognizer::cancel()
{
    if (!m_utterance) return;
    m_utterance = 0;
    QMetaObject::invokeMethod(
        m_decoder, [decoder = m_decoder] { decoder->cancel(); }, Qt::QueuedConnection);
}

void PocketSphinxRecognizer::waitUntilDecoded()
{
    QMetaObject::invokeMethod(
        m_decoder, [] {}, Qt::BlockingQueuedConnection);
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void PocketSphinxRecognizer::deliver(quint64 utterance, const std::optional<QString> &text)
{
    if (utterance != m_utterance) return;
    if (text) {
        Q_EMIT transcribed(*text);
        return;
    }
    m_utterance = 0;
    Q_EMIT failed(u"The speech model could not be loaded"_s);
}
