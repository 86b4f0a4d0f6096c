/*
 * Packs recorded samples into a WAV file in memory, posts it to the backend as a multipart form
 * and delivers the transcript through a future. transcribe builds the body with wavFileOf and
 * filePart, and a handler on the reply's finished signal settles the promise with a text or an
 * exception. An address that cannot be built goes through failed, so the caller meets it in the
 * future like a failed request.
 */
#include "TranscriptionService.h"

#include "BackendTransport.h"
#include "ChatStreamReader.h"
#include "MerrowError.h"
#include "SharedNetwork.h"
#include "core/AppState.h"

#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPromise>
#include <QtEndian>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

void appendLittleEndian(QByteArray &out, quint32 value, int bytes)
{
    // The lowest byte goes first: 16000 is 0x3E80, so four bytes come out as 80 3E 00 00.
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xff));
}

QHttpPart filePart(const QByteArray &wav)
{
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   u"form-data; name=\"file\"; filename=\"speech.wav\""_s);
    part.setHeader(QNetworkRequest::ContentTypeHeader, u"audio/wav"_s);
    part.setBody(wav);
    return part;
}

QFuture<QString> failed(const MerrowError &error)
{
    QPromise<QString> promise;
    promise.start();
    promise.setException(std::make_exception_ptr(error));
    promise.finish();
    return promise.future();
}

} // namespace

QByteArray wavFileOf(const QByteArray &samples, int sampleRate)
{
    QByteArray file;
    file.reserve(44 + samples.size());
    file.append("RIFF");
    // The RIFF size leaves out its own first eight bytes: one second at 16 kHz is 32000 bytes of
    // samples, so 32036 here and 32044 for the whole file.
    appendLittleEndian(file, quint32(36 + samples.size()), 4);
    file.append("WAVEfmt ");
    appendLittleEndian(file, 16, 4); // format chunk size
    appendLittleEndian(file, 1, 2);  // PCM
    appendLittleEndian(file, 1, 2);  // mono
    appendLittleEndian(file, quint32(sampleRate), 4);
    appendLittleEndian(file, quint32(sampleRate * 2), 4); // bytes per second
    appendLittleEndian(file, 2, 2);                       // bytes per frame
    appendLittleEndian(file, 16, 2);                      // bits per sample
    file.append("data");
    appendLittleEndian(file, quint32(samples.size()), 4);
    // WAV stores samples low byte first, while the input is in the machine's own order; a
    // big-endian machine has to write them one by one.
    if constexpr (QSysInfo::ByteOrder == QSysInfo::LittleEndian) {
        file.append(samples);
    } else {
        const auto *in = reinterpret_cast<const qint16 *>(samples.constData());
        for (qsizetype i = 0; i < samples.size() / 2; ++i)
            appendLittleEndian(file, quint16(in[i]), 2);
    }
    return file;
}

TranscriptionService::TranscriptionService(QNetworkAccessManager &network, AppConfig config,
                                           QObject *parent)
    : QObject(parent), m_network(network), m_config(std::move(config))
{
}

TranscriptionService *TranscriptionService::shared()
{
    static TranscriptionService *instance = [] {
        AppState *state = AppState::shared();
        return new TranscriptionService(sharedNetworkAccess(), state->config(), state);
    }();
    return instance;
}

QFuture<QString> TranscriptionService::transcribe(const QByteArray &samples)
{
    const auto address = backendAddress(m_config.backendBaseURL, u"/v1/ai/transcribe");
    if (!address) return failed(MerrowError(0, u"Invalid server URL"_s));
    QNetworkRequest request(*address);
    request.setTransferTimeout(int(kRequestTimeout.count()));
    if (!m_config.backendToken.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + m_config.backendToken.toUtf8());

    auto *form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    form->append(filePart(wavFileOf(samples, kSampleRate)));
    QNetworkReply *reply = m_network.post(request, form);
    // The post reads the form while sending, so the form must live as long as the reply; as its
    // child it is deleted with it.
    form->setParent(reply);

    // A QPromise cannot be copied, so the handler shares it through a pointer that outlives this
    // call.
    auto promise = std::make_shared<QPromise<QString>>();
    promise->start();
    connect(reply, &QNetworkReply::finished, this, [reply, promise] {
        reply->deleteLater();
        // Without an HTTP answer the attribute is missing and reads as 0, which separates
        // transport errors from the backend's own.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray body = reply->readAll();
        // A body that is not JSON ends as an empty object, so `text` is then no string.
        const QJsonValue text = QJsonDocument::fromJson(body).object().value("text"_L1);
        // A 200 without a string "text" takes the next branch and becomes an error with status
        // 200.
        if (status == 200 && text.isString())
            promise->addResult(text.toString());
        else if (status != 0)
            promise->setException(
                std::make_exception_ptr(MerrowError(status, chatErrorMessage(body))));
        else
            promise->setException(std::make_exception_ptr(transportError(*reply)));
        promise->finish();
    });
    return promise->future();
}
