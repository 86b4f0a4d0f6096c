// Text extraction for a 1920 x 1080 snip of code on one core (the reader keeps Tesseract
// on its own thread), the image rendered with ImageMagick. Run with OMP_THREAD_LIMIT=1, as
// merrow-server runs itself.
#include "chat/ImageText.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <future>
#include <string>

namespace {

const char *kCode =
    "#include <vector>\n\nint sumOfSquares(const std::vector<int> &values)\n{\n"
    "    int total = 0;\n    for (int value : values)\n        total += value * value;\n"
    "    return total;\n}\n\n// What does this function return for {1, 2, 3}?";

std::string renderedSnip()
{
    std::string command = "convert -size 1920x1080 xc:'#1e1e24' -font DejaVu-Sans-Mono "
                          "-pointsize 18 -fill '#dcdcdc' -annotate +40+60 '";
    for (std::string text(kCode); const char c : text) command += c == '\'' ? std::string("'\\''") : std::string(1, c);
    command += "' png:-";
    std::string png;
    if (FILE *pipe = ::popen(command.c_str(), "r")) {
        char buffer[65536];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) png.append(buffer, got);
        ::pclose(pipe);
    }
    return png;
}

std::string readNow(ImageTextReader &reader, const std::string &image)
{
    std::promise<std::string> text;
    reader.read(image, [&text](std::string read) { text.set_value(std::move(read)); });
    return text.get_future().get();
}

void codeSnip1080p(benchmark::State &state)
{
    static const std::string png = renderedSnip();
    ImageTextReader reader;
    readNow(reader, png); // loads the model
    for (auto _ : state) benchmark::DoNotOptimize(readNow(reader, png));
}
BENCHMARK(codeSnip1080p)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
