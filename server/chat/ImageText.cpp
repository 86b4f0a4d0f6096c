/*
 * Runs text recognition on a single worker thread fed by a queue. read adds a job and wakes the
 * worker, which takes jobs in order, decodes the image, recognizes its text, tidies it and calls
 * the job's callback. m_mutex guards the queue and the stopping flag, and the destructor sets that
 * flag, wakes the worker and joins it.
 */
#include "ImageText.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>

#include <iostream>
#include <memory>

namespace {

// Trailing white space of every line and blank runs of lines go; the rest is as read.
std::string tidy(const std::string &text)
{
    // "a  \n\n\nb\n" becomes "a\n\nb": breaks are added just before a later line with text, so
    // none are left at the end.
    std::string out;
    std::size_t start = 0;
    bool blankBefore = false;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        // On a blank line find_last_not_of gives npos, and npos + 1 is 0, so the whole line is
        // erased.
        line.erase(line.find_last_not_of(" \t\r\f") + 1);
        if (line.empty()) {
            blankBefore = !out.empty();
        } else {
            if (!out.empty()) out += blankBefore ? "\n\n" : "\n";
            out += line;
            blankBefore = false;
        }
        start = end + 1;
    }
    return out;
}

struct PixDeleter {
    void operator()(Pix *pix) const { pixDestroy(&pix); }
};

} // namespace

ImageTextReader::ImageTextReader() = default;

ImageTextReader::~ImageTextReader()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

void ImageTextReader::read(std::string imageBytes, Done done)
{
    Job job{std::move(imageBytes), std::move(done)};
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
        // Under the lock, so two first calls cannot both start a thread.
        if (!m_thread.joinable()) m_thread = std::thread([this] { work(); });
    }
    m_wake.notify_one();
}

void ImageTextReader::work()
{
    // An undecodable image is an ordinary answer here, not a line on standard error.
    setMsgSeverity(L_SEVERITY_NONE);
    tesseract::TessBaseAPI api;
    const bool ready = api.Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) == 0;
    if (!ready) std::cout << "[Chat] Tesseract's English model is missing; images are sent without their text" << std::endl;
    api.SetPageSegMode(tesseract::PSM_AUTO);
    for (;;) {
        Job job;
        {
            // The lock ends with this block, so read can queue more images while one is being
            // recognized.
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_stopping) return; // questions still waiting go unanswered at shutdown
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        std::string text;
        const std::unique_ptr<Pix, PixDeleter> pix(
            pixReadMem(reinterpret_cast<const l_uint8 *>(job.bytes.data()), job.bytes.size()));
        if (ready && pix) {
            api.SetImage(pix.get());
            const std::unique_ptr<char[]> raw(api.GetUTF8Text());
            if (raw) text = tidy(raw.get());
            api.Clear();
        }
        // Reached after a failed decode or with a missing model too, then with empty text, so the
        // caller still gets its answer.
        job.done(std::move(text));
    }
}
