/*
 * Lists the sound server's output monitors and records from one of them. Both jobs own a Client,
 * whose loop thread runs the callbacks while the calling thread sleeps in
 * pa_threaded_mainloop_wait() until one of them signals. list() blocks until the listing ends and
 * then drops its Client; Recording keeps its Client for as long as it records. Samples and late
 * failures leave the loop thread as queued calls on the owner's context object.
 */
#include "PulseMonitors.h"

#include <pulse/pulseaudio.h>

using namespace Qt::StringLiterals;

namespace PulseMonitors {

// A client of the sound server on a mainloop thread of its own. Every call into the
// library happens with the loop locked; callbacks run on the loop's thread.
struct Client {
    pa_threaded_mainloop *loop = nullptr;
    pa_context *context = nullptr;
    pa_stream *stream = nullptr;

    Client() { loop = pa_threaded_mainloop_new(); }
    // Callbacks are cleared before disconnecting, so a deliberate teardown is not reported as a
    // failure. The lock is released before the stop, which joins the loop's thread: that thread
    // needs the lock to finish, so stopping while holding it would deadlock.
    ~Client()
    {
        if (!loop) return;
        pa_threaded_mainloop_lock(loop);
        if (stream) {
            pa_stream_set_read_callback(stream, nullptr, nullptr);
            pa_stream_set_state_callback(stream, nullptr, nullptr);
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
        }
        if (context) {
            pa_context_set_state_callback(context, nullptr, nullptr);
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        pa_threaded_mainloop_unlock(loop);
        pa_threaded_mainloop_stop(loop);
        pa_threaded_mainloop_free(loop);
    }

    // Wakes the thread waiting on the loop, which then reads the new state for itself; the user
    // data is the loop, not the Client.
    static void signalLoop(pa_context *, void *loop)
    {
        pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(loop), 0);
    }
    static void signalLoopForStream(pa_stream *, void *loop)
    {
        pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(loop), 0);
    }

    // With the loop locked: connected to the default server, or false.
    bool connect()
    {
        if (!loop) return false;
        context = pa_context_new(pa_threaded_mainloop_get_api(loop), "Merrow AI");
        if (!context) return false;
        pa_context_set_state_callback(context, &signalLoop, loop);
        // A null server name means the default one, and the flag keeps the library from launching
        // a server when none runs.
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
        // The wait gives up the lock while sleeping and holds it again on return. A wake-up says
        // only that something changed, so the state is read afresh each time.
        while (true) {
            const pa_context_state_t state = pa_context_get_state(context);
            if (state == PA_CONTEXT_READY) return true;
            if (!PA_CONTEXT_IS_GOOD(state)) return false;
            pa_threaded_mainloop_wait(loop);
        }
    }

    // With the loop locked: waits for `operation` to finish.
    void await(pa_operation *operation)
    {
        // Null means the request could not be issued: there is nothing to wait for, and the
        // caller's results stay as they were.
        if (!operation) return;
        while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
            pa_threaded_mainloop_wait(loop);
        pa_operation_unref(operation);
    }
};

QList<AudioInputDevice> list()
{
    Client connection;
    if (!connection.loop || pa_threaded_mainloop_start(connection.loop) < 0) return {};
    struct Listing {
        pa_threaded_mainloop *loop;
        QList<AudioInputDevice> monitors;
    } listing{connection.loop, {}};
    pa_threaded_mainloop_lock(connection.loop);
    if (connection.connect()) {
        connection.await(pa_context_get_source_info_list(
            connection.context,
            [](pa_context *, const pa_source_info *info, int eol, void *data) {
                auto *listing = static_cast<Listing *>(data);
                // Ordinary inputs such as microphones carry PA_INVALID_INDEX here and are skipped.
                // The closing call has a non-zero `eol` and no entry. The final false means that
                // no monitor is marked as the default device.
                if (!eol && info && info->monitor_of_sink != PA_INVALID_INDEX)
                    listing->monitors.append({QString::fromUtf8(info->name),
                                              QString::fromUtf8(info->description), false});
                pa_threaded_mainloop_signal(listing->loop, 0);
            },
            &listing));
    }
    pa_threaded_mainloop_unlock(connection.loop);
    return listing.monitors;
}

Recording::Recording(QObject *context, std::function<void(QByteArray)> captured,
                     std::function<void(QString)> failed)
    : m_context(context), m_captured(std::move(captured)), m_failed(std::move(failed))
{
}

Recording::~Recording() = default;

// Blocks until the stream is ready or has failed. An empty optional means success; after a failure
// no connection is kept.
std::optional<QString> Recording::start(const QString &source)
{
    m_connection = std::make_unique<Client>();
    Client &connection = *m_connection;
    if (!connection.loop || pa_threaded_mainloop_start(connection.loop) < 0)
        return u"The sound server could not be reached"_s;
    pa_threaded_mainloop_lock(connection.loop);
    // Unlocks first, since the reset runs Client's destructor, which stops the loop and must not
    // do so under the lock. `connection` dangles afterwards, so callers return at once.
    const auto fail = [&](const QString &why) {
        pa_threaded_mainloop_unlock(connection.loop);
        m_connection.reset();
        return std::optional(why);
    };
    if (!connection.connect()) return fail(u"The sound server could not be reached"_s);

    // Native-endian 16-bit mono, so one frame is 2 bytes.
    const pa_sample_spec format{PA_SAMPLE_S16NE, uint32_t(AudioInput::kSampleRate), 1};
    connection.stream = pa_stream_new(connection.context, "Spoken question", &format, nullptr);
    if (!connection.stream) return fail(u"The sound server refused to record"_s);
    pa_stream_set_state_callback(connection.stream, &Client::signalLoopForStream, connection.loop);
    pa_stream_set_read_callback(
        connection.stream,
        [](pa_stream *stream, size_t, void *self) {
            auto *recording = static_cast<Recording *>(self);
            const void *data = nullptr;
            size_t size = 0;
            while (pa_stream_readable_size(stream) > 0 &&
                   pa_stream_peek(stream, &data, &size) == 0) {
                // Size zero means the buffer is empty and there is nothing to drop. A null pointer
                // with a size is a hole, which must still be dropped to move on.
                if (size == 0) break;
                // A hole in the stream reads as silence.
                QByteArray samples =
                    data ? QByteArray(static_cast<const char *>(data), qsizetype(size))
                         : QByteArray(qsizetype(size), '\0');
                // Invalidates `data`, so the samples have to be copied before this.
                pa_stream_drop(stream);
                // The queued call carries its own copy of the callback and the samples, not
                // `recording`, so it stays valid if the Recording is destroyed before delivery.
                QMetaObject::invokeMethod(
                    recording->m_context,
                    [captured = recording->m_captured, samples = std::move(samples)] {
                        captured(samples);
                    },
                    Qt::QueuedConnection);
            }
        },
        this);
    // Fragments of 1,024 frames, as a sound card's buffers would come.
    const pa_buffer_attr buffering{uint32_t(-1), uint32_t(-1), uint32_t(-1), uint32_t(-1), 2048};
    const QByteArray name = source.toUtf8();
    // The 2048 bytes asked for per fragment are 1,024 frames, or 64 ms at 16 kHz; the latency flag
    // lets the server adjust the source's own latency towards that.
    if (pa_stream_connect_record(connection.stream, name.constData(), &buffering,
                                 PA_STREAM_ADJUST_LATENCY) < 0)
        return fail(u"The sound server refused to record"_s);
    // The stream connects asynchronously; signalLoopForStream ends each wait when its state
    // changes.
    while (true) {
        const pa_stream_state_t state = pa_stream_get_state(connection.stream);
        if (state == PA_STREAM_READY) break;
        if (!PA_STREAM_IS_GOOD(state)) return fail(u"The chosen audio input did not start"_s);
        pa_threaded_mainloop_wait(connection.loop);
    }
    // From now on a stream that fails tells the owner.
    pa_stream_set_state_callback(
        connection.stream,
        [](pa_stream *stream, void *self) {
            // Runs on the loop's thread, so the report is queued to the owner like the samples.
            if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) return;
            auto *recording = static_cast<Recording *>(self);
            QMetaObject::invokeMethod(
                recording->m_context,
                [failed = recording->m_failed] { failed(u"The audio input stopped recording"_s); },
                Qt::QueuedConnection);
        },
        this);
    pa_threaded_mainloop_unlock(connection.loop);
    return std::nullopt;
}

} // namespace PulseMonitors
