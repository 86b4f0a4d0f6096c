#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// Reads the text in images (screen snips of code and questions) with Tesseract, on one
// worker thread of its own, started with the first image, that keeps the English model
// loaded; requests queue for it.
class ImageTextReader {
public:
    ImageTextReader();
    ~ImageTextReader();
    ImageTextReader(const ImageTextReader &) = delete;
    ImageTextReader &operator=(const ImageTextReader &) = delete;

    using Done = std::function<void(std::string text)>;

    // The text in an encoded image (JPEG, PNG, ...), empty when there is none or the
    // image cannot be decoded; `done` runs on the reader's thread.
    void read(std::string imageBytes, Done done);

private:
    struct Job {
        std::string bytes;
        Done done;
    };
    void work();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_stopping = false;
    std::thread m_thread; // started by the first read
};
