/*
 * Sends one question to the chat backend and passes the answer's pieces to AppState as they
 * arrive. askStreaming builds the request and puts the running Answer in m_active; the reply's
 * readyRead and finished signals then drive readAvailable and finishReply, which end the answer
 * through succeed or fail. Each ending goes through takeActive, which empties m_active before the
 * store or the promise hears of it, so whoever reacts to either can already start the next
 * question. Calls into the store can therefore replace m_active, and the handlers check it again
 * after them.
 */
#include "GroqService.h"

#include "BackendTransport.h"
#include "MerrowError.h"
#include "SharedNetwork.h"
#include "core/AppState.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

using namespace Qt::StringLiterals;

namespace {

const QString kEmptyPromptQuestion = u"Analyze this screenshot"_s;

QJsonObject requestBody(const QString &question, const std::optional<QString> &imageBase64,
                        const QString &model, const QString &systemPrompt,
                        const QList<ChatMessage> &history)
{
    QJsonArray messages{QJsonObject{{u"role"_s, u"system"_s}, {u"content"_s, systemPrompt}}};
    // Only the newest kHistoryLimit messages go out: with 25 in the history the start is 25 - 20 =
    // 5, with 3 it is held at 0, since sliced() must not get a negative position. Images of
    // earlier messages are left out.
    for (const ChatMessage &message :
         history.sliced(std::max<qsizetype>(0, history.size() - GroqService::kHistoryLimit)))
        messages.append(QJsonObject{{u"role"_s, message.role}, {u"content"_s, message.content}});
    messages.append(QJsonObject{{u"role"_s, u"user"_s}, {u"content"_s, question}});

    QJsonObject body{{u"model"_s, model},
                     {u"messages"_s, messages},
                     {u"temperature"_s, 0.6},
                     {u"max_tokens"_s, 2048},
                     {u"app_version"_s, u"1.0.0"_s}};
    if (imageBase64 && !imageBase64->isEmpty()) body.insert(u"image_base64"_s, *imageBase64);
    return body;
}

} // namespace

// Lives on the heap, so the reference held by the reply's handlers stays valid when takeActive
// moves the ownership out of m_active.
struct GroqService::Answer {
    QPointer<QNetworkReply> reply;
    QPromise<void> promise;
    StreamLineReader lines;
};

GroqService::GroqService(AppState &state, QNetworkAccessManager &network, AppConfig config,
                         QObject *parent)
    : QObject(parent), m_state(state), m_network(network), m_config(std::move(config))
{
}

GroqService::~GroqService()
{
    if (m_active) takeActive(); // the promise's end cancels the caller's future
}

GroqService *GroqService::shared()
{
    // Built at the first call and owned by the AppState. The config is the one of that moment;
    // later changes come in through setConfig.
    static GroqService *instance = [] {
        AppState *state = AppState::shared();
        return new GroqService(*state, sharedNetworkAccess(), state->config(), state);
    }();
    return instance;
}

QFuture<void> GroqService::askStreaming(const QString &prompt,
                                        const std::optional<QString> &imageBase64,
                                        const QString &model, const QString &systemPrompt,
                                        const QList<ChatMessage> &history)
{
    const QString question = prompt.isEmpty() ? kEmptyPromptQuestion : prompt;
    // The body is complete before appendMessage changes the store below, so the question goes out
    // once, as the last message, even if `history` refers to the store's own list.
    const QJsonObject body = requestBody(question, imageBase64, model, systemPrompt, history);
    const auto address = backendAddress(m_config.backendBaseURL, u"/v1/ai/chat");
    if (!address) {
        QPromise<void> failed;
        failed.start();
        failed.setException(std::make_exception_ptr(MerrowError(0, u"Invalid server URL"_s)));
        failed.finish();
        return failed.future();
    }

    QNetworkRequest request(*address);
    request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json"_s);
    // Counts time without any transfer, not the total, so a long answer may run past it as long as
    // bytes keep coming.
    request.setTransferTimeout(int(m_timeout.count()));
    if (!m_config.backendToken.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + m_config.backendToken.toUtf8());

    // Must come before startStream: cancel() calls finishStream, which would otherwise close the
    // new stream instead of the old one.
    if (m_active) cancel();
    m_state.startStream();
    m_state.appendMessage(ChatMessage(u"user"_s, question, imageBase64));

    m_active = std::make_unique<Answer>();
    Answer &answer = *m_active;
    answer.promise.start();
    answer.reply = m_network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    // Both connections use `this` as receiver, so the single disconnect(this) in takeActive
    // removes them before the Answer they refer to is destroyed.
    connect(answer.reply, &QNetworkReply::readyRead, this,
            [this, &answer] { readAvailable(answer); });
    connect(answer.reply, &QNetworkReply::finished, this, [this, &answer] { finishReply(answer); });
    return answer.promise.future();
}

void GroqService::ask(const QString &prompt, const QString &imageBase64)
{
    // Ending the running answer first puts its received part into the history sent.
    cancel();
    askStreaming(prompt, imageBase64.isEmpty() ? std::nullopt : std::optional(imageBase64),
                 m_state.selectedModel(), m_state.systemPrompt(), m_state.messageHistory());
}

void GroqService::readAvailable(Answer &answer)
{
    // An error answer is read whole when it has finished.
    if (answer.reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) return;
    const QList<QByteArray> lines = answer.lines.feed(answer.reply->readAll());
    for (const QByteArray &line : lines) {
        const ChatStreamLine meaning = readChatStreamLine(line);
        if (meaning.kind == ChatStreamLine::Kind::Done) {
            // succeed() and fail() destroy `answer`, so the loop has to stop here; any lines after
            // the end mark are dropped.
            succeed();
            return;
        }
        if (meaning.kind == ChatStreamLine::Kind::Error) {
            fail(MerrowError(0, meaning.piece));
            return;
        }
        if (meaning.kind == ChatStreamLine::Kind::Piece) {
            m_state.appendStreamChunk(meaning.piece);
            // A listener of the store may have started another question meanwhile.
            if (m_active.get() != &answer) return;
        }
    }
}

void GroqService::finishReply(Answer &answer)
{
    QNetworkReply &reply = *answer.reply;
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Without a status no HTTP answer arrived at all, as with a refused connection, so the reason
    // has to come from the network layer.
    if (!status.isValid()) {
        fail(reply.error() == QNetworkReply::NoError ? MerrowError(0, u"Invalid server response"_s)
                                                     : transportError(reply));
        return;
    }
    if (status.toInt() != 200) {
        // readAvailable leaves the bytes of such an answer unread, so the whole error body is
        // still there for readAll.
        fail(MerrowError(status.toInt(), chatErrorMessage(reply.readAll())));
        return;
    }
    // What came before a cut stays, and its last line may be the server's reason.
    readAvailable(answer);
    // A closing or error line among the last bytes has already ended this answer, and `answer` is
    // gone. Checking the network error only afterwards lets the server's own reason win over the
    // cut connection.
    if (m_active.get() != &answer) return;
    if (reply.error() != QNetworkReply::NoError) {
        fail(transportError(reply));
        return;
    }
    // The stream's last line may have come without a line break.
    const ChatStreamLine last = readChatStreamLine(answer.lines.takeRest());
    if (last.kind == ChatStreamLine::Kind::Piece) {
        m_state.appendStreamChunk(last.piece);
        if (m_active.get() != &answer) return;
    }
    succeed();
}

// Detaches the running answer and stops its reply; m_active must not be null. The disconnect comes
// before abort() because abort() emits finished, which would re-enter finishReply. deleteLater is
// needed since this often runs inside one of the reply's own signals.
std::unique_ptr<GroqService::Answer> GroqService::takeActive()
{
    std::unique_ptr<Answer> answer = std::move(m_active);
    if (answer->reply) {
        answer->reply->disconnect(this);
        answer->reply->abort();
        answer->reply->deleteLater();
    }
    return answer;
}

void GroqService::succeed()
{
    const auto answer = takeActive();
    // The store is brought up to date before the promise finishes, so code waiting on the future
    // finds the complete answer in AppState.
    m_state.finishStream();
    answer->promise.finish();
}

void GroqService::fail(const MerrowError &error)
{
    const auto answer = takeActive();
    // The received part stays in the conversation; the error shows where the answer was.
    m_state.finishStream();
    m_state.setCurrentStreamingResponse(u"Error: "_s + error.description);
    answer->promise.setException(std::make_exception_ptr(error));
    answer->promise.finish();
}

void GroqService::cancel()
{
    if (!m_active) return;
    const auto answer = takeActive();
    m_state.finishStream();
    // Marked canceled before it finishes, so a waiting caller can tell an interrupted answer from
    // a completed one.
    answer->promise.future().cancel();
    answer->promise.finish();
}
