/*
 * Asks the backend for its providers and turns the reply into one line for display. refresh()
 * starts the request, answered() stores the line, and both emit changed() so that readers of
 * checking and providers update. The first object constructed also serves as the shared instance
 * until it is destroyed.
 */
#include "BackendStatus.h"

#include "EmbeddedBackend.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>

using namespace Qt::StringLiterals;

namespace {
BackendStatus *g_instance = nullptr;
constexpr int kTimeoutMs = 5000;
} // namespace

BackendStatus::BackendStatus(AppConfig config, const EmbeddedBackend *embedded, QObject *parent)
    : QObject(parent), m_config(std::move(config)), m_embedded(embedded)
{
    if (!g_instance) g_instance = this;
}

BackendStatus::~BackendStatus()
{
    if (g_instance == this) g_instance = nullptr;
}

BackendStatus *BackendStatus::instance()
{
    return g_instance;
}

bool BackendStatus::runByThisApp() const
{
    return m_embedded && m_embedded->startedChild();
}

void BackendStatus::refresh()
{
    // One request runs at a time; a call during a check adds nothing, as the pending answer will
    // still be announced.
    if (m_reply) return;
    // Made on first use: the settings screen is the only reader.
    if (!m_network) m_network = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest request(QUrl(m_config.backendBaseURL + u"/v1/ai/providers"_s));
    request.setTransferTimeout(kTimeoutMs);
    if (!m_config.backendToken.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + m_config.backendToken.toUtf8());
    m_reply = m_network->get(request);
    connect(m_reply, &QNetworkReply::finished, this, &BackendStatus::answered);
    Q_EMIT changed();
}

void BackendStatus::answered()
{
    QNetworkReply *reply = m_reply;
    // Cleared before changed() is emitted, so checking() already reads false for whoever reacts to
    // it.
    m_reply = nullptr;
    // The reply is still emitting finished here, so it must not be deleted directly.
    reply->deleteLater();
    // Without an HTTP response the attribute is invalid and toInt() gives 0, which describe()
    // takes as no answer.
    m_providers = describe(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                           reply->readAll());
    Q_EMIT changed();
}

QString BackendStatus::describe(int status, const QByteArray &body)
{
    if (status == 0) return u"The backend does not answer"_s;
    if (status == 401 || status == 403) return u"The backend refuses this app's token"_s;
    if (status == 404) return u"This backend does not say which providers it has"_s;
    // Malformed JSON, or JSON that is not an object, gives an empty object and so ends as an error
    // below.
    const QJsonObject answer = QJsonDocument::fromJson(body).object();
    if (status != 200 || answer.isEmpty()) return u"The backend answered with an error"_s;
    const QString fallback = answer.value(u"default"_s).toString();
    const bool gemini = answer.value(u"gemini"_s).toBool();
    const QString main = fallback == u"groq"_s       ? u"Groq"_s
                         : fallback == u"upstream"_s ? u"an OpenAI-compatible server"_s
                                                     : QString();
    if (main.isEmpty() && !gemini)
        return u"No model provider: give merrow-server GROQ_API_KEY or MERROW_UPSTREAM"_s;
    if (main.isEmpty()) return u"Gemini models only"_s;
    QString text = main + (gemini ? u" and Gemini"_s : QString());
    // Only the first letter is raised: "an OpenAI-compatible server and Gemini" becomes "An
    // OpenAI-compatible server and Gemini". The text cannot be empty, since an empty main returned
    // earlier.
    text[0] = text[0].toUpper();
    return text;
}
